/*
 * Reads, checks and keeps what one run needs from this BBS's files, each on first use. The
 * settings come first: every path is built from them, so reaching any other file parses "bbs.cfg"
 * before it. The control record and the node directory are kept with the version they were read
 * at, and a changed version makes the next use take them again, from the unit that is changing
 * them or else from disk. The routing list is read once and has no such check. Errors leave
 * through Die as a Fatal, and the members are filled so that a failed read is not taken for a good
 * one later.
 */
#include "config/run_context.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <optional>

#include "config/archivers.h"
#include "formats/codec.h"
#include "formats/league_files.h"
#include "formats/league_limits.h"
#include "formats/value_lines.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/file_system.h"
#include "platform/format.h"

namespace zep {

namespace {

// A node record that could not be read whole.
[[noreturn]] void DieNodeRead() {
  // Shared by a read that failed (LoadNodeDirectory) and a number without a slot (Node), so both
  // end with the same message and exit code.
  Die(10, {"\n\nERROR: File error occured in ibbsInfo::ReadZEPNodesRecord() while\n", "reading ",
           std::string(files::kNodeDirectory), ".\n\n"});
}

// Ends the run when any of the directories is missing, naming every one at once and what to
// mend: bbs.cfg (with each host path), or the drive mapping where the fault is the variable.
void CheckDirectories(const std::vector<const std::string*>& dirs, const std::string& file) {
  // Gathered apart because they are printed in groups: all the missing directories, then the
  // advice on the settings file with its host paths, then the advice on drive variables.
  std::string missing, fixes, hostPaths;
  bool fixFile = false;
  for (const std::string* dir : dirs) {
    if (fs::IsDirectory(*dir)) continue;
    missing += "ERROR: '" + *dir + "' does not exist.\n";
    // Without a drive mapping there is nothing to advise, and the directory is only named as
    // missing.
    const std::optional<fs::DriveMapping> drive = fs::MappingOf(*dir);
    if (!drive) continue;
    std::string fix;
    // The variable gives no root: with drive D unmapped, "D:\ZEP" leads to the advice to set
    // ZEPMAINT_DRIVE_D.
    if (drive->root.empty()) {
      fix = Format("Drive %c is not mapped: set %s to its host directory, or fix error in %s.\n",
                   drive->letter, drive->variable.c_str(), file.c_str());
    } else if (!drive->rootIsDirectory) {
      fix = Format("%s=%s names no directory: set it to the host directory of drive %c.\n",
                   drive->variable.c_str(), drive->root.c_str(), drive->letter);
    } else {
      // The drive itself is good, so the fault is in the path the settings give. The fix text
      // stays empty here; the advice is put together after the loop.
      fixFile = true;
      const std::string mapping = drive->fromVariable
                                      ? drive->variable + "=" + drive->root
                                      : drive->variable + " is not set: drive C is the host root";
      hostPaths += Format("'%s' is %s on this host (%s).\n", dir->c_str(),
                          fs::HostPath(*dir).value_or("").c_str(), mapping.c_str());
    }
    // Several directories on one bad drive produce the same advice, which is added once. An empty
    // fix is found in any string, so it adds nothing.
    if (fixes.find(fix) == std::string::npos) fixes += fix;
  }
  if (missing.empty()) return;
  if (fixFile) fixes = "Fix error in " + file + ".\n" + hostPaths + fixes;
  Die(1, {"\n\n", missing, fixes, "\n"});
}

}  // namespace

// These functions only join names to the directories held here, so they give full paths only once
// RunContext::Settings has filled those in; RunContext::paths sees to that.
std::string Paths::InProgram(std::string_view name) const {
  return files::Join(program, name);
}
std::string Paths::InData(std::string_view name) const {
  return files::Join(data, name);
}
std::string Paths::InOutbound(std::string_view name) const {
  return files::Join(outbound, name);
}
std::string Paths::InInbound(std::string_view name) const {
  return files::Join(inbound, name);
}
std::string Paths::NetworkControl() const {
  return InProgram(files::kNetworkControl);
}
std::string Paths::Routes() const {
  return InProgram(files::kRoutes);
}
std::string Paths::NodeDirectory() const {
  return InProgram(files::kNodeDirectory);
}
std::string Paths::HubMarker() const {
  return InProgram(files::kHubMarker);
}
std::string Paths::Quarantine() const {
  return InProgram(files::kQuarantineDir);
}
std::string Paths::Journal() const {
  return InData(files::kJournal);
}
std::string Paths::TakenJournal() const {
  return InData(files::kTakenJournal);
}
std::string Paths::UserFile() const {
  return InData(files::kUserFile);
}

// Nothing is opened here, so a missing "bbs.cfg" is reported by the first routine that needs it.
RunContext::RunContext(std::string settingsPath) : settingsPath_(std::move(settingsPath)) {}

// The values have no names in the file and are known by their order alone, so the order of the
// ReadValueLine calls is the file's format. Each value is checked as it is read, which makes the
// first bad one in the file the one reported. The missing archive directory is the exception: it
// is reported before the league number is read.
const BBSStruct& RunContext::Settings() {
  if (settings_) return *settings_;
  const std::string bbsFileName = files::kSettings;
  std::optional<File> file = File::Open(settingsPath_, File::Mode::kRead);
  BBSStruct bbs;
  if (!file) {
    Die(10, {"\n\nERROR: File Error in ibbsInfo::ReadBBSRecord().\n\n", "Unable to open the file ",
             bbsFileName, ".\n\n", "Is ", bbsFileName,
             " in the directory you started the program?\n\n"});
  }
  ReadValueLine(bbs.freeText1, BBSStruct::kFreeText1Size, *file);
  ReadValueLine(bbs.freeText2, BBSStruct::kFreeText2Size, *file);
  ReadValueLine(bbs.address, BBSStruct::kAddressSize, *file);

  struct DirectoryValue {
    std::string* value;
    const char* label;
  };
  const DirectoryValue directories[] = {{&bbs.programDir, "program directory"},
                                        {&bbs.inboundDir, "inbound directory"},
                                        {&bbs.netmailDir, "netmail directory"},
                                        {&bbs.archiveDir, "archive directory"}};
  for (const DirectoryValue& dir : directories) {
    std::string& value = *dir.value;
    ReadValueLine(value, BBSStruct::kDirSize, *file);
    // A file that ends too early also stops here, since its value is empty. Past this check the
    // value has at least two characters, which back() and value[0] below rely on.
    if (value.size() < 2 || value[1] != ':') {
      Die(1, {std::string("\n\nERROR: No drive letter included for '") + dir.label + "' in file ",
              bbsFileName, ".\n\n",
              "  Correct Example:  C:\\bbs\\zep   <-- Drive C included.\nIncorrect Example:  "
              "\\bbs\\zep     <-- Drive not included.\n\n"});
    }
    // One trailing backslash is dropped and only the drive letter is raised, so "c:\in\" becomes
    // "C:\in".
    if (value.back() == '\\') value.pop_back();
    value[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
  }

  ReadValueLine(bbs.archiver, BBSStruct::kArchiverSize, *file);
  if (!bbs.archiver.empty()) {
    bbs.archiver[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(bbs.archiver[0])));
  }
  // Only the first letter decides: "zipper", cut to "Zipp", is taken as ZIP, while "pkzip" is
  // refused.
  if (bbs.archiver.empty() || (bbs.archiver[0] != 'A' && bbs.archiver[0] != 'Z')) {
    Die(1, {"\n\nERROR: Invalid choice of '", bbs.archiver, "' for 'archive utility' in file ",
            bbsFileName, ".\n\n", "  Correct Values:  ARJ and ZIP\n\n"});
  }

  // A missing archive directory ends the run before the archivers are looked for; the message
  // names every other directory missing too.
  const std::vector<const std::string*> directoryValues = {&bbs.programDir, &bbs.inboundDir,
                                                           &bbs.netmailDir, &bbs.archiveDir};
  if (!fs::IsDirectory(bbs.archiveDir)) CheckDirectories(directoryValues, bbsFileName);
  // The archivers this BBS's choice needs, each looked for once; every missing one says why.
  const std::vector<Archiver> needed =
      bbs.UsesArj() ? std::vector<Archiver>{Archiver::kArj}
                    : std::vector<Archiver>{Archiver::kPkzip, Archiver::kPkunzip};
  std::string causes;
  // All the archivers are tried before the run ends, so that one message explains both PKZIP and
  // PKUNZIP when neither is there.
  for (Archiver archiver : needed) {
    if (!FindArchiver(bbs.archiveDir, archiver)) {
      causes += WhyArchiverMissing(bbs.archiveDir, archiver);
    }
  }
  if (!causes.empty()) {
    const char* which = bbs.UsesArj() ? "ARJ.exe" : "PKZIP.exe or PKUNZIP.exe";
    Die(1, {std::string("\n\nERROR: ") + which + " is not in the directory '", bbs.archiveDir,
            "'.\n", causes, "\n",
            "  HINT: Is that directory correct? Is that program in that directory?\n\n"});
  }

  ReadValueLine(bbs.leagueNumber, BBSStruct::kLeagueNumberSize, *file);
  // The cut comes before the range check: "1000" becomes "100" and is accepted as league 100.
  if (bbs.leagueNumber.size() > 3) bbs.leagueNumber.resize(3);
  // A text without digits gives 0, so "abc" and an empty value fail the lower bound.
  int league = IntegerValue(bbs.leagueNumber);
  if (league < 1 || league > 999) {
    Die(1, {"\n\nERROR: Invalid 'League Number' of '", bbs.leagueNumber,
            "' specified in 'bbs.cfg'.\n\n", "       Correct Values range from 1 to 999.\n\n"});
  }
  ReadValueLine(bbs.freeText3, BBSStruct::kFreeText3Size, *file);
  // Only a failing read counts here; a file that simply ends leaves the last values empty.
  if (file->Failed()) {
    std::vector<std::string> pieces = {
        "\nERROR: File Error in ibbsInfo::ReadBBSRecord() from file ", bbsFileName, ".\n"};
    if (file->AtEnd()) pieces.push_back("\n(Program attempted to read past the End Of File)\n");
    Die(10, std::move(pieces));
  }
  file->Close();

  // The archive directory is known to exist by now; this finds the other missing ones, after every
  // value in the file has been checked.
  CheckDirectories(directoryValues, bbsFileName);
  // The data and outbound directories are derived from the program directory and are not among
  // those checked above.
  paths_.program = bbs.programDir;
  paths_.data = files::Join(bbs.programDir, files::kDataDir);
  paths_.outbound = files::Join(bbs.programDir, files::kOutboundDir);
  paths_.inbound = bbs.inboundDir;
  paths_.netmail = bbs.netmailDir;
  paths_.archive = bbs.archiveDir;
  // Comes last for two reasons: directoryValues points into bbs, which the move empties, and a
  // Fatal thrown earlier leaves settings_ unset, so that the next call parses the file again.
  settings_ = std::move(bbs);
  return *settings_;
}

const Paths& RunContext::paths() {
  // Called for its effect: until the settings are parsed the paths are empty strings.
  Settings();
  return paths_;
}

std::string RunContext::Tag() {
  return files::LeagueTag(Settings().leagueNumber);
}

int16_t RunContext::LeagueNumber() {
  // Settings has limited the number to 1 to 999, so the cast loses nothing.
  return static_cast<int16_t>(IntegerValue(Settings().leagueNumber));
}

namespace {

// A control record as a unit leaves the file: nothing for a file it deletes.
ControlRecordRead ControlRecordOf(const std::optional<std::string>& bytes) {
  ControlRecordRead result;
  if (!bytes) return result;
  NetworkStruct::Bytes record{};
  // A longer content is accepted and only its first bytes are decoded; a shorter one is marked
  // kShort, which Network turns into its end-of-file message.
  if (bytes->size() < record.size()) {
    result.state = ControlRecordRead::State::kShort;
    result.atEnd = true;
    return result;
  }
  std::copy_n(bytes->begin(), record.size(), record.begin());
  result.state = ControlRecordRead::State::kRead;
  result.network = NetworkStruct::Decode(record);
  return result;
}

}  // namespace

void RunContext::LoadNetwork() {
  const std::string path = paths().NetworkControl();
  const uint64_t version = Unit::Version(path);
  // The record is kept whatever its state, a missing file included, so a file that is not there is
  // not looked for again until the version changes.
  if (network_ && networkVersion_ == version) return;
  networkVersion_ = version;
  // The unit's content is not on disk before it commits, so it has to be asked for it; any other
  // time the file is read.
  if (Unit* unit = Unit::Changing(path)) {
    network_ = ControlRecordOf(unit->Read(path));
  } else {
    network_ = ReadControlRecord(path);
  }
}

bool RunContext::HasNetwork() {
  // Loads without judging the content: a record that is too short or has impossible limits still
  // means that this BBS has a league, and only Network refuses it.
  LoadNetwork();
  // Not a BBS without a league: the file is there, and reading it ends the run with its error.
  if (network_->state == ControlRecordRead::State::kUnreadable) Network();
  return network_->state != ControlRecordRead::State::kMissing;
}

// Sorts the failures by state: a missing or unreadable file ends the run abnormally, a short one
// with exit code 10. Only a record read whole reaches the limits.
const NetworkStruct& RunContext::Network() {
  LoadNetwork();
  const std::string networkFileName = files::kNetworkControl;
  if (network_->state == ControlRecordRead::State::kMissing ||
      network_->state == ControlRecordRead::State::kUnreadable) {
    DieAbnormally({"\n\nERROR: File Error in ibbsInfo::ReadNetworkRecord().\n\n",
                   "Unable to open the file ", networkFileName, ".\n\n"});
  }
  if (network_->state == ControlRecordRead::State::kShort) {
    std::vector<std::string> pieces = {
        "\nERROR: File Error in ibbsInfo::ReadNetworkRecord() from file ", networkFileName, ".\n"};
    if (network_->atEnd) pieces.push_back("\n(Program attempted to read past the End Of File)\n");
    Die(10, std::move(pieces));
  }
  // RESET writes no other limits; with them every count over BBSes, booths and slots stays
  // within its 16 bits.
  const NetworkStruct& read = network_->network;
  // Checked on every call, not just after a read, so a record refused once is refused again. 200
  // BBSes of 160 booths make 32000 and pass; 200 of 161 make 32200 and do not.
  CheckLeagueLimits(
      read.maxBbs, read.maxBoothsPerBbs, "in '" + networkFileName + "'",
      "Delete it, then take your HUB's copy again with SYNC (on the HUB: run RESET).");
  return read;
}

const std::vector<int16_t>& RunContext::Routes() {
  if (routes_) return *routes_;
  std::optional<File> file = File::Open(paths().Routes(), File::Mode::kRead);
  if (!file) {
    Die(10, {"\n\nERROR: File Error in ibbsInfo::ReadRoutingRecord().\n\n",
             "Unable to open the file ", std::string(files::kRoutes), ".\n\n"});
  }
  std::vector<int16_t> routes;
  std::string value;
  TextReader reader(*file);
  for (;;) {
    ReadValueLine(value, 17, reader);
    // Blank lines and lines with only a comment are skipped by ReadValueLine, so an empty value
    // means that the list has ended.
    if (value.empty()) break;
    // An entry without digits is kept as 0 and not dropped: "abc" gives a list holding one 0.
    routes.push_back(static_cast<int16_t>(IntegerValue(value)));
  }
  // A list that could not be read to its end is not a shorter list.
  if (file->Failed()) {
    Die(10, {"\n\nERROR: File Error in ibbsInfo::ReadRoutingRecord().\n\n",
             "Unable to read the file ", std::string(files::kRoutes), ".\n\n"});
  }
  routes_ = std::move(routes);
  return *routes_;
}

// Must run before nodeDirectory_ or thisNodeId_ is used. Both are cleared together, because in a
// new directory this BBS's address may stand in another slot.
void RunContext::ForgetChangedNodeDirectory() {
  const std::string path = paths().NodeDirectory();
  const uint64_t version = Unit::Version(path);
  if (version == nodeDirectoryVersion_) return;
  nodeDirectoryVersion_ = version;
  nodeDirectory_.reset();
  nodeDirectoryMissing_ = false;
  thisNodeId_ = 0;
  // Reading nothing from the unit means that it deletes the file. The flag records this, since the
  // old file is still on disk until the commit and would otherwise be opened.
  if (Unit* unit = Unit::Changing(path)) {
    nodeDirectory_ = unit->Read(path);
    nodeDirectoryMissing_ = !nodeDirectory_;
  }
}

void RunContext::LoadNodeDirectory(bool forLookup) {
  ForgetChangedNodeDirectory();
  if (nodeDirectory_) return;
  std::optional<File> file;
  // With the flag set no file is opened, and a directory about to be deleted gives the same error
  // as one that is absent.
  if (!nodeDirectoryMissing_) file = File::Open(paths().NodeDirectory(), File::Mode::kRead);
  if (!file) {
    std::vector<std::string> pieces = {
        "\n\nERROR: File Error in ibbsInfo::ReadZEPNodesRecord().\n\n", "Unable to open the file ",
        std::string(files::kNodeDirectory), ".\n\n"};
    if (forLookup) {
      pieces.push_back("* Make sure you have compiled a nodelist with 'ZEPMaint.exe COMPILE'\n\n");
    }
    Die(10, std::move(pieces));
  }
  nodeDirectory_ = file->ReadAll();
  // A directory that could not be read whole is not a shorter one.
  if (file->Failed()) {
    // The part that was read must go before the Fatal is thrown, or a later call would find
    // nodeDirectory_ set and use it as whole.
    nodeDirectory_.reset();
    DieNodeRead();
  }
}

int16_t RunContext::FindNodeByAddress(const std::string& address) {
  LoadNodeDirectory(false);
  // The qualifier is needed: inside the class the plain name finds this member, not the function
  // that searches the directory's bytes.
  if (std::optional<int16_t> id = zep::FindNodeByAddress(*nodeDirectory_, address)) return *id;
  Die(1, {"\nERROR: Unable to match address ", address, " from ", std::string(files::kSettings),
          " with any\n", "address in ", std::string(files::kNodeDirectory), ".\n\n",
          "Check both files to make sure your BBS has the proper address.\n\n"});
}

// 0 stands for "not looked up yet". The version is checked first, since a change resets the number
// and forces a new search.
int16_t RunContext::ThisNodeId() {
  ForgetChangedNodeDirectory();
  if (thisNodeId_ == 0) thisNodeId_ = FindNodeByAddress(Settings().address);
  return thisNodeId_;
}

std::optional<ZEPNodeStruct> RunContext::Node(int16_t bbsId) {
  std::optional<ZEPNodeStruct> record = ListedNode(bbsId);
  // ListedNode gives nothing both for an empty slot and for a number outside the directory; this
  // tells them apart. In a directory of 8 slots an unused 5 returns nothing, while 9 ends the run.
  // ListedNode has loaded the directory, so it can be dereferenced here.
  if (!record && !HasNodeSlot(*nodeDirectory_, bbsId)) {
    DieNodeRead();
  }
  return record;
}

std::optional<ZEPNodeStruct> RunContext::ListedNode(int16_t bbsId) {
  // The directory is taken only when it lists this BBS.
  ThisNodeId();
  LoadNodeDirectory(true);
  return NodeRecord(*nodeDirectory_, bbsId);
}

void RunContext::Commit(Unit& unit, const RunCounts& done) {
  try {
    unit.Commit();
  } catch (const Fatal&) {
    // A failure before the commit point adds nothing, because the unit's changes did not take
    // effect. The bare throw below passes on the same Fatal, with its message and exit code.
    if (unit.Committed()) *counts_ += done;
    throw;
  }
  *counts_ += done;
}

void RunContext::Fail(const std::string& message) {
  // Only writes and sets the flag, then returns: the caller must itself skip what depended on the
  // failed step.
  console::WriteError("\n\nERROR: " + message + "\n\n");
  failed_ = true;
}

}  // namespace zep
