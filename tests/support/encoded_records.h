// League records as the whole-program tests write them, through the store's own encoders: any
// record's bytes, a control record of given limits, packets of league 7 from BBS 2 to BBS 1 and
// the vote operations in them.
#pragma once

#include <cstdint>
#include <string>

#include "formats/control_records.h"
#include "store/database.h"
#include "store/update.h"

namespace zep::testing {

// The league generation the records carry.
inline constexpr int32_t kRecordStamp = 1700000000;

template <typename Record>
std::string Bytes(const Record& record) {
  const typename Record::Bytes bytes = record.Encode();
  return std::string(bytes.begin(), bytes.end());
}

inline NetworkStruct Network(int maxBbs, int maxBooths) {
  NetworkStruct network;
  network.maxBbs = static_cast<int16_t>(maxBbs);
  network.maxBoothsPerBbs = static_cast<int16_t>(maxBooths);
  network.creationDate = kRecordStamp;
  return network;
}

// A booth of the league generation's time with the choices Yes (5 votes) and No.
inline BoothRecord SampleBooth(const std::string& name) {
  BoothRecord booth;
  booth.boothName = name;
  booth.boothText = "Booth text";
  booth.madeTime = kRecordStamp;
  booth.description = "A booth";
  booth.choices[0] = "Yes";
  booth.choices[1] = "No";
  booth.voteCounts[0] = 5;
  return booth;
}

// A packet of league 7 from BBS 2 to this BBS, BBS 1.
inline std::string Packet(const std::string& operations) {
  PacketIdStruct header;
  header.fromBbs = 2;
  header.toBbs = 1;
  header.originBbs = 2;
  header.leagueNumber = 7;
  header.networkDate = kRecordStamp;
  header.signature = PacketIdStruct::kSignatureText;
  return Bytes(header) + operations;
}

// An operation with a vote payload (add or remove a vote, remove a booth) of one vote.
inline std::string VoteOperation(uint8_t code, int bbs, const std::string& booth,
                                 const std::string& choice) {
  OpStruct op;
  op.opCode = code;
  op.bbsNumber = static_cast<int16_t>(bbs);
  VoteStruct vote;
  vote.boothName = booth;
  vote.choiceText = choice;
  vote.voteCount = 1;
  return Bytes(op) + Bytes(vote);
}

}  // namespace zep::testing
