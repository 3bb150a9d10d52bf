// Removing users: one by exact name with every vote taken back and journalled, or every user
// inactive for at least a number of days.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/run_context.h"
#include "store/user.h"

namespace zep {

// Deletes, in order, the entry each name finds in the user file in hand (a name it does not
// hold is passed over), takes their votes back from the booth databases and journals each as
// OP_REMOVE_VOTE. The journal gets them in one write, each booth database and the user file are
// written once.
void DeleteUsers(RunContext& context, UserFile& users, const std::vector<std::string>& names);
void DeleteUser(RunContext& context, const std::string& name);
void PurgeInactiveUsers(RunContext& context, int16_t days);

}  // namespace zep
