/*
 * Builds file-attach netmails as numbered message files and reads stored ones back into a header
 * and text. On the writing side, settings become a NetmailStruct, AttachMessage turns addresses
 * and a path into a header and control lines, and WriteNetmailIn picks a free number and hands the
 * finished bytes to the caller's Unit, whose commit decides when they count. On the reading side,
 * ReadMessageFile undoes that layout, and MessageLines splits the text for whoever looks for
 * control lines. The two sides share the header layout and the closing NUL, so a change to either
 * must be made in both.
 */
#include "transport/netmail.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "config/program.h"
#include "formats/codec.h"
#include "formats/league_files.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "unit/unit.h"

namespace zep {
namespace {

// Tries further numbers when another writer took one between the scan and the create.

std::string MessageName(uint32_t number) {
  return files::MessageName(number);
}

}  // namespace

// The value of a name's leading digits, as a 32-bit number; 0 without digits.
uint32_t MessageNumberOf(const std::string& name) {
  // Stops at the first character that is not a digit, so "23.msg" gives 2, then 23. More digits
  // than 32 bits hold wrap around without an error.
  uint32_t value = 0;
  for (char c : name) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

// Crash and hold keep their defaults; a caller that wants either sets it on the result before
// writing.
NetmailStruct NetmailFrom(const BBSStruct& bbs) {
  NetmailStruct netmail;
  netmail.origAddress = bbs.address;
  netmail.userName = programName;
  netmail.netmailDir = bbs.netmailDir;
  return netmail;
}

MessageHeader::Bytes MessageHeader::Encode() const {
  // Zero-filled first, so bytes that no field below covers are written as zeros and not as
  // leftovers. Each field goes to its own offset, so the order of the calls does not matter.
  Bytes b{};
  codec::PutText(&b[kFromUserName], kUserNameSize, fromUserName);
  codec::PutText(&b[kToUserName], kUserNameSize, toUserName);
  codec::PutText(&b[kSubject], kSubjectSize, subject);
  codec::PutText(&b[kDateTime], kDateTimeSize, dateTime);
  codec::PutUint16(&b[kTimesRead], timesRead);
  codec::PutUint16(&b[kDestNode], destNode);
  codec::PutUint16(&b[kOrigNode], origNode);
  codec::PutUint16(&b[kCost], cost);
  codec::PutUint16(&b[kOrigNet], origNet);
  codec::PutUint16(&b[kDestNet], destNet);
  codec::PutUint16(&b[kDestZone], destZone);
  codec::PutUint16(&b[kOrigZone], origZone);
  codec::PutUint16(&b[kDestPoint], destPoint);
  codec::PutUint16(&b[kOrigPoint], origPoint);
  codec::PutUint16(&b[kReplyTo], replyTo);
  codec::PutUint16(&b[kAttribute], attribute);
  codec::PutUint16(&b[kNextReply], nextReply);
  return b;
}

// Mirrors Encode field by field with the same offsets and sizes; a field added to one must be
// added to the other, or it is lost when a message is read back.
MessageHeader MessageHeader::Decode(const Bytes& b) {
  MessageHeader h;
  h.fromUserName = codec::GetText(&b[kFromUserName], kUserNameSize);
  h.toUserName = codec::GetText(&b[kToUserName], kUserNameSize);
  h.subject = codec::GetText(&b[kSubject], kSubjectSize);
  h.dateTime = codec::GetText(&b[kDateTime], kDateTimeSize);
  h.timesRead = codec::GetUint16(&b[kTimesRead]);
  h.destNode = codec::GetUint16(&b[kDestNode]);
  h.origNode = codec::GetUint16(&b[kOrigNode]);
  h.cost = codec::GetUint16(&b[kCost]);
  h.origNet = codec::GetUint16(&b[kOrigNet]);
  h.destNet = codec::GetUint16(&b[kDestNet]);
  h.destZone = codec::GetUint16(&b[kDestZone]);
  h.origZone = codec::GetUint16(&b[kOrigZone]);
  h.destPoint = codec::GetUint16(&b[kDestPoint]);
  h.origPoint = codec::GetUint16(&b[kOrigPoint]);
  h.replyTo = codec::GetUint16(&b[kReplyTo]);
  h.attribute = codec::GetUint16(&b[kAttribute]);
  h.nextReply = codec::GetUint16(&b[kNextReply]);
  return h;
}

uint32_t NextMessageNumber(const std::string& dir) {
  // Gaps are not filled: with 20.msg and 23.msg present the result is 24. An empty directory
  // leaves 0 here, which ends as 2.
  uint32_t highest = 0;
  for (const fs::FoundFile& found : fs::Find(files::Join(dir, files::kMessagePattern))) {
    highest = std::max(highest, MessageNumberOf(found.name));
  }
  // Tossers keep 1.msg as their high-water mark and never send it, so numbering starts at 2.
  return std::max<uint32_t>(highest + 1, 2);
}

FidoAddress ParseAddress(const std::string& text) {
  // Scanning stops at the first mismatch and the remaining fields stay 0, so "1:100/2" gets point
  // 0 and text without a leading number becomes 0:0/0. Nothing tells the caller of it.
  unsigned fields[4] = {0, 0, 0, 0};
  std::sscanf(text.c_str(), "%u:%u/%u.%u", &fields[0], &fields[1], &fields[2], &fields[3]);
  FidoAddress address;
  address.zone = static_cast<uint16_t>(fields[0]);
  address.net = static_cast<uint16_t>(fields[1]);
  address.node = static_cast<uint16_t>(fields[2]);
  address.point = static_cast<uint16_t>(fields[3]);
  return address;
}

std::string AddressText(const FidoAddress& address) {
  std::string text = Format("%u:%u/%u", address.zone, address.net, address.node);
  // Point 0 stands for the node itself and is left out, so the text parses back to the same
  // address.
  if (address.point != 0) text += Format(".%u", address.point);
  return text;
}

std::optional<StoredMessage> ReadMessageFile(const std::string& path) {
  std::optional<File> file = File::Open(path, File::Mode::kRead);
  if (!file) return std::nullopt;
  const std::string bytes = file->ReadAll();
  // The size is checked before the header is copied, since the copy takes kSize bytes
  // unconditionally.
  if (file->Failed() || bytes.size() < MessageHeader::kSize) return std::nullopt;
  MessageHeader::Bytes raw;
  std::copy(bytes.begin(), bytes.begin() + MessageHeader::kSize, raw.begin());
  StoredMessage message;
  message.header = MessageHeader::Decode(raw);
  message.text = bytes.substr(MessageHeader::kSize);
  // Without its terminating NUL the text is still being written, or was cut short.
  const size_t end = message.text.find('\0');
  if (end == std::string::npos) return std::nullopt;
  // Anything behind the first NUL is dropped, so the text handed out never contains one.
  message.text.resize(end);
  return message;
}

std::vector<std::string> MessageLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The comparison includes the end of the text, so empty text gives one empty line and "a\r"
  // gives "a" and an empty line. The last line needs no carriage return, which the FLAGS line of
  // MessageText relies on.
  while (start <= text.size()) {
    size_t end = text.find('\r', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

uint32_t MessageSerial() {
  // The random part keeps messages written within the same second apart. The unsigned sum may
  // wrap, which does no harm to an identifier.
  return static_cast<uint32_t>(clock::NowSeconds()) + static_cast<uint32_t>(clock::RandomNumber());
}

std::string MessageDate(time_t seconds) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const clock::LocalTime local = clock::ToLocalTime(seconds);
  // The month counts from 1 and the table from 0. The fifth of March 2024 at 07:08:09 gives "05
  // Mar 24  07:08:09", with two spaces before the time.
  return Format("%02d %s %02d  %02d:%02d:%02d", local.day, kMonths[(local.month - 1) % 12],
                local.year % 100, local.hour, local.minute, local.second);
}

std::string MessageText(const FidoAddress& orig, const FidoAddress& dest, uint32_t serial,
                        const std::string& flags) {
  // INTL has no room for points, so TOPT and FMPT carry them, and each line is left out when it
  // would say nothing. From 1:100/1 to 2:345/6.300 the text starts with "TOPT 300", then "INTL
  // 2:345/6 1:100/1", each behind its \x01 byte.
  std::string text;
  if (dest.point != 0) text += Format("\x01TOPT %u\r", dest.point);
  // The literal is split after \x01 because F is a hexadecimal digit and would otherwise be read
  // as part of the escape. The FLAGS line below is split for the same reason.
  if (orig.point != 0)
    text += Format(
        "\x01"
        "FMPT %u\r",
        orig.point);
  if (dest.zone != orig.zone) {
    text += Format("\x01INTL %u:%u/%u %u:%u/%u\r", dest.zone, dest.net, dest.node, orig.zone,
                   orig.net, orig.node);
  }
  // Widened to match %lx, which expects an unsigned long.
  const unsigned long id = serial;
  if (orig.point != 0) {
    text += Format("\x01MSGID: %u:%u/%u.%u %lx\r", orig.zone, orig.net, orig.node, orig.point, id);
  } else {
    text += Format("\x01MSGID: %u:%u/%u %lx\r", orig.zone, orig.net, orig.node, id);
  }
  text += "\x01PID: KARVEX 1\r";
  text +=
      "\x01"
      "FLAGS " +
      flags;
  return text;
}

bool FitsNetmailSubject(const std::string& attachPath) {
  const std::optional<std::string> hostPath = fs::HostPath(attachPath);
  // The host path is measured, not the DOS path, because that is what the subject will hold; one
  // byte of the field is kept for a terminating NUL.
  return hostPath && hostPath->size() <= MessageHeader::kSubjectSize - 1;
}

std::string TooLongForSubject(const std::string& attachPath) {
  // Falls back to the path as given, so the message still names something when there is no host
  // path.
  const std::string hostPath = fs::HostPath(attachPath).value_or(attachPath);
  return Format("%s (%zu characters, more than the %zu a netmail subject holds)", hostPath.c_str(),
                hostPath.size(), MessageHeader::kSubjectSize - 1);
}

namespace {

// The header and text of a file-attach message for attachPath; nothing (with a warning) when its
// host path does not fit the subject.
std::optional<std::pair<MessageHeader, std::string>> AttachMessage(const NetmailStruct& info,
                                                                   const std::string& destAddress,
                                                                   const std::string& attachPath,
                                                                   const std::string& flags) {
  const FidoAddress dest = ParseAddress(destAddress);
  const FidoAddress orig = ParseAddress(info.origAddress);

  // The mailer on this host opens the attached file by its host path.
  const std::optional<std::string> hostPath = fs::HostPath(attachPath);
  if (!hostPath) return std::nullopt;
  if (!FitsNetmailSubject(attachPath)) {
    console::WriteWarning("\r\nThe path of " + *hostPath +
                          " is too long for a netmail subject; no message was written.\r\n");
    return std::nullopt;
  }

  MessageHeader header;
  header.fromUserName = info.userName;
  header.toUserName = info.userName;
  header.subject = *hostPath;
  header.dateTime = MessageDate(clock::NowSeconds());
  header.destNode = dest.node;
  header.origNode = orig.node;
  header.origNet = orig.net;
  header.destNet = dest.net;
  header.destZone = dest.zone;
  header.origZone = orig.zone;
  header.destPoint = dest.point;
  header.origPoint = orig.point;
  header.attribute = MessageHeader::kBaseAttribute;
  // Added to the base attributes, so neither flag removes what the base already sets.
  if (info.crash) header.attribute |= MessageHeader::kCrashAttribute;
  if (info.hold) header.attribute |= MessageHeader::kHoldAttribute;
  return std::make_pair(header, MessageText(orig, dest, MessageSerial(), flags));
}

}  // namespace

namespace {

// The message as a new file of the unit; false when it could not be written aside (only with
// softly, which names the failure instead of ending the run).
std::optional<std::string> WriteNetmailIn(Unit& unit, const NetmailStruct& info,
                                          const std::string& destAddress,
                                          const std::string& attachPath, const std::string& flags,
                                          bool softly) {
  const std::optional<std::pair<MessageHeader, std::string>> message =
      AttachMessage(info, destAddress, attachPath, flags);
  if (!message) return std::nullopt;
  const auto& [header, text] = *message;
  // A number neither a message in the directory nor one of the unit's has.
  std::string path;
  // The scan looks at the directory, so a message still pending in the unit can hold the number it
  // suggests. If 5.msg is the highest and the unit already writes 6.msg, the loop moves on to 7. A
  // directory of that name is passed over too.
  for (uint32_t number = NextMessageNumber(info.netmailDir);; ++number) {
    path = files::Join(info.netmailDir, MessageName(number));
    if (!unit.Writes(path) && !fs::IsFile(path) && !fs::IsDirectory(path)) break;
  }
  const MessageHeader::Bytes bytes = header.Encode();
  // The NUL is appended as a character, since a string literal would end before it. Without it
  // ReadMessageFile would take the message for unfinished.
  const std::string content = std::string(bytes.begin(), bytes.end()) + text + '\0';
  if (!softly) {
    unit.Create(path, content);
  } else if (!unit.TryCreate(path, content)) {
    console::WriteWarning("\r\nNo netmail message for " + header.subject + " could be written in " +
                          info.netmailDir + ".\r\n");
    return std::nullopt;
  }
  return path;
}

}  // namespace

std::optional<std::string> WriteNetmail(Unit& unit, const NetmailStruct& info,
                                        const std::string& destAddress,
                                        const std::string& attachPath, const std::string& flags) {
  // A failed write ends the run here, so an empty result means the attachment's path could not go
  // into a subject.
  return WriteNetmailIn(unit, info, destAddress, attachPath, flags, false);
}

std::optional<std::string> TryWriteNetmail(Unit& unit, const NetmailStruct& info,
                                           const std::string& destAddress,
                                           const std::string& attachPath,
                                           const std::string& flags) {
  // An empty result can also mean that the file could not be written; the caller goes on with the
  // rest of its unit.
  return WriteNetmailIn(unit, info, destAddress, attachPath, flags, true);
}

}  // namespace zep
