// Screenshots of the live window: the frame on screen at the mode's own size and at 4:3.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace host {

// Writes `rgb` (width x height) into `dir` as vortane-NNNN.png at its own size and
// vortane-NNNN-4x3.png at 1600x1200, NNNN the first number for which neither file exists; an
// existing file is never overwritten, not even one made meanwhile by another program. The names
// written go to `names`; false with the reason when the directory cannot take them.
bool SaveScreenshot(const std::filesystem::path& dir, const uint8_t* rgb, int width, int height,
                    std::vector<std::string>* names, std::string* error);

}  // namespace host
