// Removing users: one by exact name with every vote taken back and journalled (the USER command
// with its messages, or DeleteUser alone), or every user inactive for at least a number of days.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/run_context.h"
#include "store/user.h"
#include "unit/unit.h"

namespace zep {

// Deletes, in order, the entry each name finds in the user file in hand (a name it does not
// hold is passed over), takes their votes back from the booth databases and journals each as
// OP_REMOVE_VOTE. The changed databases, the user file (opened from the unit, which holds the
// door lock since) and the journal's operations go into the unit, which the caller commits;
// each file is written once. The number of users deleted.
size_t DeleteUsers(RunContext& context, Unit& unit, UserFile& users,
                   const std::vector<std::string>& names);
// As DeleteUsers, each in a unit of its own committed here.
void DeleteUser(RunContext& context, const std::string& name);
// The USER command: the joined name, its lookup and the delete. Arguments from the user name's
// first word on; ends the run with its own exit code when it does not finish normally.
void UserCommand(RunContext& context, const std::vector<std::string>& nameWords);
void PurgeInactiveUsers(RunContext& context, int16_t days);

}  // namespace zep
