// The libraries under SDL print their own complaints on standard error while SDL opens a device:
// ALSA's error handler a dozen lines when there is no sound card, the Wayland client one line
// when there is no session. The programs say what happened in one line of their own, so those
// lines are kept off the terminal.
#pragma once

namespace host {

// While one lives, standard error (the descriptor, which C libraries write to directly) goes to
// /dev/null. Meant for the moment SDL opens the display or the sound device, before the machine's
// thread runs: anything else written to standard error meanwhile is lost too.
class LibraryNoiseMuted {
  public:
    LibraryNoiseMuted();
    ~LibraryNoiseMuted();
    LibraryNoiseMuted(const LibraryNoiseMuted&) = delete;
    LibraryNoiseMuted& operator=(const LibraryNoiseMuted&) = delete;

  private:
    int saved_ = -1;
};

// Gives ALSA an error handler that prints nothing, for the whole run (it also reports underruns
// and devices going away on its own). Does nothing where ALSA is not installed.
void SilenceAlsaErrors();

}  // namespace host
