// Writes every embedded asset as a PNG, in the palette the intro shows it with, plus one sheet
// with all of them, for reviewing the art:
//
//   assets-preview DIR
//
// Sprites show their transparent colour 0 as black. Palettes are drawn as 16 x 16 swatches and
// the 64-byte tables as bar graphs.
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "intro/assets/assets.h"
#include "tools/assets_preview/png_file.h"

namespace {

namespace assets = intro::assets;
using assets_preview::RgbImage;
using assets_preview::WritePng;

// 256 DAC entries of 6-bit levels, as the intro leaves them in the DAC.
using Dac = std::array<std::array<int, 3>, 256>;

uint32_t ToRgb(const std::array<int, 3>& c) {
    auto eight = [](int v) { return uint32_t((v & 63) * 255 / 63); };  // the DAC keeps six bits
    return eight(c[0]) << 16 | eight(c[1]) << 8 | eight(c[2]);
}

// A stored palette of 8-bit levels, uploaded shifted right by two.
Dac StoredPalette(const uint8_t* p) {
    Dac d{};
    for (int i = 0; i < 256; ++i) {
        for (int k = 0; k < 3; ++k) d[i][k] = p[i * 3 + k] >> 2;
    }
    return d;
}

// The mirrored fan's palette: magenta rising and falling over 0..127, blue over 128..255.
Dac FanPalette() {
    Dac d{};
    for (int i = 0; i < 64; ++i) {
        d[i] = {i, 0, i};
        d[127 - i] = {i, 0, i};
        d[128 + i] = {0, 0, i};
        d[255 - i] = {0, 0, i};
    }
    return d;
}

// Square plasma's palette; the caption's indices 1..12 are its grey ramp 5..60.
Dac PlasmaPalette() {
    Dac d{};
    for (int i = 0; i < 32; ++i) {
        d[i] = {5 * i, 5 * i, 5 * i};
        d[96 + i] = {0, 0, 2 * i};
        d[128 + i] = {2 * i, 0, 2 * i};
        d[160 + i] = {2 * i, 0, 0};
        d[192 + i] = {2 * i, 2 * i, 0};
    }
    return d;
}

RgbImage Indexed(const uint8_t* pixels, int w, int h, const Dac& dac) {
    RgbImage img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) img.Set(x, y, ToRgb(dac[pixels[y * w + x]]));
    }
    return img;
}

// A picture or sprite blob, sized by its own header.
RgbImage Blob(const uint8_t* blob, const Dac& dac) {
    const int w = blob[0] | blob[1] << 8, h = blob[2] | blob[3] << 8;
    return Indexed(blob + 4, w, h, dac);
}

RgbImage Swatches(const Dac& dac) {
    constexpr int kCell = 8;
    RgbImage img(16 * kCell, 16 * kCell);
    for (int i = 0; i < 256; ++i) {
        for (int y = 0; y < kCell; ++y) {
            for (int x = 0; x < kCell; ++x) {
                img.Set((i % 16) * kCell + x, (i / 16) * kCell + y, ToRgb(dac[i]));
            }
        }
    }
    return img;
}

RgbImage Bars(const uint8_t* table) {
    RgbImage img(64 * 4, 130, 0x202020);
    for (int i = 0; i < 64; ++i) {
        for (int v = 0; v < table[i]; ++v) {
            for (int x = 0; x < 3; ++x) img.Set(i * 4 + x, 129 - v, 0x80C0FF);
        }
    }
    return img;
}

struct Item {
    std::string name;
    RgbImage image;
};

// All items side by side in shelves, scaled up, on a dark grey ground.
RgbImage Sheet(const std::vector<Item>& items) {
    constexpr int kScale = 2, kGap = 8, kWidth = 2 * (320 * kScale + kGap) + kGap;
    struct Place {
        int x, y;
    };
    std::vector<Place> places;
    int x = kGap, y = kGap, shelf = 0;
    for (const Item& item : items) {
        const int w = item.image.width * kScale, h = item.image.height * kScale;
        if (x + w + kGap > kWidth) x = kGap, y += shelf + kGap, shelf = 0;
        places.push_back({x, y});
        x += w + kGap;
        shelf = std::max(shelf, h);
    }
    RgbImage sheet(kWidth, y + shelf + kGap, 0x303038);
    for (size_t i = 0; i < items.size(); ++i) {
        const RgbImage& img = items[i].image;
        for (int py = 0; py < img.height * kScale; ++py) {
            for (int px = 0; px < img.width * kScale; ++px) {
                const uint8_t* c = &img.rgb[(size_t(py / kScale) * img.width + px / kScale) * 3];
                sheet.Set(places[i].x + px, places[i].y + py,
                          uint32_t(c[0]) << 16 | c[1] << 8 | c[2]);
            }
        }
    }
    return sheet;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    namespace cr = assets::credits;
    const uint8_t* blob = assets::CreditsBlob;
    const Dac title = StoredPalette(assets::TitleBlock + assets::title::kPalette);
    const Dac credits = StoredPalette(blob + cr::kPalette);
    const Dac tunnel = StoredPalette(assets::TunnelBlock + assets::tunnel::kPalette);

    std::vector<Item> items;
    items.push_back({"title_card_1", Blob(assets::TitleBlock + assets::title::kCard1, title)});
    items.push_back({"title_card_2", Blob(assets::TitleCard2, title)});
    items.push_back({"title_card_3", Blob(assets::TitleCard3, title)});
    items.push_back({"title_card_4", Blob(assets::TitleCard4, title)});
    items.push_back(
        {"fan_image", Indexed(assets::FanBlock + assets::fan::kImage, 320, 129, FanPalette())});
    items.push_back({"credits_background", Blob(blob + cr::kBackground, credits)});
    items.push_back({"name_caption_1", Blob(blob + cr::kNameCaption1, credits)});
    items.push_back({"name_caption_2", Blob(blob + cr::kNameCaption2, credits)});
    items.push_back({"name_caption_3", Blob(blob + cr::kNameCaption3, credits)});
    items.push_back({"role_code", Blob(blob + cr::kRoleCode, credits)});
    items.push_back({"role_music", Blob(blob + cr::kRoleMusic, credits)});
    items.push_back({"role_graphics", Blob(blob + cr::kRoleGraphics, credits)});
    items.push_back({"role_support", Blob(blob + cr::kRoleSupport, credits)});
    items.push_back({"panel", Blob(blob + cr::kPanel, credits)});
    items.push_back({"plasma_caption", Blob(blob + cr::kPlasmaCaption, PlasmaPalette())});
    items.push_back(
        {"tunnel_texture", Blob(assets::TunnelBlock + assets::tunnel::kTexture, tunnel)});
    items.push_back({"title_palette", Swatches(title)});
    items.push_back({"credits_palette", Swatches(credits)});
    items.push_back({"tunnel_palette", Swatches(tunnel)});
    items.push_back({"fan_table", Bars(assets::FanBlock + assets::fan::kTable)});
    items.push_back({"swing_table", Bars(blob + cr::kSwingTable)});

    bool ok = true;
    for (const Item& item : items)
        ok &= WritePng((dir / (item.name + ".png")).string(), item.image);
    ok &= WritePng((dir / "sheet.png").string(), Sheet(items));
    if (ok) std::printf("wrote %zu assets and sheet.png to %s\n", items.size(), dir.c_str());
    return ok ? 0 : 1;
}
