// The netmail file-attach writer: one FidoNet stored message ("N.msg", a 190-byte header and a
// text of control lines) per attached file, written into the BBS's netmail directory for the
// mailer to send. Nothing is kept between calls; a written message file belongs to the mailer,
// which never sees one half written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/control_records.h"
#include "unit/unit.h"

namespace zep {

// The sending side of a message, filled by the caller.
struct NetmailStruct {
  static constexpr size_t kOrigAddressSize = 24;
  static constexpr size_t kUserNameSize = 36;
  static constexpr size_t kNetmailDirSize = 81;

  std::string origAddress;  // zone:net/node[.point]
  std::string userName;     // sender and addressee
  std::string netmailDir;   // with or without a trailing backslash
  bool crash = false;
  bool hold = false;
};

// The sending side as every message of this BBS has it: its address and netmail directory,
// the program's name, neither crash nor hold.
NetmailStruct NetmailFrom(const BBSStruct& bbs);

struct FidoAddress {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
};

// The stored-message header.
struct MessageHeader {
  static constexpr size_t kSize = 190;
  static constexpr size_t kFromUserName = 0;
  static constexpr size_t kToUserName = 36;
  static constexpr size_t kUserNameSize = 36;
  static constexpr size_t kSubject = 72;
  static constexpr size_t kSubjectSize = 72;
  static constexpr size_t kDateTime = 144;
  static constexpr size_t kDateTimeSize = 20;
  static constexpr size_t kTimesRead = 164;
  static constexpr size_t kDestNode = 166;
  static constexpr size_t kOrigNode = 168;
  static constexpr size_t kCost = 170;
  static constexpr size_t kOrigNet = 172;
  static constexpr size_t kDestNet = 174;
  static constexpr size_t kDestZone = 176;
  static constexpr size_t kOrigZone = 178;
  static constexpr size_t kDestPoint = 180;
  static constexpr size_t kOrigPoint = 182;
  static constexpr size_t kReplyTo = 184;
  static constexpr size_t kAttribute = 186;
  static constexpr size_t kNextReply = 188;
  using Bytes = std::array<uint8_t, kSize>;

  // Private, file attached, kill when sent, local.
  static constexpr uint16_t kBaseAttribute = 0x0191;
  static constexpr uint16_t kCrashAttribute = 0x0002;
  static constexpr uint16_t kHoldAttribute = 0x0200;

  std::string fromUserName;
  std::string toUserName;
  std::string subject;
  std::string dateTime;
  uint16_t timesRead = 0;
  uint16_t destNode = 0;
  uint16_t origNode = 0;
  uint16_t cost = 0;
  uint16_t origNet = 0;
  uint16_t destNet = 0;
  uint16_t destZone = 0;
  uint16_t origZone = 0;
  uint16_t destPoint = 0;
  uint16_t origPoint = 0;
  uint16_t replyTo = 0;
  uint16_t attribute = 0;
  uint16_t nextReply = 0;

  Bytes Encode() const;
  static MessageHeader Decode(const Bytes& bytes);
};
static_assert(MessageHeader::kToUserName + MessageHeader::kUserNameSize == MessageHeader::kSubject);
static_assert(MessageHeader::kSubject + MessageHeader::kSubjectSize == MessageHeader::kDateTime);
static_assert(MessageHeader::kDateTime + MessageHeader::kDateTimeSize == MessageHeader::kTimesRead);
static_assert(MessageHeader::kNextReply + 2 == MessageHeader::kSize);

// Writes a file-attach message for attachPath (a DOS path) to destAddress as a new file of the
// unit: it appears when the unit commits, under a number no message of the directory or of the
// unit has. The subject holds the file's host path; a path too long for it gives a yellow
// warning and no message. Gives back the DOS path of the message; a message appears whole or
// not at all.
[[nodiscard]] std::optional<std::string> WriteNetmail(Unit& unit, const NetmailStruct& info,
                                                      const std::string& destAddress,
                                                      const std::string& attachPath,
                                                      const std::string& flags);

// As that WriteNetmail, but a message that cannot be written is named, as WriteNetmail names it,
// and nullopt returned instead of the run ended: the caller then drops the unit.
[[nodiscard]] std::optional<std::string> TryWriteNetmail(Unit& unit, const NetmailStruct& info,
                                                         const std::string& destAddress,
                                                         const std::string& attachPath,
                                                         const std::string& flags);

// True when the host path of a file fits the subject of a file-attach message.
bool FitsNetmailSubject(const std::string& attachPath);
// A path FitsNetmailSubject refuses, named for the sysop: "HOSTPATH (N characters, more than
// the 71 a netmail subject holds)".
std::string TooLongForSubject(const std::string& attachPath);
// One more than the highest message number in dir (1 when there is none).
uint32_t NextMessageNumber(const std::string& dir);

// zone:net/node.point as far as the text provides it; the fields after a mismatch stay 0.
FidoAddress ParseAddress(const std::string& text);

// "zone:net/node", with ".point" when the point is not 0.
std::string AddressText(const FidoAddress& address);

// A stored message as read back: its header and its text without the terminating NUL.
struct StoredMessage {
  MessageHeader header;
  std::string text;
};
// Reads a message file (a DOS path); nothing when it cannot be read, or it lacks the whole
// header or the NUL that ends the text.
std::optional<StoredMessage> ReadMessageFile(const std::string& path);
// The number a message file's name gives ("12.msg" gives 12; 0 without leading digits).
uint32_t MessageNumberOf(const std::string& name);
// The lines of a message text, split at carriage returns.
std::vector<std::string> MessageLines(const std::string& text);

// The time in seconds plus one pseudo-random value, for the MSGID line.
uint32_t MessageSerial();

// The header's date field: "05 Jan 01  09:03:07" in local time.
std::string MessageDate(time_t seconds);

// The message text of a file attach, its terminating NUL not included.
std::string MessageText(const FidoAddress& orig, const FidoAddress& dest, uint32_t serial,
                        const std::string& flags);

}  // namespace zep
