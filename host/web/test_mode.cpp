#include "host/web/test_mode.h"

#include <emscripten.h>

#include <string>
#include <string_view>

#include "host/frames/frame_crc.h"
#include "host/frames/frame_log.h"
#include "host/session/replay.h"
#include "host/web/page_hooks.h"

namespace host::web {

namespace {

// Test mode hands the page its log lines and lets it breathe when this much wall time has passed
// since it last did: often enough for the page to stay responsive, seldom enough that the
// browser's turns (a timer's 4 ms at least) cost little of the run.
constexpr double kTestYieldMs = 100;

// The test mode's host: one unpaced run with its key script, shown from its first frame on, its
// frame log and sound handed to the page, the browser given its turn now and then.
class TestHost : public pc::Host {
  public:
    TestHost(const std::vector<ScriptedKey>& keys, uint64_t from, bool sound)
        : keys_(keys), gate_(from), sound_(sound), lastYieldMs_(emscripten_get_now()) {}
    void Attach(pc::Machine& m) {
        machine_ = &m;
        gate_.Start(m);
    }
    void FrameBegins(pc::Machine& m, uint64_t number) override {
        gate_.FrameBegins(m, number);
        keys_.Feed(m, number);
    }
    void FrameDone(const pc::Frame& f) override {
        keys_.FeedAtRetrace(*machine_, f.number);
        gate_.FrameDone(*machine_, f.number);
        if (!gate_.open()) return;
        log_ += FrameLogLine(f.number, f.width, f.height, crc_.Of(f));
        log_ += '\n';
        audio_.Flush();
        if (emscripten_get_now() - lastYieldMs_ >= kTestYieldMs) {
            FlushLog();
            PageSleep(0);
            lastYieldMs_ = emscripten_get_now();
        }
    }
    void Audio(const float* stereo, size_t frames, uint32_t rate) override {
        if (sound_ && gate_.open()) audio_.Add(stereo, frames, rate);
    }
    void StandardOutput(std::string_view text) override {
        if (gate_.open()) PageOutput(text.data(), text.size());
    }
    void Finish() {
        FlushLog();
        audio_.Flush();
    }

  private:
    void FlushLog() {
        if (!log_.empty()) PageLog(log_.data(), log_.size());
        log_.clear();
    }

    KeyFeeder keys_;
    ReplayGate gate_;
    bool sound_;
    pc::Machine* machine_ = nullptr;
    FrameCrc crc_;
    std::string log_;
    PageSound audio_;
    double lastYieldMs_;
};

}  // namespace

int RunTest(const Program& program, const pc::Config& config,
            const std::vector<ScriptedKey>& script, uint64_t from, bool sound,
            std::unique_ptr<Session>& run) {
    TestHost host(script, from, sound);
    run = std::make_unique<Session>(program, config, &host);
    host.Attach(run->machine());
    const int code = run->Run().exitCode;
    host.Finish();
    return code;
}

}  // namespace host::web
