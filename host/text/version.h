// The version every command prints for --version, set in the build (the project's version).
#pragma once

#include <string>
#include <string_view>

namespace host {

// "NAME VERSION\n": the line --version prints, NAME the command's installed name.
std::string VersionText(std::string_view command);

}  // namespace host
