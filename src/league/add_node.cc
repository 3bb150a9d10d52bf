#include "league/add_node.h"

#include <optional>
#include <string>

#include "config/program.h"
#include "formats/league_files.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "store/packet_history.h"
#include "transport/distribute.h"
#include "transport/netmail.h"
#include "transport/outside_programs.h"
#include "unit/unit.h"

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

// Packs the booth databases into a new booth archive and hands it and its netmail to the unit.
// Gives what went wrong when no archive could be sent; the unit then holds nothing of it.
std::optional<std::string> SendBoothArchive(RunContext& context, Unit& unit,
                                            const ZEPNodeStruct& member) {
  const Paths& paths = context.paths();
  clock::SeedRandom(static_cast<unsigned>(clock::NowSeconds()));
  const std::optional<std::string> archiveName = NewArchiveName(paths, context.Tag());
  if (!archiveName) {
    return std::string(
        "Every booth archive name is in use in the outbound directory; no booth "
        "archive was sent.");
  }
  const std::string workDir = unit.MakeAsideDirectory(paths.outbound);
  const std::string made = files::Join(workDir, *archiveName);
  const std::string archive = paths.InOutbound(*archiveName);

  // The program's own text before the archiver's output; its colour only where colours are.
  console::Write("\r\n");
  console::WriteControl("\x1B[37m");
  console::Write("\b\b\b\b\b     \b\b\b\b\b");
  const BBSStruct& bbs = context.Settings();
  const int status = AddBoothsToArchive(bbs, made);
  const std::string archiver = PackingArchiverName(bbs);
  if (status == kArchiverNotRun) {
    return "The archiver " + archiver + " could not be run from " + bbs.archiveDir +
           "; no booth archive was sent.";
  }
  // An archive the archiver gave up on may be cut short: it is not sent.
  if (status != 0) {
    return Format("The archiver %s ended with exit status %d; no booth archive was sent.",
                  archiver.c_str(), status);
  }
  if (!fs::IsFile(made)) {
    return "The archiver " + archiver + " made no booth archive; no booth archive was sent.";
  }
  const size_t mark = unit.Mark();
  unit.Install(archive, made);
  // A netmail that could not be written has been named; the archive then stays unsent.
  if (!WriteNetmail(unit, NetmailFrom(bbs), member.address, archive, "KFS")) {
    unit.DropSince(mark);
    return "No netmail could be written for the booth archive " + archive +
           "; no booth archive was sent.";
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

  const std::optional<ZEPNodeStruct> member = context.Node(bbsNumber);
  if (!member) {
    console::WriteWarning(Format(
        "\r\nBBS %d is not in the nodelist. Did you add that BBS to the nodelist correctly?\r\n",
        bbsNumber));
    return;
  }

  // One unit: the archive, its netmail and the distribution appear together or not at all. The
  // archiver works in a directory of the unit's own, so that nothing it leaves half made (its
  // temporary files, a cut archive) ever lies in the outbound directory. The door waits meanwhile,
  // so that the archive holds the booth databases of one moment. Without the booths the member
  // still gets the nodelist and network.ctl, so that it can join.
  Unit unit(paths.program, Unit::kDoorFiles);
  std::optional<std::string> failure;
  if (fs::Find(paths.InData(files::kBoothDatabasePattern)).empty()) {
    console::WriteWarning(
        "\r\nNo booths to send: no files match BBS*.dat in DATA directory. The nodelist and "
        "network.ctl are sent.\r\n");
  } else {
    failure = SendBoothArchive(context, unit, *member);
  }
  DistributeNetworkFiles(context, unit);
  // The member starts afresh, its history gone with its RESET: the next packet sent to it is
  // the first of its link.
  PacketHistory history(paths.data);
  if (history.ForgetLink(bbsNumber)) history.SaveTo(unit, clock::NowSeconds());
  unit.Commit();
  if (failure) Die(10, {"\n\nERROR: " + *failure + "\n\n"});
}

}  // namespace zep
