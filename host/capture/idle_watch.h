// A program left waiting for keys that will never come: the reader with no Esc in its key
// script shows its page for ever, and a headless run of it would never end. The watch sees when
// the key script has nothing more to give, no key waits in the BIOS buffer, and the screen has
// stayed the same for a stated time of machine time.
#pragma once

#include <cstdint>
#include <vector>

#include "host/keys/key_script.h"
#include "pc/machine.h"

namespace host {

class IdleWatch {
  public:
    // How long the screen stays the same, in seconds of machine time, before the run counts as
    // waiting: far past any pause a program makes on its own (the intro's longest still
    // picture lasts a few seconds).
    static constexpr double kSeconds = 30;

    explicit IdleWatch(const std::vector<ScriptedKey>& keys);

    // After frame `frame` is handed on; true once the program has been waiting kSeconds.
    bool Waiting(pc::Machine& m, uint64_t frame);

  private:
    // What the screen is made of: video memory, the DAC and the CRTC's registers.
    void Snapshot(pc::Machine& m, std::vector<uint8_t>& out) const;

    uint64_t lastKeyFrame_ = 0;  // no key comes after this frame
    std::vector<uint8_t> still_, now_;
    pc::Time stillSince_ = -1;  // machine time from which the screen has been still_
};

}  // namespace host
