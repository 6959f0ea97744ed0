// Draws the intro's pictures, sprites and palettes and writes its seven data blocks.
//
//   artgen OUTPUT_DIR
//
// Run by hand when the art changes; the files it writes are committed under intro/assets/data/
// and embedded by the build, which never needs this tool, FreeType or the fonts. Lettering is
// rendered with FreeType from Debian's font packages (fonts-comfortaa, fonts-urw-base35); the
// stone, the rays and the glow are drawn procedurally from a fixed-seed hash noise, so every run
// writes the same bytes.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "intro/assets/assets.h"

namespace {

namespace assets = intro::assets;

constexpr const char* kRoundedFont = "/usr/share/fonts/truetype/comfortaa/Comfortaa-Bold.ttf";
constexpr const char* kSerifBold = "/usr/share/fonts/opentype/urw-base35/C059-Bold.otf";
constexpr const char* kSerifRoman = "/usr/share/fonts/opentype/urw-base35/P052-Bold.otf";
constexpr const char* kStoneFont = "/usr/share/fonts/opentype/urw-base35/C059-Bold.otf";

// ---------------------------------------------------------------------------------------------
// Coverage maps and index pictures.

struct Cover {
    int w = 0, h = 0;
    std::vector<float> a;  // 0..1 ink coverage
    float at(int x, int y) const {
        if (x < 0 || y < 0 || x >= w || y >= h) return 0.0f;
        return a[size_t(y) * w + x];
    }
};

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    Picture(int width, int height) : w(width), h(height), px(size_t(width) * height, 0) {}
    uint8_t& at(int x, int y) { return px[size_t(y) * w + x]; }
};

// A picture or sprite blob: 16-bit width, 16-bit height, then the pixels row after row.
void AppendBlob(std::vector<uint8_t>& out, const Picture& p) {
    out.push_back(p.w & 0xFF);
    out.push_back(p.w >> 8);
    out.push_back(p.h & 0xFF);
    out.push_back(p.h >> 8);
    out.insert(out.end(), p.px.begin(), p.px.end());
}

// ---------------------------------------------------------------------------------------------
// FreeType lettering.

class Font {
  public:
    Font(FT_Library lib, const char* path) {
        if (FT_New_Face(lib, path, 0, &face_)) {
            throw std::runtime_error(std::string("cannot open font ") + path);
        }
    }
    ~Font() { FT_Done_Face(face_); }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // The text at `pixels` em size, cropped to its ink; `tracking` adds pixels between glyphs.
    Cover Render(const std::string& text, int pixels, int tracking = 0) const {
        FT_Set_Pixel_Sizes(face_, 0, pixels);
        const int canvasW = pixels * int(text.size() + 2) + tracking * int(text.size());
        const int canvasH = pixels * 3;
        const int baseline = pixels * 2;
        Cover c{canvasW, canvasH, std::vector<float>(size_t(canvasW) * canvasH, 0.0f)};
        long pen = pixels * 64 / 2;  // 26.6 fixed point
        FT_UInt previous = 0;
        for (unsigned char ch : text) {
            const FT_UInt glyph = FT_Get_Char_Index(face_, ch);
            if (previous && FT_HAS_KERNING(face_)) {
                FT_Vector k;
                FT_Get_Kerning(face_, previous, glyph, FT_KERNING_DEFAULT, &k);
                pen += k.x;
            }
            if (FT_Load_Glyph(face_, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT)) {
                throw std::runtime_error("cannot render glyph");
            }
            const FT_GlyphSlot g = face_->glyph;
            const int ox = int((pen + 32) >> 6) + g->bitmap_left;
            const int oy = baseline - g->bitmap_top;
            for (unsigned y = 0; y < g->bitmap.rows; ++y) {
                for (unsigned x = 0; x < g->bitmap.width; ++x) {
                    const int cx = ox + int(x), cy = oy + int(y);
                    if (cx < 0 || cy < 0 || cx >= canvasW || cy >= canvasH) continue;
                    float& dst = c.a[size_t(cy) * canvasW + cx];
                    const float v = g->bitmap.buffer[y * g->bitmap.pitch + x] / 255.0f;
                    dst = std::min(1.0f, dst + v);
                }
            }
            pen += g->advance.x + tracking * 64;
            previous = glyph;
        }
        return Crop(c);
    }

    // The largest rendering whose ink fits in maxW x maxH.
    Cover Fit(const std::string& text, int maxW, int maxH, int tracking = 0) const {
        for (int size = maxH * 2; size > 4; --size) {
            Cover c = Render(text, size, tracking);
            if (c.w <= maxW && c.h <= maxH) return c;
        }
        throw std::runtime_error("text does not fit: " + text);
    }

  private:
    static Cover Crop(const Cover& c) {
        int x0 = c.w, y0 = c.h, x1 = -1, y1 = -1;
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                if (c.at(x, y) > 0.0f) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x);
                    y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
            }
        }
        if (x1 < 0) return Cover{};
        Cover out{x1 - x0 + 1, y1 - y0 + 1, {}};
        out.a.resize(size_t(out.w) * out.h);
        for (int y = 0; y < out.h; ++y) {
            for (int x = 0; x < out.w; ++x) out.a[size_t(y) * out.w + x] = c.at(x0 + x, y0 + y);
        }
        return out;
    }

    FT_Face face_ = nullptr;
};

// Places `c` centred on a w x h canvas.
Cover Centre(const Cover& c, int w, int h) {
    Cover out{w, h, std::vector<float>(size_t(w) * h, 0.0f)};
    const int ox = (w - c.w) / 2, oy = (h - c.h) / 2;
    for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) out.a[size_t(oy + y) * w + ox + x] = c.at(x, y);
    }
    return out;
}

// Maximum over a disc of radius r: the lettering grown by r pixels.
Cover Dilate(const Cover& c, float r) {
    Cover out{c.w, c.h, std::vector<float>(c.a.size(), 0.0f)};
    const int ir = int(std::ceil(r));
    for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) {
            float m = 0.0f;
            for (int dy = -ir; dy <= ir; ++dy) {
                for (int dx = -ir; dx <= ir; ++dx) {
                    const float d = std::sqrt(float(dx * dx + dy * dy));
                    if (d > r + 0.5f) continue;
                    const float weight = std::clamp(r + 0.5f - d, 0.0f, 1.0f);
                    m = std::max(m, c.at(x + dx, y + dy) * weight);
                }
            }
            out.a[size_t(y) * c.w + x] = m;
        }
    }
    return out;
}

Cover Blur(const Cover& c, int r) {
    Cover tmp = c, out = c;
    for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) {
            float s = 0;
            for (int d = -r; d <= r; ++d) s += c.at(x + d, y);
            tmp.a[size_t(y) * c.w + x] = s / float(2 * r + 1);
        }
    }
    for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) {
            float s = 0;
            for (int d = -r; d <= r; ++d) s += tmp.at(x, y + d);
            out.a[size_t(y) * c.w + x] = s / float(2 * r + 1);
        }
    }
    return out;
}

// Distance in pixels from each inked pixel (coverage >= 0.5) to the nearest blank one, capped.
std::vector<float> InsideDistance(const Cover& c, float cap) {
    std::vector<float> d(c.a.size(), cap);
    const int r = int(cap) + 1;
    for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) {
            if (c.at(x, y) < 0.5f) {
                d[size_t(y) * c.w + x] = 0.0f;
                continue;
            }
            float best = cap;
            for (int dy = -r; dy <= r; ++dy) {
                for (int dx = -r; dx <= r; ++dx) {
                    if (c.at(x + dx, y + dy) < 0.5f) {
                        best = std::min(best, std::sqrt(float(dx * dx + dy * dy)));
                    }
                }
            }
            d[size_t(y) * c.w + x] = best;
        }
    }
    return d;
}

// ---------------------------------------------------------------------------------------------
// Fixed-seed value noise.

float Hash(int x, int y, int seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return float(h & 0xFFFFFF) / float(0xFFFFFF);
}

float ValueNoise(float x, float y, int seed) {
    const int ix = int(std::floor(x)), iy = int(std::floor(y));
    const float fx = x - float(ix), fy = y - float(iy);
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float a = Hash(ix, iy, seed), b = Hash(ix + 1, iy, seed);
    const float c = Hash(ix, iy + 1, seed), d = Hash(ix + 1, iy + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Fractal noise in 0..1, features of about `scale` pixels.
float Fbm(float x, float y, float scale, int seed, int octaves = 4) {
    float sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * ValueNoise(x / scale, y / scale, seed + o);
        norm += amp;
        amp *= 0.5f;
        scale *= 0.5f;
    }
    return sum / norm;
}

// ---------------------------------------------------------------------------------------------
// Palettes: 256 entries of 6-bit DAC levels, stored as 8-bit levels that shift back exactly.

struct Rgb {
    int r, g, b;
};
using Palette6 = std::array<Rgb, 256>;

void AppendPalette(std::vector<uint8_t>& out, const Palette6& p) {
    for (const Rgb& c : p) {
        for (int v : {c.r, c.g, c.b}) {
            v = std::clamp(v, 0, 63);
            out.push_back(uint8_t(v * 4 + v / 16));  // 63 -> 255, and v >> 2 gives v back
        }
    }
}

Rgb Mix(Rgb a, Rgb b, float t) {
    return {int(std::lround(a.r + (b.r - a.r) * t)), int(std::lround(a.g + (b.g - a.g) * t)),
            int(std::lround(a.b + (b.b - a.b) * t))};
}

float Brightness(Rgb c) {
    return (c.r + c.g + c.b) / (3.0f * 63.0f);
}

// Credits palette layout. The caption sprites and the panel rely on the named entries; the
// stone ramp runs through them so that the stone lettering and the caption edges share it.
constexpr int kStoneFirst = 1, kStoneLast = 217;
constexpr int kYellowFirst = 218, kYellowLast = 249;
constexpr int kPanelDark = 252, kPanelBlue = 253;

// The greys a caption's anti-aliased edge steps through, dark rim to white: the named entries
// and a few between them.
constexpr int kCaptionShades[] = {1, 14, 28, 45, 63, 88, 113, 140, 168, 192, 217};

bool IsCaptionShade(int i) {
    return std::find(std::begin(kCaptionShades), std::end(kCaptionShades), i) !=
           std::end(kCaptionShades);
}

Palette6 CreditsPalette() {
    Palette6 p{};
    struct Anchor {
        int index;
        Rgb c;
    };
    const Anchor anchors[] = {{1, {18, 14, 12}},   {28, {30, 30, 30}},  {63, {39, 39, 39}},
                              {113, {47, 47, 47}}, {168, {55, 55, 55}}, {217, {63, 63, 63}}};
    for (size_t a = 0; a + 1 < std::size(anchors); ++a) {
        const Anchor lo = anchors[a], hi = anchors[a + 1];
        for (int i = lo.index; i <= hi.index; ++i) {
            p[i] = Mix(lo.c, hi.c, float(i - lo.index) / float(hi.index - lo.index));
        }
    }
    // Below 28 the ramp is neutral too (entry 1 alone is warm).
    for (int i = 2; i < 28; ++i) {
        const int v = int(std::lround(15.0f + 15.0f * float(i - 1) / 27.0f));
        p[i] = {v, v, v};
    }
    // The entries between the caption shades carry a warm or cool tint, so that the stone, which
    // picks by brightness and tint, gets sandy and bluish blotches and many distinct shades.
    for (int i = 2; i < kStoneLast; ++i) {
        if (IsCaptionShade(i)) continue;
        const int warmth = i % 5 - 2;
        p[i] = {std::clamp(p[i].r + warmth, 0, 63), p[i].g, std::clamp(p[i].b - warmth, 0, 63)};
    }
    // The radiation sign's yellow, from nearly black to full strength.
    for (int i = kYellowFirst; i <= kYellowLast; ++i) {
        const float t = float(i - kYellowFirst + 1) / float(kYellowLast - kYellowFirst + 1);
        p[i] = {int(std::lround(63 * t)), int(std::lround(52 * std::pow(t, 1.15f))),
                int(std::lround(4 * t * t))};
    }
    p[250] = {6, 5, 4};  // spare dark browns
    p[251] = {10, 8, 6};
    p[kPanelDark] = {0, 0, 32};
    p[kPanelBlue] = {0, 0, 63};
    p[254] = {0, 0, 16};
    p[255] = {63, 63, 63};
    return p;
}

// The stone ramp entry nearest a brightness 0..1 and a tint -2 (cool) .. 2 (warm).
int StoneIndex(const Palette6& p, float b, float warmth) {
    int best = kStoneFirst;
    float bestDistance = 1e9f;
    for (int i = kStoneFirst; i <= kStoneLast; ++i) {
        const float db = (Brightness(p[i]) - b) * 63.0f;
        const float dw = float(p[i].r - p[i].b) / 2.0f - warmth;
        const float d = db * db + 0.6f * dw * dw;
        if (d < bestDistance) best = i, bestDistance = d;
    }
    return best;
}

int YellowIndex(float level) {
    if (level < 0.5f / 32.0f) return 0;
    const int k = int(std::lround(level * 32.0f)) - 1;
    return kYellowFirst + std::clamp(k, 0, kYellowLast - kYellowFirst);
}

// ---------------------------------------------------------------------------------------------
// Title cards: white rounded lettering on black, 0 for the background, 255 for the letters and
// twenty grey levels between them at the edges (the title palette is a grey ramp, index = level).

constexpr int kTitleGreys = 21;  // steps from black to white: 0, 20 greys, 255

Picture TitleCard(const Font& font, const std::string& text) {
    const Cover c = Centre(font.Fit(text, 292, 84), 320, 128);
    Picture p(320, 128);
    for (size_t i = 0; i < c.a.size(); ++i) {
        const int step = int(std::lround(c.a[i] * kTitleGreys));
        p.px[i] = uint8_t(std::lround(step * 255.0 / kTitleGreys));
    }
    return p;
}

// ---------------------------------------------------------------------------------------------
// Captions of the credits: white serif lettering in 217 with a dark rim, its edges in the greys
// of the stone ramp, on colour 0.

Picture Caption(const Font& font, const Palette6& pal, const std::string& text, int w, int h) {
    const Cover letters = Centre(font.Fit(text, w - 2, h - 2), w, h);
    const Cover rim = Dilate(letters, 1.0f);
    Picture p(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float a = letters.at(x, y);
            const float r = rim.at(x, y);
            int index = 0;
            if (a >= 0.08f) {
                // From the dark rim (index 1) up to white as the coverage rises.
                const float target = Brightness(pal[1]) + (1.0f - Brightness(pal[1])) * a;
                index = kCaptionShades[0];
                for (int e : kCaptionShades) {
                    if (std::fabs(Brightness(pal[e]) - target) <
                        std::fabs(Brightness(pal[index]) - target)) {
                        index = e;
                    }
                }
            } else if (r >= 0.35f) {
                index = 1;
            }
            p.at(x, y) = uint8_t(index);
        }
    }
    return p;
}

// The plasma caption: grey serif lettering in indices 1..12 only (greys 5..60 in the plasma's
// palette), brightest at the top, with a rim in the darkest grey.
Picture PlasmaCaption(const Font& font) {
    constexpr int w = 104, h = 23;
    const Cover letters = Centre(font.Fit("Plasmazing!", w - 2, h - 2), w, h);
    const Cover rim = Dilate(letters, 1.0f);
    Picture p(w, h);
    for (int y = 0; y < h; ++y) {
        const float top = 12.4f - 5.0f * float(y) / float(h - 1);  // 12 at the top, 7 below
        for (int x = 0; x < w; ++x) {
            const float a = letters.at(x, y);
            int index = 0;
            if (a >= 0.1f) {
                index = std::clamp(int(std::lround(1.0f + (top - 1.0f) * a)), 2, 12);
            } else if (rim.at(x, y) >= 0.35f) {
                index = 1;
            }
            p.at(x, y) = uint8_t(index);
        }
    }
    return p;
}

// ---------------------------------------------------------------------------------------------
// The panel: the copy ShowBuf performs, as eight lines of a 3x5 pixel font in blue (253) with a
// dark blue shadow (252) under each line, 6 rows a line.

struct Glyph3x5 {
    char ch;
    const char* rows[5];
};

const Glyph3x5 kGlyphs[] = {
    {'A', {".#.", "#.#", "###", "#.#", "#.#"}}, {'B', {"##.", "#.#", "##.", "#.#", "##."}},
    {'C', {".##", "#..", "#..", "#..", ".##"}}, {'D', {"##.", "#.#", "#.#", "#.#", "##."}},
    {'E', {"###", "#..", "##.", "#..", "###"}}, {'F', {"###", "#..", "##.", "#..", "#.."}},
    {'H', {"#.#", "#.#", "###", "#.#", "#.#"}}, {'I', {"###", ".#.", ".#.", ".#.", "###"}},
    {'L', {"#..", "#..", "#..", "#..", "###"}}, {'M', {"#.#", "###", "###", "#.#", "#.#"}},
    {'O', {".#.", "#.#", "#.#", "#.#", ".#."}}, {'P', {"##.", "#.#", "##.", "#..", "#.."}},
    {'R', {"##.", "#.#", "##.", "#.#", "#.#"}}, {'S', {".##", "#..", ".#.", "..#", "##."}},
    {'T', {"###", ".#.", ".#.", ".#.", ".#."}}, {'U', {"#.#", "#.#", "#.#", "#.#", "###"}},
    {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}}, {'W', {"#.#", "#.#", "###", "###", "#.#"}},
    {'X', {"#.#", "#.#", ".#.", "#.#", "#.#"}}, {'0', {"###", "#.#", "#.#", "#.#", "###"}},
    {'2', {"##.", "..#", ".#.", "#..", "###"}}, {'4', {"#.#", "#.#", "###", "..#", "..#"}},
    {'8', {"###", "#.#", "###", "#.#", "###"}}, {',', {"...", "...", "...", ".#.", "#.."}},
    {'+', {"...", ".#.", "###", ".#.", "..."}}, {'[', {"##.", "#..", "#..", "#..", "##."}},
    {']', {".##", "..#", "..#", "..#", ".##"}}, {' ', {"...", "...", "...", "...", "..."}},
};

// The listing of the copy into video memory: 20,480 words from BUF + 4 to A000h:2D00h, that is
// screen row 36 (2D00h = 36 x 320).
const char* const kPanelListing[8] = {
    "MOV AX,0A000H", "MOV ES,AX", "MOV DI,2D00H", "LEA SI,BUF+4",
    "MOV CX,20480",  "CLD",       "REP MOVSW",    "RET",
};

Picture Panel() {
    constexpr int w = 66, h = 47;
    Picture p(w, h);
    for (int line = 0; line < 8; ++line) {
        const std::string text = kPanelListing[line];
        if (text.size() * 4 > size_t(w - 1)) throw std::runtime_error("panel line too long");
        for (size_t k = 0; k < text.size(); ++k) {
            const Glyph3x5* g = nullptr;
            for (const auto& candidate : kGlyphs) {
                if (candidate.ch == text[k]) g = &candidate;
            }
            if (!g) throw std::runtime_error(std::string("no panel glyph for ") + text[k]);
            for (int y = 0; y < 5; ++y) {
                for (int x = 0; x < 3; ++x) {
                    if (g->rows[y][x] != '#') continue;
                    const int px = 1 + int(k) * 4 + x, py = line * 6 + y;
                    p.at(px, py) = kPanelBlue;
                    // The glyph's foot casts a dark shadow into the gap row below the line; the
                    // gaps between letters stay clear so that the small letters keep apart.
                    if (y == 4 && py + 1 < h) p.at(px, py + 1) = kPanelDark;
                }
            }
        }
    }
    return p;
}

// ---------------------------------------------------------------------------------------------
// Credits background: the group's name in stone capitals over three yellow rays on black.

Picture CreditsBackground(const Font& font, const Palette6& pal) {
    constexpr int w = 320, h = 128;
    constexpr float cx = 160.0f, cy = 64.0f;
    constexpr float kPi = 3.14159265358979f;
    const Cover letters = Centre(font.Fit("TYNDREL", 300, 62, 2), w, h);
    const std::vector<float> inside = InsideDistance(letters, 5.0f);
    // Drop shadow: the letters grown and blurred, cast down and to the right.
    const Cover shadow = Blur(Dilate(letters, 2.0f), 3);

    Picture p(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The warning sign: yellow ground, three black 60-degree blades (one pointing straight
            // down, two up to the sides) around a black hub, 4x4 samples a pixel.
            float yellow = 0;
            for (int s = 0; s < 16; ++s) {
                const float sx = float(x) + (float(s % 4) + 0.5f) / 4.0f - cx;
                const float sy = float(y) + (float(s / 4) + 0.5f) / 4.0f - cy;
                float angle = std::atan2(sx, sy) * 180.0f / kPi + 30.0f;  // 30 = straight down
                angle = std::fmod(angle + 720.0f, 120.0f);
                const float r = std::sqrt(sx * sx + sy * sy);
                const bool blade = angle < 60.0f && r > 16.0f;
                if (!blade && r > 11.0f) yellow += 1.0f / 16.0f;
            }
            const float r = std::hypot(float(x) - cx, (float(y) - cy) * 1.3f);
            const float glow = 1.0f - 0.45f * std::clamp(r / 190.0f, 0.0f, 1.0f);
            const float grain = 0.9f + 0.1f * Fbm(float(x), float(y), 6.0f, 7, 3);
            const float shade = 1.0f - 0.75f * shadow.at(x - 4, y - 4);
            const int index = YellowIndex(yellow * glow * grain * shade);

            // Stone: bevelled by the inside distance, lit from the top left, mottled and cracked.
            const float a = letters.at(x, y);
            if (a >= 0.5f) {
                const size_t i = size_t(y) * w + x;
                auto height = [&](int xx, int yy) {
                    xx = std::clamp(xx, 0, w - 1), yy = std::clamp(yy, 0, h - 1);
                    return std::min(inside[size_t(yy) * w + xx], 4.0f) / 4.0f;
                };
                const float gx = height(x + 1, y) - height(x - 1, y);
                const float gy = height(x, y + 1) - height(x, y - 1);
                const float light = std::clamp(0.5f - 0.9f * (gx + gy), 0.0f, 1.0f);
                const float mottle = Fbm(float(x), float(y), 12.0f, 11, 4);
                const float crack = std::fabs(Fbm(float(x), float(y), 20.0f, 23, 3) - 0.5f);
                float b = 0.12f + 0.62f * mottle + 0.75f * (light - 0.5f);
                if (crack < 0.025f) b -= 0.2f;
                b -= 0.1f * Hash(x, y, 5);                     // grit
                if (inside[i] < 1.2f) b = std::min(b, 0.26f);  // the dark rim of the block
                const float warmth =
                    std::clamp(6.0f * (Fbm(float(x), float(y), 28.0f, 41, 3) - 0.5f) +
                                   1.2f * (Hash(x, y, 9) - 0.5f),
                               -2.0f, 2.0f);
                p.at(x, y) = uint8_t(StoneIndex(pal, std::clamp(b, 0.0f, 1.0f), warmth));
            } else {
                p.at(x, y) = uint8_t(index);
            }
        }
    }
    return p;
}

// ---------------------------------------------------------------------------------------------
// Tunnel texture: a serif capital X, dark blue with a glowing blue outline, on black.

constexpr int kGlowFirst = 1, kGlowLast = 63;   // outline and glow, dark to bright
constexpr int kFillFirst = 64, kFillLast = 95;  // the letter's dark blue body

Palette6 TunnelPalette() {
    Palette6 p{};
    p[0] = {1, 0, 1};
    for (int i = kGlowFirst; i <= kGlowLast; ++i) {
        const float t = float(i - kGlowFirst) / float(kGlowLast - kGlowFirst);
        // Near black through deep blue to a white-hot blue.
        p[i] = {int(std::lround(50 * std::pow(t, 3.0f))), int(std::lround(56 * std::pow(t, 2.0f))),
                int(std::lround(4 + 59 * std::pow(t, 0.7f)))};
    }
    for (int i = kFillFirst; i <= kFillLast; ++i) {
        const float t = float(i - kFillFirst) / float(kFillLast - kFillFirst);
        p[i] = {int(std::lround(2 * t)), int(std::lround(4 + 8 * t)),
                int(std::lround(14 + 16 * t))};
    }
    for (int i = kFillLast + 1; i < 256; ++i) p[i] = p[i % 64 == 0 ? 1 : i % 64];
    return p;
}

Picture TunnelTexture(const Font& font) {
    constexpr int w = 120, h = 120;
    const Cover letter = Centre(font.Fit("X", 104, 104), w, h);
    const std::vector<float> inside = InsideDistance(letter, 8.0f);
    // Outside distance by the same route on the inverted letter, with a margin of blank (inverted:
    // inked) pixels around it so that the picture's own border does not count as an edge.
    constexpr int kMargin = 13;
    Cover inverted{w + 2 * kMargin, h + 2 * kMargin, {}};
    inverted.a.assign(size_t(inverted.w) * inverted.h, 1.0f);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            inverted.a[size_t(y + kMargin) * inverted.w + x + kMargin] = 1.0f - letter.at(x, y);
        }
    }
    const std::vector<float> outsideWide = InsideDistance(inverted, 12.0f);
    std::vector<float> outside(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            outside[size_t(y) * w + x] =
                outsideWide[size_t(y + kMargin) * inverted.w + x + kMargin];
        }
    }
    Picture p(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            int index;
            if (letter.a[i] >= 0.5f) {
                if (inside[i] < 2.5f) {
                    // The bright outline, hottest at the very edge.
                    index = kGlowLast - int(std::lround(inside[i] * 6.0f));
                } else {
                    const float t = std::clamp((inside[i] - 2.5f) / 5.5f, 0.0f, 1.0f);
                    const float n = Fbm(float(x), float(y), 10.0f, 31, 3);
                    index = kFillFirst + int(std::lround((0.35f + 0.45f * (1.0f - t) + 0.2f * n) *
                                                         (kFillLast - kFillFirst)));
                    index = std::clamp(index, kFillFirst, kFillLast);
                }
            } else {
                // Glow falling off with the distance from the letter.
                const float g = std::exp(-(outside[i] - 0.5f) / 3.0f);
                index = int(std::lround(g * 0.85f * (kGlowLast - kGlowFirst)));
                if (index > 0) index += kGlowFirst;
                index = std::clamp(index, 0, kGlowLast);
            }
            p.at(x, y) = uint8_t(index);
        }
    }
    return p;
}

// ---------------------------------------------------------------------------------------------
// Content that follows a rule.

// A grey ramp of 8-bit levels: entry i is (i, i, i), so the DAC receives i div 4.
void AppendTitlePalette(std::vector<uint8_t>& out) {
    for (int i = 0; i < 256; ++i) out.insert(out.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
}

// 129 rows of 320: two mirrored ramps in a wedge that narrows from 255 columns at row 1 to three
// at row 127, rows 0 and 128 black.
std::vector<uint8_t> FanImage() {
    std::vector<uint8_t> img(129 * 320, 0);
    for (int y = 1; y <= 127; ++y) {
        const int half = 128 - y;
        for (int k = 1; k <= half; ++k) {
            const int v = int(std::lround(128.0 * k / (half + 1)));
            img[size_t(y) * 320 + 160 + k] = uint8_t(v);
            img[size_t(y) * 320 + 160 - k] = uint8_t(256 - v);
        }
    }
    return img;
}

constexpr uint8_t kFanTable[64] = {
    127, 127, 127, 126, 125, 124, 124, 124, 123, 121, 118, 116, 115, 115, 114, 111,
    107, 103, 101, 101, 100, 98,  93,  87,  84,  83,  83,  81,  76,  70,  65,  64,
    64,  62,  58,  51,  47,  45,  45,  44,  40,  35,  30,  27,  27,  27,  24,  20,
    16,  14,  13,  13,  12,  9,   6,   5,   4,   4,   4,   3,   2,   1,   1,   1,
};

std::vector<uint8_t> SwingTable() {
    std::vector<uint8_t> t(64);
    const float kScale = 63.0f, kDivisor = 10.0f;
    for (int i = 0; i < 64; ++i) {
        t[i] = uint8_t(std::nearbyint(double(kScale) * std::cos((i + 1) / double(kDivisor))) + 64);
    }
    return t;
}

void Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, size_t expected) {
    if (bytes.size() != expected) {
        throw std::runtime_error(path.string() + ": " + std::to_string(bytes.size()) +
                                 " bytes, expected " + std::to_string(expected));
    }
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path.string());
    std::printf("%s: %zu bytes\n", path.string().c_str(), bytes.size());
}

void CheckOffset(const std::vector<uint8_t>& block, size_t offset, const char* what) {
    if (block.size() != offset) {
        throw std::runtime_error(std::string(what) + " lands at " + std::to_string(block.size()) +
                                 ", not " + std::to_string(offset));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir);
        FT_Library lib;
        if (FT_Init_FreeType(&lib)) throw std::runtime_error("FreeType does not start");
        {
            const Font rounded(lib, kRoundedFont);
            const Font serif(lib, kSerifBold);
            const Font serifRoman(lib, kSerifRoman);
            const Font stone(lib, kStoneFont);

            const char* const titles[4] = {"Tyndrel's", "Kelmora'98", "64kB demo", "'VORTANE'"};
            const char* const files[3] = {"title_card_2.bin", "title_card_3.bin",
                                          "title_card_4.bin"};
            for (int card = 2; card <= 4; ++card) {
                std::vector<uint8_t> block;
                AppendBlob(block, TitleCard(rounded, titles[card - 1]));
                Write(dir / files[card - 2], block, assets::kPictureBytes);
            }

            std::vector<uint8_t> title;
            AppendTitlePalette(title);
            CheckOffset(title, assets::title::kCard1, "title card 1");
            AppendBlob(title, TitleCard(rounded, titles[0]));
            Write(dir / "title.bin", title, assets::kTitleBlockBytes);

            std::vector<uint8_t> fan(kFanTable, kFanTable + 64);
            CheckOffset(fan, assets::fan::kImage, "fan image");
            const std::vector<uint8_t> image = FanImage();
            fan.insert(fan.end(), image.begin(), image.end());
            Write(dir / "fan.bin", fan, assets::kFanBlockBytes);

            namespace cr = assets::credits;
            const Palette6 pal = CreditsPalette();
            std::vector<uint8_t> credits;
            AppendBlob(credits, Caption(serif, pal, "Quillo", 38, 16));
            CheckOffset(credits, cr::kNameCaption2, "name caption 2");
            AppendBlob(credits, Caption(serif, pal, "Dravik", 66, 16));
            CheckOffset(credits, cr::kNameCaption3, "name caption 3");
            AppendBlob(credits, Caption(serif, pal, "Mezzo", 40, 16));
            CheckOffset(credits, cr::kBackground, "credits background");
            AppendBlob(credits, CreditsBackground(stone, pal));
            CheckOffset(credits, cr::kPalette, "credits palette");
            AppendPalette(credits, pal);
            CheckOffset(credits, cr::kRoleCode, "role caption Code");
            AppendBlob(credits, Caption(serif, pal, "Code", 52, 18));
            CheckOffset(credits, cr::kRoleMusic, "role caption Music");
            AppendBlob(credits, Caption(serif, pal, "Music", 60, 18));
            CheckOffset(credits, cr::kRoleGraphics, "role caption Graphics");
            AppendBlob(credits, Caption(serif, pal, "Graphics", 86, 24));
            CheckOffset(credits, cr::kRoleSupport, "role caption Support");
            AppendBlob(credits, Caption(serif, pal, "Support", 78, 24));
            CheckOffset(credits, cr::kPlasmaCaption, "plasma caption");
            AppendBlob(credits, PlasmaCaption(serifRoman));
            CheckOffset(credits, cr::kPanel, "panel");
            AppendBlob(credits, Panel());
            CheckOffset(credits, cr::kSwingTable, "swing table");
            const std::vector<uint8_t> swing = SwingTable();
            credits.insert(credits.end(), swing.begin(), swing.end());
            Write(dir / "credits.bin", credits, assets::kCreditsBlobBytes);

            std::vector<uint8_t> tunnel;
            AppendBlob(tunnel, TunnelTexture(serif));
            CheckOffset(tunnel, assets::tunnel::kPalette, "tunnel palette");
            AppendPalette(tunnel, TunnelPalette());
            Write(dir / "tunnel.bin", tunnel, assets::kTunnelBlockBytes);
        }
        FT_Done_FreeType(lib);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "artgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
