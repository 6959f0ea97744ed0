// What a video export leaves behind when a second Ctrl+C (or SIGTERM, SIGHUP) ends the process
// at once, in the middle of its wind-down: the ffmpeg processes still encoding or muxing, the
// private folder of streams under TMPDIR and the part of the file being muxed beside the
// video. The export names them here as it makes them; the second signal's handler stops the
// processes and removes the files, with nothing but async-signal-safe calls.
#pragma once

#include <sys/types.h>

namespace host::wind_down {

// An ffmpeg started, and the same one reaped.
void AddChild(pid_t pid);
void RemoveChild(pid_t pid);
// The private folder (files only, no folders in it), or null for none.
void SetFolder(const char* path);
// The partial file being muxed beside the video, or null for none.
void SetPartial(const char* path);

// Installs the handler's part (StopSignals' restore hook); Disarm takes it away.
void Arm();
void Disarm();

// What the handler does; callable from a test, outside any handler.
void CleanUpNow();

}  // namespace host::wind_down
