#include "config/program.h"
#include "frontend/entry.h"
#include "maintenance/delete_user.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/format.h"
#include "store/user.h"
#include "unit/unit.h"

namespace zep {
namespace {

// The user name buffer holds 41 characters; a longer joined name is cut to them. Stored names
// hold at most 20, so such a name is never found and the not-found texts apply.
constexpr size_t kNameChars = 41;

}  // namespace

void UserCommand(RunContext& context, const std::vector<std::string>& nameWords) {
  using console::SetColor;
  using console::Write;

  if (nameWords.empty()) {
    Write("\r\nERROR: You must have a users name (as in the drop file) on the command line.\r\n");
    Exit(0);
  }
  SetColor(console::kGreen);
  Write("\r\nProcessing User Delete..");

  std::string name = nameWords[0];
  for (size_t i = 1; i < nameWords.size(); ++i) name += " " + nameWords[i];
  if (name.size() > kNameChars) name.resize(kNameChars);

  const NetworkStruct& network = context.Network();
  // The door lock is taken before the user file is read and let go once the change landed.
  Unit unit(context.paths().program, Unit::kDoorFiles);
  UserFile users(context.paths().data, network.maxBbs, network.maxBoothsPerBbs);
  if (users.FindLast(name) == 0) {
    SetColor(console::kYellow);
    Write(Format("\r\n%s is not the name of any user in USER.dat\r\n\n", name.c_str()));
    Write("NOTE1: You must enter the user name as passed from the BBS.\r\n\n");
    Write("NOTE2: Capitalization of the user name is important.\r\n");
    Write(Format("ie: User 'Nora Quint' is not the same user as 'NORA QUINT' to the %s.\r\n",
                 programName));
    Exit(0);
  }
  SetColor(console::kLightGreen);
  Write(Format("\r\nUser %s has been found. Processing delete. ", name.c_str()));
  SetColor(console::kBlink + console::kLightRed);
  Write("DO NOT INTERRUPT!");
  SetColor(console::kLightGreen);
  RunCounts done;
  done.usersDeleted = static_cast<int64_t>(DeleteUsers(context, unit, users, {name}));
  context.Commit(unit, done);
  Write(Format("\r\n%s has been removed from USER.dat\r\n", name.c_str()));
}

}  // namespace zep
