// The live window's clock: the sound device's while it plays, the wall clock otherwise.
//
// At normal speed with a device taking sound, the machine runs only a little ahead of what the
// device has yet to take (its sound queued), so the device's own rate paces the run, and the
// picture stands where the sound the listener hears now stands on the machine's time line (the
// device's delay included). With no device, one that stopped taking, or no sound on its way (a
// program that makes none), the wall clock paces as before; the hand-over goes on from where the
// picture stood, without a jump.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "host/session/pace_clock.h"
#include "host/sound/audio_clock.h"
#include "host/sound/audio_output.h"

namespace host {

class DeviceClock final : public PaceClock {
  public:
    explicit DeviceClock(const AudioOutput& audio) : audio_(audio) {}

    int64_t Wait(pc::Time t, int64_t wallNs) override;
    std::optional<pc::Time> PictureAt(int64_t wallNs) const override;
    void Restart() override;

    // The device paces the run now (for the front-end: frames then wait for their sound).
    bool byDevice() const;

  private:
    // A device is open and has taken sound within the last moments.
    bool DeviceRuns() const;

    const AudioOutput& audio_;
    mutable std::mutex mutex_;  // guards what follows: Wait and PictureAt come on two threads
    WallClock wall_;
    mutable SoundPaceClock line_;
    bool byDevice_ = false;
    bool wallRestarted_ = false;  // the wall clock was set aside while sound paced
    bool lineUnset_ = true;       // the time line waits for the next Wait to set it
};

}  // namespace host
