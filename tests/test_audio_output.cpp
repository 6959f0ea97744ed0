// links: host_audio_lib host_lib pc_lib
// The sound device as the live window uses it, on SDL's dummy driver (a device that takes its
// buffers on time and plays them nowhere): where on the machine's time line the listener is said
// to be while sound plays, which is where the picture is shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/sound/audio_output.h"

namespace host {
namespace {

TEST(AudioOutput, TheListenerHearsAFrameTwoDeviceBuffersAfterTheDeviceTakesIt) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    AudioOutput audio;
    std::string why;
    ASSERT_TRUE(audio.Open(&why)) << why;
    const uint32_t rate = static_cast<uint32_t>(audio.deviceRate());
    const double buffer = static_cast<double>(audio.deviceBufferFrames()) / rate;
    // Two seconds of the machine's sound from machine time 0 on, at the device's own rate (the
    // resampler passes it through), all queued at once: the device plays from it steadily.
    constexpr double kSeconds = 2.0;
    const std::vector<float> sound(2 * static_cast<size_t>(kSeconds * rate), 0.25f);
    audio.MarkTime(0);
    audio.Play(sound.data(), sound.size() / 2, rate);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Between two takes the listener is said to be `lag` behind the device's next frame: the
    // delay right after a take, one buffer less just before the next.
    std::vector<double> lags;
    for (int i = 0; i < 60; ++i) {
        const double before = audio.QueuedSeconds();
        const std::optional<pc::Time> heard = audio.Heard();
        const double after = audio.QueuedSeconds();
        // A take between the two readings leaves them apart: not a sample.
        if (heard && before == after) {
            lags.push_back(kSeconds - after - static_cast<double>(*heard) / pc::kSecond);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(2900));
    }
    ASSERT_GE(lags.size(), 30u);
    std::sort(lags.begin(), lags.end());
    // The device's buffer and the one the sound server holds: more than one buffer behind half
    // the time, never more than two. (A take the busy machine delays only makes the lag smaller.)
    EXPECT_GT(lags[lags.size() / 2], 1.0 * buffer);
    EXPECT_LE(lags.back(), 2.0 * buffer + 0.001);
}

}  // namespace
}  // namespace host
