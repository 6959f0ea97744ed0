#include "host/web/module_file.h"

namespace host::web {

namespace {

// The module's bytes, from intro/music/VORTANE.MOD at build time.
constexpr unsigned char kModule[] = {
#include "web/vortane_mod.inc"
};

}  // namespace

std::string_view ModuleFile() {
    return std::string_view(reinterpret_cast<const char*>(kModule), sizeof kModule);
}

}  // namespace host::web
