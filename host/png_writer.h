// PNG files of RGB24 frames, through libpng.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace host {

// Writes an 8-bit RGB image (rows top to bottom, no padding). False with a reason on failure.
bool WritePng(const std::filesystem::path& path, int width, int height, const uint8_t* rgb,
              std::string* error);

}  // namespace host
