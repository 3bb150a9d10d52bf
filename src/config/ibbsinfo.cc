/*
 * Loads one BBS's view of its league: its settings, the league limits, a routing target and node
 * records. ReadLeague runs the steps in the order they depend on each other: the settings supply
 * the address, and the address finds thisNodeId, which ReadZEPNodesRecord insists on. Results land
 * in the members network, bbs, route and node, and a later node lookup replaces the node of an
 * earlier one. File and settings errors end the run instead of being returned; a 0 from the
 * routing or node reader means that there is no such entry. Reading the settings also changes the
 * current drive and directory.
 */
#include "config/ibbsinfo.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <optional>

#include "config/archivers.h"
#include "platform/fatal.h"
#include "platform/file_system.h"
#include "store/codec.h"

namespace zep {

// Skips leading white space, takes one sign, then digits up to the first other character, so
// "12abc" gives 12 and a text without digits gives 0. A number that is too large becomes INT_MAX,
// or -INT_MAX after a minus sign.
int IntegerValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    // Digits stop counting once value reaches INT_MAX, so it stays below about ten times that and
    // cannot overflow a long long.
    if (value < INT_MAX) value = value * 10 + (text[i] - '0');
    ++i;
  }
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(negative ? -value : value);
}

// Pads on the left to three characters, so "7" becomes "007"; a longer text stays as it is.
std::string LeagueTag(const BBSStruct& bbs) {
  std::string tag = bbs.leagueNumber;
  while (tag.size() < 3) tag.insert(tag.begin(), '0');
  return tag;
}

// Drives count from A as 0, so "C:\ZEP" gives 2; an empty path gives -1.
int DriveOf(std::string_view dosPath) {
  if (dosPath.empty()) return -1;
  return std::toupper(static_cast<unsigned char>(dosPath[0])) - 'A';
}

// The directory change is tried only once its drive is selected; false means that either step
// failed.
bool MakeCurrent(std::string_view dosDirectory) {
  return fs::SelectDrive(DriveOf(dosDirectory)) && fs::ChangeDirectory(dosDirectory);
}

// Returns the next line that still holds something after cutting, skipping blank and comment-only
// lines. An empty destination therefore means the lines have run out. A setting cannot be left
// blank in the middle of a file: the value of the next line would move up into its place.
void IbbsInfo::ReadValueLine(std::string& destination, int16_t maxLength, File& stream) {
  std::string line;
  for (;;) {
    if (!stream.ReadTextLine(line, 131)) {
      destination.clear();
      return;
    }
    // The value is a NUL-terminated text: whatever follows a NUL byte on the line is not part
    // of it.
    line.resize(std::min(line.size(), line.find('\0')));
    // One place of maxLength is kept for a terminating NUL, so 17 allows 16 characters. With 1 or
    // less each line is cut to nothing, and the loop runs to the end of the file.
    if (maxLength < 1) maxLength = 1;
    if (line.size() > static_cast<size_t>(maxLength - 1)) line.resize(maxLength - 1);
    // Blanks are trimmed after the width and comment cuts because both can expose new ones: "1:1/1
    // ; home" first becomes "1:1/1 ", then "1:1/1".
    size_t comment = line.find(';');
    if (comment != std::string::npos) line.resize(comment);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.pop_back();
    if (!line.empty()) {
      destination = line;
      return;
    }
  }
}

namespace {

[[noreturn]] void DirectoryMissing(const std::string& dir, const std::string& file) {
  Die(1, {"\n\nERROR: '", dir, "' does not exist.\n", "Fix error in ", file, ".\n\n"});
}

}  // namespace

// The file has no keys, so the order of the reads is its format. Each directory and program is
// checked here, and on return the program directory is the current one.
void IbbsInfo::ReadBBSRecord() {
  std::optional<File> file = File::Open(bbsFileName, File::Mode::kRead);
  if (!file) {
    Die(10, {"\n\nERROR: File Error in ibbsInfo::ReadBBSRecord().\n\n", "Unable to open the file ",
             bbsFileName, ".\n\n", "Is ", bbsFileName,
             " in the directory you started the program?\n\n"});
  }
  ReadValueLine(bbs.configText1, BBSStruct::kConfigText1Size, *file);
  ReadValueLine(bbs.configText2, BBSStruct::kConfigText2Size, *file);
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
    // The size test also catches the empty value left by a file that ends too early, before
    // value[1] is looked at.
    if (value.size() < 2 || value[1] != ':') {
      Die(1, {std::string("\n\nERROR: No drive letter included for '") + dir.label + "' in file ",
              bbsFileName, ".\n\n",
              "  Correct Example:  C:\\bbs\\zep   <-- Drive C included.\nIncorrect Example:  "
              "\\bbs\\zep     <-- Drive not included.\n\n"});
    }
    // Callers append a backslash and a name, as FindArchiver does, so one at the end is dropped.
    if (value.back() == '\\') value.pop_back();
    value[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
  }

  ReadValueLine(bbs.archiver, BBSStruct::kArchiverSize, *file);
  if (!bbs.archiver.empty()) {
    bbs.archiver[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(bbs.archiver[0])));
  }
  // Only the first letter decides, in either case, so "arj" and "ZIP" both pass.
  if (bbs.archiver.empty() || (bbs.archiver[0] != 'A' && bbs.archiver[0] != 'Z')) {
    Die(1, {"\n\nERROR: Invalid choice of '", bbs.archiver, "' for 'archive utility' in file ",
            bbsFileName, ".\n\n", "  Correct Values:  ARJ and ZIP\n\n"});
  }

  // Entering the directory serves as the test that it exists. The settings file is already open,
  // so changing directory does not disturb the reads that follow.
  if (!MakeCurrent(bbs.archiveDir)) DirectoryMissing(bbs.archiveDir, bbsFileName);
  bool programsPresent;
  if (bbs.UsesArj()) {
    programsPresent = FindArchiver(bbs.archiveDir, Archiver::kArj).has_value();
  } else {
    // ZIP needs two programs, one to pack and one to unpack, while ARJ does both.
    programsPresent = FindArchiver(bbs.archiveDir, Archiver::kPkzip).has_value() &&
                      FindArchiver(bbs.archiveDir, Archiver::kPkunzip).has_value();
  }
  fs::SelectDrive(DriveOf(bbs.programDir));
  if (!programsPresent) {
    const char* which = bbs.UsesArj() ? "ARJ.exe" : "PKZIP.exe or PKUNZIP.exe";
    Die(1, {std::string("\n\nERROR: ") + which + " is not in the directory '", bbs.archiveDir,
            "'.\n\n", "  HINT: Is that directory correct? Is that program in that directory?\n\n"});
  }

  ReadValueLine(bbs.leagueNumber, BBSStruct::kLeagueNumberSize, *file);
  if (bbs.leagueNumber.size() > 3) bbs.leagueNumber.resize(3);
  // A missing or non-numeric value parses as 0 and so fails the range test.
  int league = IntegerValue(bbs.leagueNumber);
  if (league < 1 || league > 999) {
    Die(1, {"\n\nERROR: Invalid 'League Number' of '", bbs.leagueNumber,
            "' specified in 'bbs.cfg'.\n\n", "       Correct Values range from 1 to 999.\n\n"});
  }
  ReadValueLine(bbs.configText3, BBSStruct::kConfigText3Size, *file);
  // Only a failing read counts here; a file that simply ends leaves the last values empty.
  if (file->Failed()) {
    std::vector<std::string> pieces = {
        "\nERROR: File Error in ibbsInfo::ReadBBSRecord() from file ", bbsFileName, ".\n"};
    if (file->AtEnd()) pieces.push_back("\n(Program attempted to read past the End Of File)\n");
    Die(10, std::move(pieces));
  }
  file->Close();

  if (!MakeCurrent(bbs.programDir)) DirectoryMissing(bbs.programDir, bbsFileName);
  // These two are only examined, not entered, so the program directory stays current.
  if (!fs::IsDirectory(bbs.inboundDir)) DirectoryMissing(bbs.inboundDir, bbsFileName);
  if (!fs::IsDirectory(bbs.netmailDir)) DirectoryMissing(bbs.netmailDir, bbsFileName);
  MakeCurrent(bbs.programDir);
}

// The network file is opened before ReadBBSRecord changes directory and the nodes file after it,
// which matters when their names are relative.
void IbbsInfo::ReadLeague() {
  ReadNetworkRecord();
  ReadBBSRecord();
  FindNodeByAddress(bbs.address, thisNodeId);
}

void IbbsInfo::ReadNetworkRecord() {
  std::optional<File> file = File::Open(networkFileName, File::Mode::kRead);
  if (!file) {
    DieAbnormally({"\n\nERROR: File Error in ibbsInfo::ReadNetworkRecord().\n\n",
                   "Unable to open the file ", networkFileName, ".\n\n"});
  }
  NetworkStruct::Bytes bytes{};
  // A file shorter than one record is fatal; bytes after the record are ignored.
  if (file->Read(bytes.data(), bytes.size()) != bytes.size()) {
    std::vector<std::string> pieces = {
        "\nERROR: File Error in ibbsInfo::ReadNetworkRecord() from file ", networkFileName, ".\n"};
    if (file->AtEnd()) pieces.push_back("\n(Program attempted to read past the End Of File)\n");
    Die(10, std::move(pieces));
  }
  NetworkStruct read = NetworkStruct::Decode(bytes);
  // Limits from a damaged file are raised to usable values: at least one BBS, and no negative
  // booth count. The member is assigned only after that.
  if (read.maxBbs < 1) read.maxBbs = 1;
  if (read.maxBoothsPerBbs < 1) read.maxBoothsPerBbs = 0;
  network = read;
}

void IbbsInfo::WriteNetworkRecord() {
  // Written beside the real name and renamed over it, so a complete record is always there.
  const std::string partial = networkFileName + ".$$$";
  std::optional<File> file = File::Open(partial, File::Mode::kWrite);
  if (!file) Die(10, {"\n\nERROR: File Error in IbbsInfo::WriteNetworkRecord().\n\n"});
  NetworkStruct::Bytes bytes = network.Encode();
  bool written = file->Write(bytes.data(), bytes.size()) == bytes.size();
  file->Close();
  // A short write skips the rename, so an incomplete file does not replace the real one. On either
  // failure the partial file is deleted.
  if (!written || !fs::Rename(partial, networkFileName)) {
    fs::Delete(partial);
    Die(10, {"\n\nERROR: File Error in IbbsInfo::WriteNetworkRecord() from file ", networkFileName,
             ".\n\n"});
  }
}

// Fetches the n-th value of the route file, counting from 1 and starting at the top on each call;
// blank and comment lines do not count. With two values in the file, n = 3 meets the end and
// returns 0 with target 0, as does n below 1.
int16_t IbbsInfo::ReadRoutingRecord(const int16_t& n) {
  std::optional<File> file = File::Open(routeFileName, File::Mode::kRead);
  if (!file) {
    Die(10, {"\n\nERROR: File Error in ibbsInfo::ReadRoutingRecord().\n\n",
             "Unable to open the file ", routeFileName, ".\n\n"});
  }
  std::string value;
  for (int i = 0; i < n; ++i) {
    ReadValueLine(value, 17, *file);
    if (value.empty()) {
      route.targetBbsId = 0;
      return 0;
    }
  }
  if (n < 1) {
    route.targetBbsId = 0;
    return 0;
  }
  // The return value only tells that the entry exists; text that is not a number gives target 0
  // here and still returns 1.
  route.targetBbsId = static_cast<int16_t>(IntegerValue(value));
  return 1;
}

// Scans the records in file order and takes the first whose address equals the given one exactly.
// The id comes from the record itself, not from its position. Without a match the run ends, so a
// caller that gets control back has a filled node and nodeId.
void IbbsInfo::FindNodeByAddress(const std::string& address, int16_t& nodeId) {
  std::optional<File> file = File::Open(nodesFileName, File::Mode::kRead);
  if (!file) {
    Die(10, {"\n\nERROR: File Error in ibbsInfo::ReadZEPNodesRecord().\n\n",
             "Unable to open the file ", nodesFileName, ".\n\n"});
  }
  const std::string all = file->ReadAll();
  file->Close();
  // The bound admits whole records only, so a partial one at the end is not read.
  for (size_t offset = 0; offset + ZEPNodeStruct::kSize <= all.size();
       offset += ZEPNodeStruct::kSize) {
    const uint8_t* record = reinterpret_cast<const uint8_t*>(all.data() + offset);
    // Just the address field is extracted for the comparison; the full decode waits for the match.
    if (codec::GetText(record + ZEPNodeStruct::kAddress, ZEPNodeStruct::kAddressSize) != address) {
      continue;
    }
    ZEPNodeStruct::Bytes bytes;
    std::copy(record, record + ZEPNodeStruct::kSize, bytes.begin());
    node = ZEPNodeStruct::Decode(bytes);
    nodeId = node.bbsId;
    return;
  }
  Die(1, {"\nERROR: Unable to match address ", address, " from ", bbsFileName, " with any\n",
          "address in ", nodesFileName, ".\n\n",
          "Check both files to make sure your BBS has the proper address.\n\n"});
}

// Looks a node up by position, unlike FindNodeByAddress. thisNodeId must already be set, which
// ReadLeague does.
int16_t IbbsInfo::ReadZEPNodesRecord(const int16_t& bbsId) {
  if (thisNodeId == 0) {
    Die(55, {"\n\nDEBUG: Must find 'IbbsInfo.thisNodeId' before executing "
             "ReadZEPNodesRecord(bbsId).\n\n"});
  }
  std::optional<File> file = File::Open(nodesFileName, File::Mode::kRead);
  if (!file) {
    Die(10, {"\n\nERROR: File Error in ibbsInfo::ReadZEPNodesRecord().\n\n",
             "Unable to open the file ", nodesFileName, ".\n\n",
             "* Make sure you have compiled a nodelist with 'ZEPMaint.exe COMPILE'\n\n"});
  }
  ZEPNodeStruct::Bytes bytes{};
  // Ids start at 1, so id 3 lies two record sizes into the file. An id below 1 or beyond the last
  // record ends the run rather than returning 0.
  if (bbsId < 1 || !file->Seek(static_cast<int64_t>(bbsId - 1) * ZEPNodeStruct::kSize) ||
      file->Read(bytes.data(), bytes.size()) != bytes.size()) {
    Die(10, {"\n\nERROR: File error occured in ibbsInfo::ReadZEPNodesRecord() while\n", "reading ",
             nodesFileName, ".\n\n"});
  }
  ZEPNodeStruct record = ZEPNodeStruct::Decode(bytes);
  // An empty nodeText1 marks a slot without a node; returning before the assignment leaves the
  // previous node in place.
  if (record.nodeText1.empty()) return 0;
  node = record;
  return 1;
}

}  // namespace zep
