#include "intro/intro.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "intro/effects/effects.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/vga.h"

namespace intro {

namespace {
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint8_t kRetrace = 0x08;  // input status bit 3: vertical retrace in progress
constexpr uint32_t kLetterboxOffset = kLetterboxTop * kWidth;  // 11,520
constexpr uint16_t kLastSpriteIndex = 40956;  // a sprite never reaches past this visible index
}  // namespace

void SetColor(Intro& in, uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    in.m.Out(kDacWriteIndex, index);
    in.m.Out(kDacData, red);
    in.m.Out(kDacData, green);
    in.m.Out(kDacData, blue);
}

// Returns on the falling edge of the retrace, when the display starts a new frame; called
// during a retrace it returns at the end of that same one.
void WaitRetrace(Intro& in) {
    in.m.InWhile(kInputStatus, kRetrace, 0);         // while the retrace bit is clear
    in.m.InWhile(kInputStatus, kRetrace, kRetrace);  // while it is set
}

void Pause(Intro& in) {
    for (int i = 0; i < 50; ++i) WaitRetrace(in);
}

void FillBuf(Intro& in, uint16_t count, uint16_t value) {
    uint8_t* p = &in.BUF[4];
    const uint32_t words = std::min<uint32_t>(count, kVisibleBytes / 2);
    const auto low = static_cast<uint8_t>(value), high = static_cast<uint8_t>(value >> 8);
    if (low == high) {
        std::memset(p, low, 2 * size_t{words});
        return;
    }
    for (uint32_t i = 0; i < words; ++i) {
        p[2 * i] = low;
        p[2 * i + 1] = high;
    }
}

void ShowBuf(Intro& in) {
    in.m.PokeBlock(pc::kGraphicsMemory + kLetterboxOffset, &in.BUF[4], kVisibleBytes);
}

void DrawSprite(Intro& in, uint16_t width, uint16_t height, uint16_t destination) {
    const uint8_t* sprite = &in.SpriteBuf[4];
    const size_t spritePixels = in.SpriteBuf.size() - 4;
    uint8_t* visible = &in.BUF[4];
    uint32_t d = destination;
    size_t s = 0;
    if (width == 0) return;
    for (uint16_t row = 0; row < height; ++row) {
        if (d >= kVisibleBytes) return;  // the destination has left the picture
        // The sizes come from the callers' tables; a sprite larger than its buffer ends.
        size_t n = std::min<size_t>(width, spritePixels - s);
        // Tested after every pixel, drawn or not, and it ends the whole draw: the last three
        // pixels of the picture are never reached (but the first pixel of a row is drawn
        // whatever its place).
        n = std::min<size_t>(n, d <= kLastSpriteIndex ? kLastSpriteIndex + 1u - d : 1);
        const uint8_t* from = sprite + s;
        uint8_t* to = visible + d;
        // Colour 0 is transparent; written as a choice for every byte, so that the loop runs
        // many bytes at a time.
        for (size_t i = 0; i < n; ++i) to[i] = from[i] != 0 ? from[i] : to[i];
        s += n;
        d += static_cast<uint32_t>(n);
        if (n < width || d > kLastSpriteIndex) return;
        d = d + kWidth - width;
    }
}

namespace {

void Clear(Intro& in) {
    FillBuf(in, 20480, 0);
}

// Tells the host which part of the run begins here; nothing on the machine changes.
void Chapter(Intro& in, std::string_view name) {
    if (pc::Host* host = in.m.host()) host->ChapterBegins(in.m, name);
}

void Sequence(Intro& in) {
    pc::Machine& m = in.m;
    Chapter(in, "start");
    if (m.dos().WindowsCheck() != 0) {
        m.dos().WriteLine("Only DOS, NURT!");
        m.dos().Exit(0);
    }
    music::ResetPlayer(in.player);
    music::LoadModule(in.player, kModuleFile);
    Pause(in);
    m.bios().SetVideoMode(0x13);
    music::StartMusic(in.player);

    Chapter(in, "title cards");
    TitleCards(in);
    Clear(in), ShowBuf(in), WaitRetrace(in);
    Chapter(in, "rainbow row wobble");
    RainbowWobble(in);
    Clear(in), ShowBuf(in), WaitRetrace(in);
    Chapter(in, "square plasma");
    SquarePlasma(in);
    Clear(in), WaitRetrace(in);  // Dot tunnel's own mode set clears the screen
    Chapter(in, "dot tunnel");
    DotTunnel(in);
    Clear(in), WaitRetrace(in), ShowBuf(in), WaitRetrace(in);
    Chapter(in, "mirrored fan");
    MirroredFan(in);
    Clear(in), ShowBuf(in), WaitRetrace(in);
    Chapter(in, "tiled plasma");
    TiledPlasma(in);
    Clear(in), ShowBuf(in), WaitRetrace(in);
    Chapter(in, "sliding credits");
    SlidingCredits(in);
    Clear(in), ShowBuf(in), WaitRetrace(in);
    Chapter(in, "title cards again");
    TitleCards(in);

    music::StopMusic(in.player);
    music::ResetPlayer(in.player);
    m.bios().SetVideoMode(0x03);
    Chapter(in, "farewell");
    m.dos().WriteLine("Vortane, Tyndrel's Kelmora'98 64kB entry!");
    m.dos().Exit(0);
}

}  // namespace

void Main(pc::Machine& m) {
    auto in = std::make_unique<Intro>(m);
    // The player's start-up code runs before the main program's first statement.
    music::LocateUltrasound(in->player, m);
    try {
        Sequence(*in);
    } catch (const pc::HostQuit&) {
        // The window was closed: leave the card silent and the timer as DOS had it.
        music::StopMusic(in->player);
        music::ResetPlayer(in->player);
    }
}

}  // namespace intro
