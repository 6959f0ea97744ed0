#include "host/session/programs.h"

#include "intro/intro.h"
#include "reader/screen.h"

namespace host {

const Program* FindProgram(std::string_view name) {
    static const Program kPrograms[] = {
        {"intro", intro::Main, true, true},
        {"reader", reader::Main, false, false},
    };
    for (const Program& p : kPrograms) {
        if (name == p.name) return &p;
    }
    return nullptr;
}

}  // namespace host
