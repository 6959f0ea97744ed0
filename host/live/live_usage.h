// What `intro --help` and `reader --help` print. The live programs take no host options: their
// settings come from the environment, and the reader's command line is the program's own.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The usage of "intro" or "reader": what it runs, its environment settings and its keys.
std::string LiveUsage(std::string_view program);

// Whether the command line asks for the usage: a word "--help". The programs' own words start
// with one dash (-BLIEP, -POING) and still go to the program.
bool AsksForHelp(int argc, const char* const* argv);
// Whether the command line asks for the version (--version).
bool AsksForVersion(int argc, const char* const* argv);

}  // namespace host
