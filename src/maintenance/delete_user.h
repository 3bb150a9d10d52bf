// Removing users: one by exact name with every vote taken back and journalled, or every user
// inactive for at least a number of days.
#pragma once

#include <cstdint>
#include <string>

#include "config/run_context.h"

namespace zep {

void DeleteUser(RunContext& context, const std::string& name);
void PurgeInactiveUsers(RunContext& context, int16_t days);

}  // namespace zep
