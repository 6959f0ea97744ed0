// Keys and a quit handed from the host's thread (a window's events, a page's key handler) to the
// machine's, which takes them at a frame's end.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace pc {
class Machine;
}

namespace host {

class InputMailbox {
  public:
    // Host's side.
    void Press(uint8_t scanCode, uint8_t character);
    void Quit();
    // Whether a quit is waiting to be delivered.
    bool quitWaiting() const;

    // Machine's side: the waiting keys enter its keyboard in the order pressed, then a waiting
    // quit is passed on.
    void Deliver(pc::Machine& m);
    // The same, `entered` hearing of each key as it enters (a session's recording).
    void Deliver(pc::Machine& m, const std::function<void(uint8_t, uint8_t)>& entered);

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<uint8_t, uint8_t>> keys_;
    bool quit_ = false;
};

}  // namespace host
