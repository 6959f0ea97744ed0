// Screenshots of the live window: the frame on screen at the mode's own size and at 4:3.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/frames/png_writer.h"
#include "pc/machine.h"

namespace host {

// How a frame at its own size goes into a PNG: its DAC indices and palette where it has them
// (mode 13h), and the shape its pixels have on a 4:3 monitor.
PngExtras OwnSizePng(const pc::Frame& f);

// Writes the frame into `dir` as vortane-NNNN.png at its own size (as OwnSizePng says) and
// vortane-NNNN-4x3.png at 1600x1200 (square pixels), NNNN the first number for which neither file
// exists; an existing file is never overwritten, not even one made meanwhile by another program.
// The names written go to `names`; false with the reason when the directory cannot take them.
bool SaveScreenshot(const std::filesystem::path& dir, const pc::Frame& f,
                    std::vector<std::string>* names, std::string* error);

}  // namespace host
