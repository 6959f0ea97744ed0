/*
 * Looks a program up by exact, case-sensitive name in a static table, so callers may keep the
 * pointer without owning it.
 */
#include "host/session/programs.h"

#include "intro/intro.h"
#include "reader/screen.h"

namespace host {

const Program* FindProgram(std::string_view name) {
    static const Program kPrograms[] = {
        {"intro", intro::Main, true, false, true},
        {"reader", reader::Main, false, true, false},
    };
    for (const Program& p : kPrograms) {
        if (name == p.name) return &p;
    }
    return nullptr;
}

}  // namespace host
