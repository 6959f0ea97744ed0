// The page's hooks: each body runs in the page, where page.js has put its handlers on the
// module object.
#include "host/web/page_hooks.h"

#include <emscripten.h>

// clang-format off
EM_JS(void, PageLog, (const char* text, size_t length), {
    Module.onLog(UTF8ToString(text, length));
});
EM_JS(void, PageFrame, (uint32_t number), {
    Module.onFrame(number);
});
EM_JS(int, PageAudio, (const float* stereo, size_t frames, uint32_t rate, double startSeconds,
                     uint32_t stretch), {
    return Module.onAudio(HEAPF32.slice(stereo >> 2, (stereo >> 2) + frames * 2), rate,
                          startSeconds, stretch) ? 1 : 0;
});
EM_JS(void, PageSoundStops, (int cut), {
    Module.onSoundStops(cut !== 0);
});
EM_JS(void, PageOutput, (const char* text, size_t length), {
    Module.onOutput(UTF8ToString(text, length));
});
// Sleeps `ms` milliseconds, the browser running meanwhile: suspend.js puts a suspending import in
// this one's place, so this body runs only if that was left out.
EM_JS(void, PageSleep, (unsigned ms), {
    throw new Error('the run cannot sleep: suspend.js did not start the module');
});
// clang-format on
