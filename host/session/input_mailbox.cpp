/*
 * Passes keys and a quit between two threads under one mutex: the host's calls only store, and
 * nothing reaches the machine until Deliver runs and empties the mailbox.
 */
#include "host/session/input_mailbox.h"

#include "pc/keyboard.h"
#include "pc/machine.h"

namespace host {

void InputMailbox::Press(uint8_t scanCode, uint8_t character) {
    std::lock_guard lock(mutex_);
    keys_.emplace_back(scanCode, character);
}

void InputMailbox::Quit() {
    std::lock_guard lock(mutex_);
    quit_ = true;
}

bool InputMailbox::quitWaiting() const {
    std::lock_guard lock(mutex_);
    return quit_;
}

void InputMailbox::Deliver(pc::Machine& m) {
    std::lock_guard lock(mutex_);
    for (const auto& [scanCode, character] : keys_) m.keyboard().Press(scanCode, character);
    keys_.clear();
    // Several Quit calls before one delivery become a single request.
    if (quit_) {
        quit_ = false;
        m.RequestQuit();
    }
}

// `entered` runs with the mutex held, so it must not call this mailbox.
void InputMailbox::Deliver(pc::Machine& m, const std::function<void(uint8_t, uint8_t)>& entered) {
    std::lock_guard lock(mutex_);
    for (const auto& [scanCode, character] : keys_) {
        m.keyboard().Press(scanCode, character);
        entered(scanCode, character);
    }
    keys_.clear();
    if (quit_) {
        quit_ = false;
        m.RequestQuit();
    }
}

}  // namespace host
