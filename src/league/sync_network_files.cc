#include "league/sync_network_files.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

#include "formats/control_records.h"
#include "formats/league_files.h"
#include "formats/league_limits.h"
#include "formats/node_directory.h"
#include "league/compile_nodelist.h"
#include "league/quarantine.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "store/database.h"
#include "transport/archive_listing.h"
#include "transport/outside_programs.h"
#include "unit/unit.h"

namespace zep {
namespace {

// A control file that is there but cannot be opened or read ends the run abnormally.
[[noreturn]] void ControlFileUnopenable(const std::string& shownName) {
  DieAbnormally({"\n\nERROR: File Error in NetworkFileCreationDate().\n\n",
                 "Unable to open the file ", shownName, ".\n\n"});
}

// The characters after the dot of a name ("047" of zepnl007.047).
std::string Extension(const std::string& name) {
  const size_t dot = name.find('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// The most a control-file copy is read of: a control record and far more.
constexpr int64_t kMaxControlCopyBytes = 65536;

// The whole of an open file, or nothing when it could not be read whole.
std::optional<std::string> ReadWhole(File& file) {
  std::string bytes;
  file.ReadAllInto(bytes);
  if (file.Failed()) return std::nullopt;
  return bytes;
}

// Takes the control-file copy when this BBS has no control file, or when the copy is of the same
// league generation and holds what network.ctl holds (limits change only with a new stamp); a
// copy of the same stamp that differs goes to the quarantine. The copy is read once and
// installed from the same open file. The record it leaves, when it is taken.
std::optional<NetworkStruct> TakeControlCopy(RunContext& context, Unit& unit, bool haveNetwork,
                                             const std::string& control) {
  const Paths& paths = context.paths();
  const std::string source = paths.InInbound(control);
  if (!fs::IsPresent(source)) return std::nullopt;
  File::Refusal refusal = File::Refusal::kNone;
  std::optional<File> file = OpenReceivedFile(paths, control, refusal);
  if (!file) {
    if (refusal == File::Refusal::kUnreadable) ControlFileUnopenable(control);
    return std::nullopt;
  }
  if (file->Size() > kMaxControlCopyBytes) {
    Quarantine(
        paths, control,
        Format("it holds %lld bytes, and a control file holds %d",
               static_cast<long long>(file->Size()), static_cast<int>(NetworkStruct::kSize)));
    return std::nullopt;
  }
  const std::optional<std::string> bytes = ReadWhole(*file);
  if (!bytes) ControlFileUnopenable(control);
  const NetworkStruct copy = ControlRecordOf(*bytes, control);
  // A copy whose limits no league has is refused before it replaces anything; it stays where it
  // is.
  CheckLeagueLimits(copy.maxBbs, copy.maxBoothsPerBbs, "in '" + control + "'",
                    "Ask your HUB for a new copy; this one stays in the inbound directory.");
  if (haveNetwork) {
    if (copy.creationDate != context.Network().creationDate) return std::nullopt;
    std::optional<File> own = File::Open(paths.NetworkControl(), File::Mode::kRead);
    const std::optional<std::string> ownBytes = own ? ReadWhole(*own) : std::nullopt;
    if (!ownBytes || *ownBytes != *bytes) {
      Quarantine(paths, control,
                 std::string("it carries this BBS's league stamp but differs from ") +
                     files::kNetworkControl + "; a league's limits change only with a new stamp");
      return std::nullopt;
    }
  }
  unit.CopyOf(paths.NetworkControl(), *file);
  unit.Delete(source);
  return copy;
}

// Every nodelist copy that names a day, reads as a nodelist and lists this BBS's address becomes
// the nodelist source "zepnlist." + its extension; any other goes to the quarantine. The number
// taken.
int TakeNodelistCopies(RunContext& context, Unit& unit, const std::string& pattern,
                       int16_t maxBbs) {
  const Paths& paths = context.paths();
  int taken = 0;
  for (const fs::FoundFile& found : fs::Find(paths.InInbound(pattern))) {
    File::Refusal refusal = File::Refusal::kNone;
    std::optional<File> file = OpenReceivedFile(paths, found.name, refusal);
    if (!file) {
      if (refusal == File::Refusal::kUnreadable) {
        console::WriteWarning("\r\n" + found.name + " cannot be read; it stays.\r\n");
      }
      continue;
    }
    if (const std::optional<std::string> reason =
            NodelistCopyRefusal(found.name, *file, maxBbs, context.Settings().address)) {
      Quarantine(paths, found.name, *reason);
      continue;
    }
    unit.CopyOf(paths.InProgram("zepnlist." + Extension(found.name)), *file);
    unit.Delete(paths.InInbound(found.name));
    ++taken;
  }
  return taken;
}

// "bbs00012.dat" in any case gives 12; any other name nothing.
std::optional<int> BoothDatabaseNumber(const std::string& name) {
  if (name.size() != 12 || !fs::WildcardMatch(files::kBoothDatabasePattern, name)) {
    return std::nullopt;
  }
  int number = 0;
  for (size_t i = 3; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

// A BBS number above the league's count may have booths when the node directory lists it.
bool IsListedBbs(RunContext& context, int bbs) {
  if (bbs < 1 || bbs > 32767 || !fs::IsFile(context.paths().NodeDirectory())) return false;
  return context.ListedNode(static_cast<int16_t>(bbs)).has_value();
}

// The same names (without regard to case) of the same sizes, in any order.
bool SameMembers(std::vector<ArchiveMember> listed, std::vector<ArchiveMember> unpacked) {
  const auto key = [](const ArchiveMember& member) {
    std::string name = member.name;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::make_pair(name, member.size);
  };
  const auto before = [&](const ArchiveMember& a, const ArchiveMember& b) {
    return key(a) < key(b);
  };
  std::sort(listed.begin(), listed.end(), before);
  std::sort(unpacked.begin(), unpacked.end(), before);
  return std::equal(
      listed.begin(), listed.end(), unpacked.begin(), unpacked.end(),
      [&](const ArchiveMember& a, const ArchiveMember& b) { return key(a) == key(b); });
}

enum class ArchiveOutcome { kTaken, kRefused, kWaits };

// Replaces the booth databases with the archive's, when its listing shows only booth databases
// of this league and it unpacks whole into a directory of the unit's own below "data" showing
// the same; only those are moved into place (mode 0644), so nothing it holds can replace the
// journal or lead out of "data" (links and names with backslashes are left unused); the directory
// goes with all it holds when the unit ends. The user file goes with the old booth databases:
// its vote slots point at booth records by position and would name the wrong booths.
ArchiveOutcome UnpackBoothArchive(RunContext& context, Unit& unit, const std::string& archive,
                                  const NetworkStruct& limits) {
  const Paths& paths = context.paths();
  const std::string source = paths.InInbound(archive);
  File::Refusal refusal = File::Refusal::kNone;
  std::optional<File> file = OpenReceivedFile(paths, archive, refusal);
  if (!file)
    return refusal == File::Refusal::kUnreadable ? ArchiveOutcome::kWaits
                                                 : ArchiveOutcome::kRefused;
  const BoothArchiveLimits bounds = BoothArchiveLimitsOf(limits);
  if (file->Size() > kMaxBoothArchiveBytes) {
    Quarantine(paths, archive,
               Format("it holds %lld bytes, more than the booths of this league can fill",
                      static_cast<long long>(file->Size())));
    return ArchiveOutcome::kRefused;
  }
  const std::string staging = unit.MakeAsideDirectory(paths.data);
  const std::string staged = files::Join(staging, archive);
  // Without a whole copy of the archive nothing is taken; it waits for the next run.
  if (!file->CopyInto(staged)) return ArchiveOutcome::kWaits;
  const bool arj = context.Settings().UsesArj();
  std::optional<File> copy = File::Open(staged, File::Mode::kRead);
  if (!copy) return ArchiveOutcome::kWaits;
  const std::optional<std::vector<ArchiveMember>> members = ListArchive(
      arj, [&](int64_t at, uint8_t* into, size_t n) { return copy->ReadAt(at, into, n); },
      copy->Size(), kMaxBoothArchiveMembers);
  copy.reset();
  const auto listed = [&](int bbs) { return IsListedBbs(context, bbs); };
  std::optional<std::string> reason =
      members ? BoothArchiveRefusal(*members, bounds, listed)
              : std::optional<std::string>(std::string("it cannot be read as an ") +
                                           (arj ? "ARJ" : "ZIP") + " archive");
  if (!reason && !ExtractBoothArchive(context.Settings(), staged, staging)) {
    reason = "it could not be unpacked whole";
  }
  fs::Delete(staged);
  fs::RemoveLinksAndUnreachableNames(staging);
  std::vector<ArchiveMember> unpacked;
  const std::vector<fs::FoundFile> found = fs::Find(files::Join(staging, "*.*"));
  for (const fs::FoundFile& booth : found) {
    unpacked.push_back({booth.name, static_cast<uint64_t>(booth.size), true});
  }
  // The archiver's work is judged as the listing was, and must be what was listed.
  if (!reason) reason = BoothArchiveRefusal(unpacked, bounds, listed);
  if (!reason && !SameMembers(*members, unpacked)) {
    reason = "what it unpacked differs from what it lists";
  }
  if (reason) {
    Quarantine(paths, archive, *reason);
    return ArchiveOutcome::kRefused;
  }
  unit.Delete(source);
  for (const fs::FoundFile& booth : found) {
    const std::string path = files::Join(staging, booth.name);
    (void)fs::SetPermissions(path, 0644);
    unit.Install(paths.InData(booth.name), path);
  }
  for (const fs::FoundFile& booth : fs::Find(paths.InData(files::kBoothDatabasePattern))) {
    const std::string path = paths.InData(booth.name);
    if (!unit.Writes(path)) unit.Delete(path);
  }
  unit.Delete(paths.UserFile());
  return ArchiveOutcome::kTaken;
}

// Takes one booth archive, in the order ArchiveOrder gives: an archive refused goes to the
// quarantine and the next is tried; once one is taken, the rest are deleted unseen.
// True when one was taken.
bool TakeBoothArchive(RunContext& context, Unit& unit, const std::string& pattern,
                      const std::optional<NetworkStruct>& limits) {
  const Paths& paths = context.paths();
  const std::vector<fs::FoundFile> archives = ArchiveOrder(fs::Find(paths.InInbound(pattern)));
  if (archives.empty() || !fs::IsDirectory(paths.data)) return false;
  if (!limits) {
    console::WriteWarning("\r\nThe booth archive " + archives.front().name +
                          " waits for the league's control file to be checked against.\r\n");
    return false;
  }
  for (size_t i = 0; i < archives.size(); ++i) {
    const ArchiveOutcome outcome = UnpackBoothArchive(context, unit, archives[i].name, *limits);
    if (outcome == ArchiveOutcome::kRefused) continue;
    if (outcome == ArchiveOutcome::kWaits) {
      console::WriteWarning("\r\nThe booth archive " + paths.InInbound(archives[i].name) +
                            " could not be copied whole; it stays for the next run and the "
                            "booths are as they were.\r\n");
      return false;
    }
    for (size_t j = i + 1; j < archives.size(); ++j) {
      unit.Delete(paths.InInbound(archives[j].name));
    }
    return true;
  }
  return false;
}

// The hub makes the league's control file, nodelist and booths itself: a copy of one reaching
// it came from another BBS, which must not change them.
void RefuseHubCopies(RunContext& context, const std::string& tag) {
  const Paths& paths = context.paths();
  const std::string control = files::ControlCopy(tag);
  if (fs::IsPresent(paths.InInbound(control))) {
    Quarantine(paths, control, "this BBS is the hub, which makes its own control file");
  }
  for (const fs::FoundFile& found : fs::Find(paths.InInbound(files::NodelistCopyPattern(tag)))) {
    Quarantine(paths, found.name, "this BBS is the hub, which keeps the league's nodelist");
  }
  for (const fs::FoundFile& found : fs::Find(paths.InInbound(files::BoothArchivePattern(tag)))) {
    Quarantine(paths, found.name, "this BBS is the hub, which sends the league's booths");
  }
}

[[noreturn]] void ShortControlFile(const std::string& shownName, bool atEnd) {
  std::vector<std::string> pieces = {"\nERROR: File Error in NetworkFileCreationDate() from file ",
                                     shownName, ".\n"};
  if (atEnd) pieces.push_back("\n(Program attempted to read past the End Of File)\n");
  Die(10, std::move(pieces));
}

}  // namespace

NetworkStruct ControlRecordOf(const std::string& bytes, const std::string& shownName) {
  if (bytes.size() < NetworkStruct::kSize) ShortControlFile(shownName, true);
  NetworkStruct::Bytes record;
  std::copy_n(bytes.begin(), record.size(), record.begin());
  return NetworkStruct::Decode(record);
}

BoothArchiveLimits BoothArchiveLimitsOf(const NetworkStruct& network) {
  return {network.maxBbs, network.maxBoothsPerBbs};
}

std::optional<std::string> BoothArchiveRefusal(const std::vector<ArchiveMember>& members,
                                               const BoothArchiveLimits& limits,
                                               const std::function<bool(int bbs)>& listed) {
  const uint64_t most = static_cast<uint64_t>(std::max<int16_t>(limits.maxBoothsPerBbs, 0));
  for (const ArchiveMember& member : members) {
    const std::string shown = Printable(member.name);
    const std::optional<int> bbs = BoothDatabaseNumber(member.name);
    if (!member.isFile || !bbs) {
      return "it holds " + shown + ", which is not a booth database bbsNNNNN.dat";
    }
    if ((*bbs < 1 || *bbs > limits.maxBbs) && !listed(*bbs)) {
      return Format("it holds %s, but the league numbers its BBSes from 1 to %d", shown.c_str(),
                    limits.maxBbs);
    }
    if (member.size % BoothRecord::kSize != 0 || member.size / BoothRecord::kSize > most) {
      return Format(
          "it holds %s of %llu bytes, not a whole number of booth records of %d bytes "
          "up to %d of them",
          shown.c_str(), static_cast<unsigned long long>(member.size),
          static_cast<int>(BoothRecord::kSize), limits.maxBoothsPerBbs);
    }
  }
  return std::nullopt;
}

std::optional<std::string> NodelistCopyRefusal(const std::string& name, File& file, int16_t maxBbs,
                                               const std::string& address) {
  const std::string extension = Extension(name);
  if (extension.empty() || extension.size() > 3 ||
      !std::all_of(extension.begin(), extension.end(),
                   [](char c) { return c >= '0' && c <= '9'; })) {
    return "its extension is not a day of the year";
  }
  if (file.Size() > kMaxNodelistBytes) {
    return Format("it holds %lld bytes, more than the %lld a nodelist may hold",
                  static_cast<long long>(file.Size()), static_cast<long long>(kMaxNodelistBytes));
  }
  file.Seek(0);
  std::optional<std::string> directory;
  {
    TextReader reader(file);
    directory = BuildNodeDirectory(reader, maxBbs);
  }
  if (!directory || file.Failed()) return std::string("it cannot be read as a nodelist");
  if (FindNodeByAddress(*directory, address)) return std::nullopt;
  return "it does not list this BBS's address " + address;
}

std::vector<fs::FoundFile> ArchiveOrder(std::vector<fs::FoundFile> found) {
  // The one taken is dated earliest, the first found of those; the rest follow in that order.
  std::stable_sort(found.begin(), found.end(),
                   [](const fs::FoundFile& a, const fs::FoundFile& b) { return a.date < b.date; });
  return found;
}

void SyncNetworkFiles(RunContext& context) {
  const std::string tag = context.Tag();
  if (fs::IsPresent(context.paths().HubMarker())) {
    RefuseHubCopies(context, tag);
    return;
  }
  const bool haveNetwork = context.HasNetwork();
  std::optional<NetworkStruct> limits;
  if (haveNetwork) limits = context.Network();

  // One unit: the control file, the nodelist sources, the booth databases and the user file
  // change together with the removal of the inbound files they came from.
  Unit unit(context.paths().program, Unit::kDoorFiles);
  const std::optional<NetworkStruct> taken =
      TakeControlCopy(context, unit, haveNetwork, files::ControlCopy(tag));
  if (taken) limits = taken;
  RunCounts done;
  done.filesTaken = taken ? 1 : 0;
  done.filesTaken += TakeNodelistCopies(context, unit, files::NodelistCopyPattern(tag),
                                        limits ? limits->maxBbs : 0);
  if (TakeBoothArchive(context, unit, files::BoothArchivePattern(tag), limits)) ++done.filesTaken;
  context.Commit(unit, done);
}

int32_t NetworkFileCreationDate(const std::string& path, const std::string& shownName) {
  const ControlRecordRead read = ReadControlRecord(path);
  if (read.state == ControlRecordRead::State::kMissing ||
      read.state == ControlRecordRead::State::kUnreadable) {
    ControlFileUnopenable(shownName);
  }
  if (read.state == ControlRecordRead::State::kShort) ShortControlFile(shownName, read.atEnd);
  return read.network.creationDate;
}

}  // namespace zep
