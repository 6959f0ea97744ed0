// The programs a session can run, by the name a user gives: the intro and the reader.
#pragma once

#include <functional>
#include <string_view>

namespace pc {
class Machine;
}

namespace host {

struct Program {
    const char* name;
    std::function<void(pc::Machine&)> main;
    // The program reads its module from the DOS current directory (the intro's tune), so where
    // that directory is needs the search IntroDirectory makes.
    bool wantsModule;
    // The program reads the keyboard (the reader and its game): only the function keys are the
    // viewer's then, and its length is its keys' to decide, so it has no outline ahead.
    bool readsKeys;
    // The program names its parts as it runs them (Host::ChapterBegins); a place named as a
    // chapter means nothing in another.
    bool namesChapters = false;
};

// The program called `name` ("intro" or "reader"); nullptr for any other name.
const Program* FindProgram(std::string_view name);

}  // namespace host
