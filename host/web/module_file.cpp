/*
 * Splits one buffer by fixed sizes into the intro's blocks, three reader images and a module,
 * which is kept here as a string.
 */
#include "host/web/module_file.h"

#include <cstring>
#include <string>

#include "intro/assets/assets.h"
#include "reader/images.h"

namespace host::web {

namespace {

std::string module;

constexpr size_t kImagesBytes =
    reader::InfoImage.size() + reader::BliepScreen.size() + reader::ExitScreen.size();

}  // namespace

bool LoadData(const uint8_t* bytes, size_t size) {
    const size_t fixed = intro::assets::kAllBlocksBytes + kImagesBytes;
    // The size test comes first, so the copies below stay inside the buffer and the module gets at
    // least one byte.
    if (size <= fixed || !intro::assets::LoadBlocks(bytes, size)) return false;
    const uint8_t* images = bytes + intro::assets::kAllBlocksBytes;
    std::memcpy(reader::InfoImage.data(), images, reader::InfoImage.size());
    images += reader::InfoImage.size();
    std::memcpy(reader::BliepScreen.data(), images, reader::BliepScreen.size());
    images += reader::BliepScreen.size();
    std::memcpy(reader::ExitScreen.data(), images, reader::ExitScreen.size());
    module.assign(reinterpret_cast<const char*>(bytes) + fixed, size - fixed);
    return true;
}

// The view points into the stored string, so another successful LoadData can invalidate it.
std::string_view ModuleFile() {
    return module;
}

}  // namespace host::web
