// capture: a program's run, headless, into files.
#include "host/capture/capture.h"

int main(int argc, char** argv) {
    return host::CaptureMain(argc, argv);
}
