// The process environment, read: the settings a sysop gives a run through variables.
#pragma once

#include <optional>
#include <string>

namespace zep::env {

// The value of the variable; nothing when it is not set.
std::optional<std::string> Value(const std::string& name);

}  // namespace zep::env
