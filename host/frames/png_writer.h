// PNG files of RGB24 frames, through libpng.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace host {

// Writes an 8-bit RGB image (rows top to bottom, no padding). False with a reason on failure.
bool WritePng(const std::filesystem::path& path, int width, int height, const uint8_t* rgb,
              std::string* error);

// The same into a file that must not exist yet: never overwrites. When it exists, false with
// `*exists` set.
bool WriteNewPng(const std::filesystem::path& path, int width, int height, const uint8_t* rgb,
                 bool* exists, std::string* error);

}  // namespace host
