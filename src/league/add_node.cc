#include "league/add_node.h"

#include <optional>
#include <string>

#include "config/program.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "store/league_files.h"
#include "store/unit.h"
#include "transport/distribute.h"
#include "transport/netmail.h"
#include "transport/outside_programs.h"

namespace zep {
namespace {

// "zepna" + tag + "." + three random digits, drawn again while outbound holds that name. When
// drawing keeps hitting names in use, the free ones are looked for in turn; nothing when all
// thousand are taken.
std::optional<std::string> NewArchiveName(const Paths& paths, const std::string& tag) {
  auto free = [&](int digits) -> std::optional<std::string> {
    const std::string name = files::BoothArchive(tag, digits);
    const std::string path = paths.InOutbound(name);
    if (fs::IsFile(path) || fs::IsDirectory(path)) return std::nullopt;
    return name;
  };
  for (int draw = 0; draw < 1000; ++draw) {
    int digits = 0;
    for (int i = 0; i < 3; ++i) digits = digits * 10 + clock::RandomNumber() % 10;
    if (std::optional<std::string> name = free(digits)) return name;
  }
  for (int digits = 0; digits < 1000; ++digits) {
    if (std::optional<std::string> name = free(digits)) return name;
  }
  return std::nullopt;
}

}  // namespace

void AddNode(RunContext& context, int16_t bbsNumber) {
  console::SetColor(console::kGreen);
  console::Write("\r\nProcessing Add Command..");
  console::SetColor(console::kLightGreen);

  const Paths& paths = context.paths();
  if (!File::Open(paths.HubMarker(), File::Mode::kRead)) {
    console::WriteWarning("\r\nOnly the HUB can run this operation!\r\n");
    return;
  }

  context.ThisNodeId();
  if (fs::Find(paths.InData(files::kBoothDatabasePattern)).empty()) {
    console::WriteWarning(
        "\r\nNothing to do. (ie: No files match BBS*.dat in DATA directory.)\r\n");
    return;
  }
  const std::optional<ZEPNodeStruct> member = context.Node(bbsNumber);
  if (!member) {
    console::WriteWarning(Format(
        "\r\nBBS %d is not in the nodelist. Did you add that BBS to the nodelist correctly?\r\n",
        bbsNumber));
    return;
  }

  clock::SeedRandom(static_cast<unsigned>(clock::NowSeconds()));
  const std::optional<std::string> archiveName = NewArchiveName(paths, context.Tag());
  if (!archiveName) {
    console::WriteWarning("\r\nEvery booth archive name is in use in the outbound directory.\r\n");
    return;
  }

  // One unit: the archive, its netmail and the distribution appear together or not at all. The
  // archiver works in a directory of the unit's own, so that nothing it leaves half made (its
  // temporary files, a cut archive) ever lies in the outbound directory. The door waits meanwhile,
  // so that the archive holds the booth databases of one moment.
  store::Unit unit(paths.program, store::Unit::kDoorFiles);
  const std::string workDir = unit.MakeAsideDirectory(paths.outbound);
  const std::string made = files::Join(workDir, *archiveName);
  const std::string archive = paths.InOutbound(*archiveName);

  // The program's own text before the archiver's output; its colour only where colours are.
  console::Write("\r\n");
  console::WriteControl("\x1B[37m");
  console::Write("\b\b\b\b\b     \b\b\b\b\b");
  AddBoothsToArchive(context.Settings(), made);
  if (!fs::IsFile(made)) {
    console::WriteWarning("\r\nThe archiver made no booth archive " + archive +
                          "; nothing was sent.\r\n");
    return;
  }
  unit.Install(archive, made);
  // A netmail that could not be written has been named; the archive then stays unsent.
  if (!WriteNetmail(unit, NetmailFrom(context.Settings()), member->address, archive, "KFS")) {
    return;
  }
  DistributeNetworkFiles(context, unit);
  unit.Commit();
}

}  // namespace zep
