/*
 * Copies a variable out of the environment, keeping unset distinct from empty.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace zep::env {

std::optional<std::string> Value(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace zep::env
