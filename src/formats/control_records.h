// The control records: this BBS's settings from "bbs.cfg" (value lines), the league's control
// record "network.ctl" (18 bytes) and the hub marker "HubNode.dat" (4 bytes), each binary layout
// with one encode and one decode.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zep {

// The ten values of "bbs.cfg", normalised by RunContext::Settings.
struct BBSStruct {
  static constexpr int kFreeText1Size = 41;
  static constexpr int kFreeText2Size = 41;
  static constexpr int kAddressSize = 21;
  static constexpr int kDirSize = 132;
  static constexpr int kArchiverSize = 5;
  static constexpr int kLeagueNumberSize = 17;
  static constexpr int kFreeText3Size = 21;

  std::string freeText1;
  std::string freeText2;
  std::string address;
  std::string programDir;
  std::string inboundDir;
  std::string netmailDir;
  std::string archiveDir;
  std::string archiver;      // first character 'A' (ARJ) or 'Z' (PKZIP and PKUNZIP)
  std::string leagueNumber;  // at most three characters
  std::string freeText3;

  bool UsesArj() const { return !archiver.empty() && archiver[0] == 'A'; }
};

struct NetworkStruct {
  static constexpr size_t kSize = 18;
  static constexpr size_t kMaxBbs = 0;
  static constexpr size_t kMaxBoothsPerBbs = 2;
  static constexpr size_t kAllowAnonymous = 4;
  static constexpr size_t kAllowAddChoices = 6;
  static constexpr size_t kAllowExpire = 8;
  static constexpr size_t kAllowMake = 10;
  static constexpr size_t kAllowDelete = 12;
  static constexpr size_t kCreationDate = 14;
  using Bytes = std::array<uint8_t, kSize>;

  int16_t maxBbs = 0;
  int16_t maxBoothsPerBbs = 0;
  int16_t allowAnonymous = 0;
  int16_t allowAddChoices = 0;
  int16_t allowExpire = 0;
  int16_t allowMake = 0;
  int16_t allowDelete = 0;
  int32_t creationDate = 0;

  Bytes Encode() const;
  static NetworkStruct Decode(const Bytes& bytes);
};
static_assert(NetworkStruct::kCreationDate + 4 == NetworkStruct::kSize);

// The hub marker: present only on the league's hub, holding the league's creationDate.
struct HubMarkerStruct {
  static constexpr size_t kSize = 4;
  static constexpr size_t kCreationDate = 0;
  using Bytes = std::array<uint8_t, kSize>;

  int32_t creationDate = 0;

  Bytes Encode() const;
  static HubMarkerStruct Decode(const Bytes& bytes);
};
static_assert(HubMarkerStruct::kCreationDate + 4 == HubMarkerStruct::kSize);

// A control record read from a file: missing, there but unreadable (cannot be opened), short
// (atEnd when the file ended first), or read as stored.
struct ControlRecordRead {
  enum class State { kMissing, kUnreadable, kShort, kRead } state = State::kMissing;
  bool atEnd = false;
  NetworkStruct network;
};
ControlRecordRead ReadControlRecord(const std::string& path);

}  // namespace zep
