#include "host/session/intro_directory.h"

#include <system_error>
#include <vector>

#include "intro/intro.h"
#include "pc/dos.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// A folder as a user would type it: absolute, without "." or ".." parts or a trailing slash.
std::string Shown(const fs::path& dir) {
    std::error_code ec;
    fs::path shown = fs::absolute(dir, ec);
    if (ec) return dir.string();
    shown = shown.lexically_normal();
    // A path such as "/a/b/." normalizes to "/a/b/", whose filename is empty; its parent is
    // "/a/b". The root is left as it is.
    if (!shown.has_filename() && shown != shown.root_path()) shown = shown.parent_path();
    return shown.string();
}

}  // namespace

fs::path ExecutableDirectory() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
}

fs::path IntroDirectory(const fs::path& chosen, const fs::path& current,
                        const fs::path& executableDir, std::string* missing) {
    std::vector<fs::path> searched;
    if (!chosen.empty()) {
        searched = {chosen};
    } else {
        searched = {current};
        std::error_code ec;
        if (!executableDir.empty() && !fs::equivalent(current, executableDir, ec)) {
            searched.push_back(executableDir);
        }
#ifdef VORTANE_DATA_FROM_BIN
        // Installed, the module sits in the data folder instead; looked in only where there is
        // one, so a build's run names the two folders it searched.
        if (!executableDir.empty()) {
            const fs::path data = (executableDir / VORTANE_DATA_FROM_BIN).lexically_normal();
            if (fs::is_directory(data, ec) && !fs::equivalent(current, data, ec)) {
                searched.push_back(data);
            }
        }
#endif
    }
    if (missing) missing->clear();
    for (const fs::path& dir : searched) {
        if (!pc::Dos::Find(dir, intro::kModuleFile).empty()) return dir;
    }
    if (missing) {
        *missing = std::string("no ") + intro::kModuleFile + " in ";
        for (size_t i = 0; i < searched.size(); ++i) {
            if (i > 0) *missing += " or ";
            *missing += Shown(searched[i]);
        }
        *missing += ": the intro runs without music";
    }
    return searched.front();
}

}  // namespace host
