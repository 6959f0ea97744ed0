// The live front-end: the machine's frames in an SDL window, its sound on the sound device, the
// keyboard into its keyboard controller.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "host/audio_output.h"
#include "host/line_endings.h"
#include "pc/machine.h"

namespace host {

// How the picture is stretched to the window.
enum class Scaling {
    Auto,     // Sharp with a GPU, Nearest with a software rasteriser
    Nearest,  // nearest-neighbour straight to the window size: cheapest
    Sharp,    // nearest-neighbour to whole multiples, then linear down to the window size
};

// Settings of a live run, read from VORTANE_* environment variables (the programs' own command
// lines belong to the programs).
struct LiveSettings {
    int scale = 3;                    // VORTANE_SCALE: window of 320*scale x 240*scale
    bool fullscreen = false;          // VORTANE_FULLSCREEN=1
    int64_t vramBytesPerSecond = 0;   // VORTANE_VRAM_MBPS (MB/s, 10^6 bytes); 0: the machine's own
    bool windows = false;             // VORTANE_WINDOWS=1
    double quitAfterSeconds = 0;      // VORTANE_QUIT_AFTER: close the window after this long
    Scaling scaling = Scaling::Auto;  // VORTANE_SCALING=nearest|sharp
};

// Reads the settings; false with a message for a malformed value.
bool LiveSettingsFromEnvironment(LiveSettings& s, std::string* error);

class LiveHost : public pc::Host {
  public:
    explicit LiveHost(const LiveSettings& settings) : settings_(settings) {}
    ~LiveHost() override;
    LiveHost(const LiveHost&) = delete;
    LiveHost& operator=(const LiveHost&) = delete;

    // Opens the window and the sound device. False when there is no display, with the reason;
    // no sound device only turns the sound off (and says so once on standard error).
    bool Open(const std::string& title, std::string* error);
    void Attach(pc::Machine& m) { machine_ = &m; }
    void Close();

    void FrameDone(const pc::Frame& f) override;
    void Audio(const float* stereo, size_t frames, uint32_t rate) override;
    void StandardOutput(std::string_view text) override;

  private:
    void Present(const pc::Frame& f);
    void HandleEvents();
    void ToggleFullscreen();
    SDL_Rect PictureRect(int outputWidth, int outputHeight) const;

    LiveSettings settings_;
    pc::Machine* machine_ = nullptr;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* frameTexture_ = nullptr;   // the frame at its own size
    SDL_Texture* scaledTexture_ = nullptr;  // the frame at whole multiples, smoothed down from
    int frameWidth_ = 0, frameHeight_ = 0;
    int scaledWidth_ = 0, scaledHeight_ = 0;
    bool videoInitialised_ = false;
    AudioOutput audio_;
    LineEndings lineEndings_;
    uint64_t startTicks_ = 0;
    bool quitSent_ = false;
};

// A live program's whole run: settings, window, machine, program, and the text screen it leaves
// printed to the terminal. `directory` is the DOS current directory; `notice`, when not empty, is
// shown on standard error once the window is open. Returns the process exit code.
int RunLive(const char* name, const std::string& commandTail,
            const std::function<void(pc::Machine&)>& program,
            const std::filesystem::path& directory = ".", const std::string& notice = {});

}  // namespace host
