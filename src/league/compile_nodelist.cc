#include "league/compile_nodelist.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/league_files.h"
#include "formats/node_directory.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/format.h"

namespace zep {
namespace {

// A file's stamp as one number ordered like the (date, time) pair.
int64_t StampOf(const fs::FoundFile& file) {
  return static_cast<int64_t>(file.date) << 16 | file.time;
}

bool IsKeptCopy(const std::string& name) {
  return fs::WildcardMatch(files::kNodelistKeptCopy, name);
}

[[noreturn]] void FailOnConsole(const std::string& detail) {
  throw Fatal{
      10, {"\n\nERROR: File Error in CompileNodelist().\n\n", detail}, Stream::kOut, false, false};
}

}  // namespace

namespace {

// Deletes the sources dated before the day of the new directory, except the kept copy.
void DeleteOldSources(const Paths& paths, Unit& unit) {
  std::optional<fs::FoundFile> directory = unit.Stat(paths.NodeDirectory());
  if (!directory) return;
  for (const fs::FoundFile& source : fs::Find(paths.InProgram(files::kNodelistSourcePattern))) {
    if (!IsKeptCopy(source.name) && source.date < directory->date) {
      unit.Delete(paths.InProgram(source.name));
    }
  }
}

}  // namespace

void CompileNodelist(RunContext& context) {
  Unit unit(context.paths().program, Unit::kNoDoorFiles);
  try {
    CompileNodelist(context, unit);
  } catch (const Fatal&) {
    // What was done before the run ended stays done, as it always has.
    if (unit.CanCommit()) unit.Commit();
    throw;
  }
  unit.Commit();
}

void CompileNodelist(RunContext& context, Unit& unit) {
  console::SetColor(console::kGreen);
  console::Write("\r\nProcessing any new ZEP Nodelists..");
  console::SetColor(console::kLightGreen);

  const Paths& paths = context.paths();
  const std::string backup = paths.InProgram(files::kNodelistBackup);
  if (fs::IsFile(backup)) unit.Delete(backup);

  // The newest source newer than the directory; without a directory every source is newer.
  std::optional<fs::FoundFile> directory = unit.Stat(paths.NodeDirectory());
  int64_t reference = directory ? StampOf(*directory) : -1;
  std::optional<std::string> chosen;
  for (const fs::FoundFile& source : fs::Find(paths.InProgram(files::kNodelistSourcePattern))) {
    if (IsKeptCopy(source.name) || StampOf(source) <= reference) continue;
    if (!unit.Stat(paths.InProgram(source.name))) continue;  // goes with the unit
    chosen = source.name;
    reference = StampOf(source);
  }
  if (!chosen) {
    console::Write("\r\nNo new nodelist to process.\r\n");
    return;
  }

  std::optional<File> source = File::Open(paths.InProgram(*chosen), File::Mode::kRead);
  if (!source) FailOnConsole(Format("Unable to open the file %s.\n\n", chosen->c_str()));
  if (!unit.TryCopy(paths.InProgram(files::kNodelistKeptCopy), paths.InProgram(*chosen))) {
    FailOnConsole("Unable to create ZEPNodes.dat.\n\n");
  }

  // The league's size is known before the directory is touched: a missing "network.ctl" ends
  // the run with the old directory intact.
  const int16_t maxBbs = context.Network().maxBbs;

  std::optional<std::string> built;
  {
    TextReader reader(*source);
    built = BuildNodeDirectory(reader, maxBbs);
  }
  source->Close();
  if (!built) {
    throw Fatal{10,
                {"\n\nERROR: The nodelist ", *chosen, " would make a node directory of more than ",
                 std::to_string(ZEPNodeStruct::kMaxRecords),
                 " records (its BBS numbers run too high or go back down).\n",
                 "ZEPNodes.dat is kept as it was. Fix ", *chosen, ".\n\n"},
                Stream::kOut,
                false,
                false};
  }
  if (!unit.TryReplace(paths.NodeDirectory(), *built)) {
    FailOnConsole("Unable to create ZEPNodes.dat.\n\n");
  }
  console::Write("\r\nNodelist Compile Complete.");

  DeleteOldSources(paths, unit);
}

}  // namespace zep
