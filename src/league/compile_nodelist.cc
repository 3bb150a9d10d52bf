#include "league/compile_nodelist.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/records.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "store/league_files.h"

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

void AppendRecord(std::string& out, const ZEPNodeStruct& node) {
  const ZEPNodeStruct::Bytes bytes = node.Encode();
  out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void AppendEmptySlot(std::string& out, int bbsId) {
  ZEPNodeStruct slot;
  slot.bbsId = static_cast<int16_t>(bbsId);
  AppendRecord(out, slot);
}

// The node directory built from the source: one record per BBS number from 1 up, in the order
// of the source, empty slots for numbers it skips.
std::string BuildDirectory(File& source, int16_t maxBbs) {
  std::string out;
  out.reserve(static_cast<size_t>(maxBbs > 0 ? maxBbs : 1) * ZEPNodeStruct::kSize);
  int16_t last = 0;
  std::string numberLine;
  for (;;) {
    ReadValueLine(numberLine, 17, source);
    if (numberLine.empty()) {
      for (int n = last + 1; n <= maxBbs; ++n) AppendEmptySlot(out, n);
      break;
    }
    ZEPNodeStruct node;
    node.bbsId = static_cast<int16_t>(IntegerValue(numberLine));
    for (int n = last + 1; n < node.bbsId; ++n) AppendEmptySlot(out, n);
    ReadValueLine(node.description1, ZEPNodeStruct::kDescription1Size, source);
    ReadValueLine(node.address, ZEPNodeStruct::kAddressSize, source);
    ReadValueLine(node.description2, ZEPNodeStruct::kDescription2Size, source);
    AppendRecord(out, node);
    last = node.bbsId;
  }
  return out;
}

// Replaces the directory whole, so that a failed run never leaves it half written.
void ReplaceDirectory(const Paths& paths, const std::string& records) {
  if (!ReplaceFile(paths.NodeDirectory(), records)) {
    FailOnConsole("Unable to create ZEPNodes.dat.\n\n");
  }
}

// Deletes the sources dated before the day of the new directory, except the kept copy.
void DeleteOldSources(const Paths& paths) {
  std::optional<fs::FoundFile> directory = fs::Stat(paths.NodeDirectory());
  if (!directory) return;
  for (const fs::FoundFile& source : fs::Find(paths.InProgram(files::kNodelistSourcePattern))) {
    if (!IsKeptCopy(source.name) && source.date < directory->date) {
      fs::Delete(paths.InProgram(source.name));
    }
  }
}

}  // namespace

void CompileNodelist(RunContext& context) {
  console::SetColor(console::kGreen);
  console::Write("\r\nProcessing any new ZEP Nodelists..");
  console::SetColor(console::kLightGreen);

  const Paths& paths = context.paths();
  fs::Delete(paths.InProgram(files::kNodelistBackup));

  // The newest source newer than the directory; without a directory every source is newer.
  std::optional<fs::FoundFile> directory = fs::Stat(paths.NodeDirectory());
  int64_t reference = directory ? StampOf(*directory) : -1;
  std::optional<std::string> chosen;
  for (const fs::FoundFile& source : fs::Find(paths.InProgram(files::kNodelistSourcePattern))) {
    if (IsKeptCopy(source.name) || StampOf(source) <= reference) continue;
    chosen = source.name;
    reference = StampOf(source);
  }
  if (!chosen) {
    console::Write("\r\nNo new nodelist to process.\r\n");
    return;
  }

  (void)fs::CopyFile(paths.InProgram(*chosen), paths.InProgram(files::kNodelistKeptCopy));

  std::optional<File> source = File::Open(paths.InProgram(*chosen), File::Mode::kRead);
  if (!source) FailOnConsole(Format("Unable to open the file %s.\n\n", chosen->c_str()));

  // The league's size is known before the directory is touched: a missing "network.ctl" ends
  // the run with the old directory intact.
  const int16_t maxBbs = context.Network().maxBbs;

  const std::string records = BuildDirectory(*source, maxBbs);
  source->Close();
  ReplaceDirectory(paths, records);
  context.NodeDirectoryChanged();
  console::Write("\r\nNodelist Compile Complete.");

  DeleteOldSources(paths);
}

}  // namespace zep
