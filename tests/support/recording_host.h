// A host that keeps what the machine hands it, for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace testing_support {

class RecordingHost : public pc::Host {
  public:
    // Keep the RGB of every frame (memory heavy) or only their sizes.
    explicit RecordingHost(bool keepPixels = true) : keepPixels_(keepPixels) {}
    void FrameDone(const pc::Frame& f) override {
        pc::Frame copy;
        copy.number = f.number;
        copy.width = f.width;
        copy.height = f.height;
        copy.graphics = f.graphics;
        copy.sameAsPrevious = f.sameAsPrevious;
        if (keepPixels_) {
            copy.rgb = f.rgb;
            copy.changedRows = f.changedRows;
        }
        frames.push_back(std::move(copy));
    }
    void StandardOutput(std::string_view text) override { output.append(text); }
    void Audio(const float* stereo, size_t n, uint32_t rate) override {
        audioFrames += n;
        audioRate = rate;
    }

    std::vector<pc::Frame> frames;
    std::string output;
    size_t audioFrames = 0;
    uint32_t audioRate = 0;

  private:
    bool keepPixels_;
};

// Pixel (x, y) of an RGB24 frame as 0xRRGGBB.
inline uint32_t PixelAt(const pc::Frame& f, int x, int y) {
    const uint8_t* p = &f.rgb[(static_cast<size_t>(y) * f.width + x) * 3];
    return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
}

}  // namespace testing_support
