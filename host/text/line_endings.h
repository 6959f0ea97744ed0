// DOS text to host text: "\r\n" becomes "\n", a lone '\r' stays. A pair split across two writes
// is still found.
#pragma once

#include <string>
#include <string_view>

namespace host {

class LineEndings {
  public:
    // The host form of `text`, given everything converted before it.
    std::string Convert(std::string_view text) {
        std::string out;
        out.reserve(text.size() + 1);
        for (char c : text) {
            if (pendingReturn_) {
                pendingReturn_ = false;
                if (c != '\n') out += '\r';
            }
            if (c == '\r') {
                pendingReturn_ = true;
            } else {
                out += c;
            }
        }
        return out;
    }
    // What is held back at the end of the stream.
    std::string Finish() {
        if (!pendingReturn_) return {};
        pendingReturn_ = false;
        return "\r";
    }

  private:
    bool pendingReturn_ = false;
};

}  // namespace host
