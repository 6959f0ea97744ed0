// The browser's names for key positions (KeyboardEvent.code) as USB HID usages.
#pragma once

#include <string_view>

namespace host::web {

// The usage of a key position by its KeyboardEvent.code name; 0 for names the PC table lacks.
int UsageForDomCode(std::string_view code);

}  // namespace host::web
