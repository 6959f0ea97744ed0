// VORTANE.MOD built into the page's program: the page has no file system, so the intro's DOS
// finds its module among the files the host holds in memory.
#pragma once

#include <string_view>

namespace host::web {

std::string_view ModuleFile();

}  // namespace host::web
