// The page's data file: the intro's data blocks, the reader's screen images, then VORTANE.MOD,
// in one gzip file beside the program, which the page inflates and hands over before the first
// run. The page has no file system, so the intro's DOS finds its module among the files the host
// holds in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace host::web {

// Takes the inflated file: the blocks and images go where the programs read them, the rest is
// the module. False, taking nothing, when it is too short to hold them and a module.
bool LoadData(const uint8_t* bytes, size_t size);

// The module; empty until LoadData has taken one.
std::string_view ModuleFile();

}  // namespace host::web
