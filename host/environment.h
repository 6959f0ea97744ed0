// The host process's environment, the way a DOS program is handed its own.
#pragma once

#include <map>
#include <string>

namespace host {

// Every NAME=VALUE entry of this process's environment.
std::map<std::string, std::string> HostEnvironment();

}  // namespace host
