#include "transport/bso.h"

#include <algorithm>
#include <optional>

#include "config/program.h"
#include "config/run_context.h"
#include "formats/league_files.h"
#include "formats/value_lines.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "platform/process.h"

namespace zep::bso {
namespace {

constexpr uint16_t kFileAttached = 0x0010;
constexpr uint16_t kReceived = 0x0004, kSent = 0x0008, kInTransit = 0x0020, kLocal = 0x0100;
// A mailer writes its process id into a flag it has just created; an empty flag older than this
// was left by a process killed in between.
constexpr int kEmptyFlagSeconds = 2;
constexpr int kRetryMs = 100;

bool SameAddress(const FidoAddress& a, const FidoAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

// The text after a control line's keyword, or nothing when the line is another one.
std::optional<std::string> ControlValue(const std::string& line, const std::string& keyword) {
  const std::string start = "\x01" + keyword + " ";
  if (line.rfind(start, 0) != 0) return std::nullopt;
  return line.substr(start.size());
}

bool HasFlag(const std::string& flags, const std::string& flag) {
  size_t start = 0;
  while (start < flags.size()) {
    size_t end = flags.find(' ', start);
    if (end == std::string::npos) end = flags.size();
    if (flags.compare(start, end - start, flag) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The process id a busy flag holds; 0 for an empty or unreadable one.
int FlagHolder(const std::string& flag) {
  std::optional<File> file = File::Open(flag, File::Mode::kRead);
  return file ? IntegerValue(file->ReadAll()) : 0;
}

// The flow file's busy flag, held from construction to destruction.
class BusyFlag {
 public:
  // Waits up to waitSeconds for a flag held by another running process; a flag whose holder
  // is gone is taken over. Taken() tells whether it was got.
  BusyFlag(std::string path, int waitSeconds) : path_(std::move(path)) {
    const int32_t deadline = clock::NowSeconds() + waitSeconds;
    for (;;) {
      if (TryCreate()) {
        taken_ = true;
        return;
      }
      if (!fs::IsFile(path_)) {
        // Not there and still not creatable: the directory refuses it.
        if (TryCreate()) {
          taken_ = true;
          return;
        }
        Die(10, {"\n\nERROR: Unable to create the busy flag ", fs::HostPath(path_).value_or(path_),
                 ".\n\n"});
      }
      if (IsStale()) {
        fs::Delete(path_);
        continue;
      }
      if (clock::NowSeconds() >= deadline) return;
      clock::DelayMs(kRetryMs);
    }
  }
  ~BusyFlag() {
    if (taken_) fs::Delete(path_);
  }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;

  bool Taken() const { return taken_; }

 private:
  bool TryCreate() {
    std::optional<File> file = File::Open(path_, File::Mode::kCreateExclusive);
    if (!file) return false;
    const bool written = file->Write(Format("%d\n", process::CurrentId()));
    file->Close();
    if (!written) fs::Delete(path_);
    return written;
  }

  // Left by a process that is gone: the id it holds names no running process (or this one,
  // which does not hold it), or it is empty and old.
  bool IsStale() const {
    const int holder = FlagHolder(path_);
    if (holder > 0) return holder == process::CurrentId() || !process::IsRunning(holder);
    const std::optional<int64_t> modified = fs::ModifiedSeconds(path_);
    return modified && clock::NowSeconds() - *modified > kEmptyFlagSeconds;
  }

  std::string path_;
  bool taken_ = false;
};

// The flow file's lines without their line ends.
std::vector<std::string> FlowLines(const std::string& content) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

[[noreturn]] void FlowFileError(const std::string& flowFile) {
  Die(10, {"\n\nERROR: Unable to write the flow file ", fs::HostPath(flowFile).value_or(flowFile),
           ".\n\n"});
}

// Adds the line to the flow file unless a run killed before deleting its message did so already.
// The file is written aside and renamed over the old one, so it is always whole.
void AddFlowLine(const std::string& flowFile, const std::string& line) {
  std::string content;
  if (fs::IsFile(flowFile)) {
    std::optional<File> file = File::Open(flowFile, File::Mode::kRead);
    if (!file) FlowFileError(flowFile);
    content = file->ReadAll();
    if (file->Failed()) FlowFileError(flowFile);
  }
  const std::vector<std::string> lines = FlowLines(content);
  if (std::find(lines.begin(), lines.end(), line) != lines.end()) return;
  if (!content.empty() && content.back() != '\n') content += '\n';
  content += line + '\n';

  std::string aside = flowFile;
  aside.back() = '$';
  std::optional<File> file = File::Open(aside, File::Mode::kWrite);
  if (!file) FlowFileError(flowFile);
  const bool written = file->Write(content);
  file->Close();
  if (!written || !fs::Rename(aside, flowFile)) {
    fs::Delete(aside);
    FlowFileError(flowFile);
  }
}

// The directory of a DOS path.
std::string DirectoryOf(const std::string& path) {
  return path.substr(0, path.find_last_of('\\'));
}

void MakeDirectories(const Settings& settings, const std::string& dir) {
  if (fs::IsDirectory(dir) || dir.size() <= settings.outboundDir.size()) return;
  MakeDirectories(settings, DirectoryOf(dir));
  if (!fs::MakeDirectory(dir) && !fs::IsDirectory(dir)) {
    Die(10, {"\n\nERROR: Unable to make the directory ", fs::HostPath(dir).value_or(dir), ".\n\n"});
  }
}

std::string WithoutTrailingBackslash(std::string dir) {
  while (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
  return dir;
}

}  // namespace

Attach ReadAttach(const StoredMessage& message) {
  const MessageHeader& h = message.header;
  Attach attach;
  attach.from = {h.origZone, h.origNet, h.origNode, h.origPoint};
  attach.to = {h.destZone, h.destNet, h.destNode, h.destPoint};
  attach.fromUser = h.fromUserName;
  attach.path = h.subject;
  attach.attribute = h.attribute;
  attach.fileAttached = (h.attribute & kFileAttached) != 0;
  attach.crash = (h.attribute & MessageHeader::kCrashAttribute) != 0;
  attach.hold = (h.attribute & MessageHeader::kHoldAttribute) != 0;
  for (const std::string& line : MessageLines(message.text)) {
    if (std::optional<std::string> intl = ControlValue(line, "INTL")) {
      const size_t blank = intl->find(' ');
      const FidoAddress to = ParseAddress(intl->substr(0, blank));
      const FidoAddress from =
          ParseAddress(blank == std::string::npos ? std::string() : intl->substr(blank + 1));
      attach.to = {to.zone, to.net, to.node, attach.to.point};
      attach.from = {from.zone, from.net, from.node, attach.from.point};
    } else if (std::optional<std::string> topt = ControlValue(line, "TOPT")) {
      attach.to.point = static_cast<uint16_t>(IntegerValue(*topt));
    } else if (std::optional<std::string> fmpt = ControlValue(line, "FMPT")) {
      attach.from.point = static_cast<uint16_t>(IntegerValue(*fmpt));
    } else if (std::optional<std::string> flags = ControlValue(line, "FLAGS")) {
      attach.flags = *flags;
    }
  }
  return attach;
}

std::optional<std::string> AttachRefusal(const Attach& attach, const FidoAddress& self,
                                         const std::vector<std::string>& ownDirs) {
  if ((attach.attribute & kLocal) == 0) return std::string("it was not written at this BBS");
  if ((attach.attribute & (kReceived | kSent | kInTransit)) != 0) {
    return std::string("it was received, sent or passes through");
  }
  if (!SameAddress(attach.from, self)) return std::string("it is not from this BBS's address");
  const size_t slash = attach.path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : attach.path.substr(0, slash);
  const std::string name = attach.path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (std::find(ownDirs.begin(), ownDirs.end(), dir) == ownDirs.end() ||
      !fs::WildcardMatch(files::kPacketPattern, name) || name.find('\\') != std::string::npos) {
    return "it attaches " + attach.path +
           ", which is no file of this program's outbound or program directory";
  }
  if (fs::IsHostPresent(attach.path) && !fs::IsPlainHostFile(attach.path)) {
    return "it attaches " + attach.path + ", which is a link or not a regular file";
  }
  return std::nullopt;
}

std::string FlowFilePath(const Settings& settings, const FidoAddress& to, bool crash, bool hold) {
  std::string dir = WithoutTrailingBackslash(settings.outboundDir);
  if (to.zone != 0 && to.zone != settings.domainZone) dir += Format(".%03x", to.zone);
  const std::string node = Format("%04x%04x", to.net, to.node);
  const char* extension = crash ? "clo" : hold ? "hlo" : "flo";
  if (to.point != 0)
    return Format("%s\\%s.pnt\\%08x.%s", dir.c_str(), node.c_str(), to.point, extension);
  return dir + "\\" + node + "." + extension;
}

std::string BusyFlagPath(const std::string& flowFile) {
  return flowFile.substr(0, flowFile.size() - 3) + "bsy";
}

std::string FlowLine(const Attach& attach) {
  if (HasFlag(attach.flags, "KFS")) return "^" + attach.path;
  if (HasFlag(attach.flags, "TFS")) return "#" + attach.path;
  return attach.path;
}

void OutboundMissing(const std::string& outboundDir) {
  Die(1, {"\n\nERROR: The outbound directory '", outboundDir, "' does not exist.\n",
          "Give the outbound of binkd's domain line: its host path, or a DOS path on a mapped ",
          "drive (C:\\BINKD\\OUTBOUND with ZEPMAINT_DRIVE_C=/srv/bbs for "
          "/srv/bbs/BINKD/OUTBOUND).\n\n"});
}

std::vector<HandedOver> HandOverAll(const BBSStruct& bbs, const Settings& settings) {
  if (!fs::IsDirectory(settings.outboundDir)) {
    OutboundMissing(settings.outboundDir);
  }
  const FidoAddress self = ParseAddress(bbs.address);
  std::vector<std::string> ownDirs;
  for (const std::string& dir :
       {files::Join(bbs.programDir, files::kOutboundDir), std::string(bbs.programDir)}) {
    if (const std::optional<std::string> host = fs::HostPath(dir)) ownDirs.push_back(*host);
  }
  std::vector<fs::FoundFile> messages =
      fs::Find(files::Join(bbs.netmailDir, files::kMessagePattern));
  std::stable_sort(messages.begin(), messages.end(),
                   [](const fs::FoundFile& a, const fs::FoundFile& b) {
                     return MessageNumberOf(a.name) < MessageNumberOf(b.name);
                   });

  std::vector<HandedOver> handed;
  std::vector<std::string> busy;  // flags given up on
  for (const fs::FoundFile& found : messages) {
    const std::string path = files::Join(bbs.netmailDir, found.name);
    const std::optional<StoredMessage> message = ReadMessageFile(path);
    if (!message) continue;
    const Attach attach = ReadAttach(*message);
    if (!attach.fileAttached || attach.fromUser != programName) continue;  // another's
    if (const std::optional<std::string> refusal = AttachRefusal(attach, self, ownDirs)) {
      console::WriteWarning("\r\n" + found.name + " stays in the netmail directory: " + *refusal +
                            ".\r\n");
      continue;
    }

    if (!fs::IsHostPresent(attach.path)) {
      // Nothing a mailer could send: the file was deleted after the message was written.
      console::WriteWarning("\r\n" + found.name + " attaches " + attach.path +
                            ", which is gone; the message is deleted.\r\n");
      fs::Delete(path);
      continue;
    }
    const std::string flowFile = FlowFilePath(settings, attach.to, attach.crash, attach.hold);
    const std::string flag = BusyFlagPath(flowFile);
    if (std::find(busy.begin(), busy.end(), flag) != busy.end()) continue;
    MakeDirectories(settings, DirectoryOf(flowFile));
    const std::string line = FlowLine(attach);
    {
      BusyFlag held(flag, settings.waitSeconds);
      if (!held.Taken()) {
        busy.push_back(flag);
        continue;
      }
      AddFlowLine(flowFile, line);
    }
    // The flag goes before the message: a run killed in between leaves the message, whose next
    // run finds the line already there, takes the flag over and lets it go, so no flag stays
    // behind to stop the mailer.
    fs::Delete(path);
    handed.push_back({found.name, flowFile, line});
  }

  if (!busy.empty()) {
    std::vector<std::string> pieces;
    for (const std::string& flag : busy) {
      const int holder = FlagHolder(flag);
      pieces.push_back(
          (pieces.empty() ? "\n\nERROR: The busy flag " : "\nThe busy flag ") +
          fs::HostPath(flag).value_or(flag) + " is held by " +
          (holder > 0 ? Format("process %d", holder) : std::string("another process")) +
          Format("; gave up after %d %s.", settings.waitSeconds,
                 settings.waitSeconds == 1 ? "second" : "seconds"));
    }
    pieces.push_back(
        "\nIts messages wait in the netmail directory for the next run. If no mailer is "
        "running, delete the flag.\n\n");
    Die(1, std::move(pieces));
  }
  return handed;
}

}  // namespace zep::bso
