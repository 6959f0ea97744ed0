/*
 * Splits one buffer into blocks, screen images and module by fixed sizes, keeping the module as
 * its own copy.
 */
#include "host/web/module_file.h"

#include <string>

#include "intro/assets/assets.h"
#include "intro/assets/loaded_blocks.h"
#include "reader/loaded_images.h"

namespace host::web {

namespace {

std::string module;

}  // namespace

bool LoadData(const uint8_t* bytes, size_t size) {
    const size_t fixed = intro::assets::kAllBlocksBytes + reader::kLoadedImagesBytes;
    // The size must exceed the fixed part, so at least one module byte remains.
    if (size <= fixed || !intro::assets::LoadBlocks(bytes, size)) return false;
    reader::LoadImages(bytes + intro::assets::kAllBlocksBytes);
    module.assign(reinterpret_cast<const char*>(bytes) + fixed, size - fixed);
    return true;
}

std::string_view ModuleFile() {
    return module;
}

}  // namespace host::web
