// What the viewer draws over the picture: the time and the run's length, the frame, the chapter,
// the play state, a bar of the whole run with its chapters marked, and the panel of keys. It goes
// into the front-end's own RGB picture (the one it shows), never into the machine's frame, so
// frame logs, screenshots and captures stay the program's own. The text is the VGA's 8x16 font.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/keys/controls.h"

namespace host {

// An RGB24 picture, rows one after another, that the overlay draws into.
struct RgbCanvas {
    uint8_t* rgb;
    int width;
    int height;
};

enum class PlayState { Playing, Paused, FastForward, Rewinding, Slow };

struct OverlayState {
    uint64_t frame = 0;        // the frame on screen
    uint64_t totalFrames = 0;  // the whole run's frames; 0 while not known
    double seconds = 0;        // machine time of the frame on screen
    double totalSeconds = 0;
    std::string chapter;                  // the chapter on screen; empty for none
    std::vector<uint64_t> chapterFrames;  // first frames of the chapters, for the bar's marks
    PlayState state = PlayState::Playing;
    int slowDivisor = 2;        // with Slow: 1/2, 1/4, 1/8 speed
    bool sessionSoFar = false;  // the totals are the session's so far (no outline ahead)
    bool showBar = true;        // the time line and the run's bar
    bool showHelp = false;      // the panel of keys
    std::vector<HelpLine> help;
    // The pointer over the bar: where (a share of the bar, 0 to 1; < 0 when not over it), and
    // what is there ("1:05.3  frame 4555  dot tunnel").
    double hoverShare = -1;
    std::string hoverText;
    int volume = 100;  // the sound's level in percent, shown when not 100
    bool muted = false;
};

// Where the overlay's parts lie on a canvas of a size: one font pixel is `scale` canvas pixels.
struct OverlayLayout {
    int scale;
    int margin;
    // The band at the bottom holding the text line and the bar.
    int bandTop;
    int textX, textY;
    int barX, barY, barWidth, barHeight;
    int glyphWidth() const { return 8 * scale; }
    int glyphHeight() const { return 16 * scale; }
};
OverlayLayout LayoutFor(int width, int height);

// The bar's column for a frame of the run.
int BarColumn(const OverlayLayout& l, uint64_t frame, uint64_t totalFrames);

// The size of the picture ComposeOverlay makes of a frame of `width` x `height` with the bar.
void ComposedSize(int width, int height, int& outWidth, int& outHeight);
// A point (x, y) on a picture of `width` x `height` that a front-end shows for a frame of
// `frameWidth` x `frameHeight` (the frame itself, or it with the overlay): where along the bar
// it is, as a share of the run from 0 to 1, when it is on the overlay's band; nullopt elsewhere.
std::optional<double> BarShareAt(int x, int y, int width, int height, int frameWidth,
                                 int frameHeight);

// "m:ss.t", or "h:mm:ss.t" from an hour on.
std::string FormatTime(double seconds);
// "0:45.2 / 1:29.5  frame 3165 / 6272  dot tunnel" and the state on the right.
std::string StatusLine(const OverlayState& s);
// The state on the right: the sound's level when it is not the card's, then the play state.
std::string StateText(const OverlayState& s);
std::string PlayText(const OverlayState& s);

void DrawOverlay(RgbCanvas canvas, const OverlayState& s);

// The picture a front-end shows with the overlay: a copy of `rgb` (`width` x `height`) into
// `out`, made twice as large each way when its lines are too few for the overlay's text (mode
// 13h's 200, whose letterbox leaves black rows enough at the bottom for the band), then the
// overlay drawn over it. A text mode fills its screen to the last row (the reader's status line,
// the game's score): its band goes below the picture, on rows of its own. The machine's frame is
// left as it is.
void ComposeOverlay(const uint8_t* rgb, int width, int height, const OverlayState& s,
                    std::vector<uint8_t>& out, int& outWidth, int& outHeight);

// Colours, for front-ends and tests.
constexpr uint32_t kOverlayText = 0xFFFFFF;
constexpr uint32_t kOverlayPlayed = 0xE0A030;
constexpr uint32_t kOverlayUnplayed = 0x505050;
constexpr uint32_t kOverlayChapterMark = 0x40C0FF;
constexpr int kOverlayShade = 176;  // how much of the picture under a panel is darkened, of 256

// When the overlay shows: for a moment after every control, or all the time once toggled on.
class OverlayTimer {
  public:
    static constexpr int64_t kShownMs = 2000;
    void Touched(int64_t nowMs) { touchedMs_ = nowMs; }
    void Toggle() { pinned_ = !pinned_; }
    bool pinned() const { return pinned_; }
    bool Visible(int64_t nowMs) const {
        return pinned_ || (touchedMs_ >= 0 && nowMs - touchedMs_ < kShownMs);
    }

  private:
    bool pinned_ = false;
    int64_t touchedMs_ = -1;
};

}  // namespace host
