#include "frontend/entry.h"

namespace zep {

void UserCommand(const std::vector<std::string>&) {}

}  // namespace zep
