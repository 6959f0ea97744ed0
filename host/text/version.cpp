/*
 * Joins the command's name and the build's version into one line.
 */
#include "host/text/version.h"

namespace host {

std::string VersionText(std::string_view command) {
    return std::string(command) + " " VORTANE_VERSION "\n";
}

}  // namespace host
