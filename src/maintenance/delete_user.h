// Removing users: one by exact name with every vote taken back and journalled, or every user
// inactive for at least a number of days.
#pragma once

#include <cstdint>
#include <string>

namespace zep {

void DeleteUser(const std::string& name);
void PurgeInactiveUsers(int16_t days);

}  // namespace zep
