// The reader's command line: only the first word counts, and only its first six characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace reader {

constexpr size_t kSwitchLength = 6;  // "-BLIEP", "-POING"

// The first word of a DOS command tail, cut to six characters and upper-cased (a to z only);
// empty when the tail holds no word.
std::string FirstSwitch(std::string_view commandTail);

}  // namespace reader
