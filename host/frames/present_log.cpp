#include "host/frames/present_log.h"

#include <cinttypes>
#include <cstdio>

#include "host/frames/frame_crc.h"

namespace host {

void PresentLog::Presented(int64_t steadyNs, const pc::Frame& picture) {
    // A CRC of the whole picture: 192,000 bytes of mode 13h take some 20 us, nothing beside a
    // present that waits for the display.
    entries_.push_back({steadyNs, WholeFrameCrc(picture), static_cast<uint16_t>(picture.width),
                        static_cast<uint16_t>(picture.height)});
}

std::string PresentLog::Text() const {
    std::string text;
    const int64_t first = entries_.empty() ? 0 : entries_.front().ns;
    for (const Entry& e : entries_) {
        char line[64];
        std::snprintf(line, sizeof line, "%" PRId64 " %ux%u %08" PRIx32 "\n", e.ns - first,
                      static_cast<unsigned>(e.width), static_cast<unsigned>(e.height), e.crc);
        text += line;
    }
    return text;
}

bool PresentLog::Write(const std::string& path) const {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const std::string text = Text();
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

}  // namespace host
