// What one run did, in counts of what its units committed: a unit dropped counts nothing. The
// run's context adds up the counts of each unit it commits; the run log writes them.
#pragma once

#include <array>
#include <cstdint>

namespace zep {

struct RunCounts {
  // The kinds of operation INBOUND applies from received packets.
  enum Operation {
    kVoteAdded,
    kVoteRemoved,
    kBoothAdded,
    kBoothRemoved,
    kChoiceAdded,
    kChoiceRemoved,
    kGlobalReset,
    kOperationKinds
  };

  int64_t packetsApplied = 0;
  int64_t packetsRelayed = 0;  // relay copies written
  int64_t packetsSent = 0;     // OUTBOUND's packets
  std::array<int64_t, kOperationKinds> operations{};
  int64_t usersDeleted = 0;
  int64_t boothsExpired = 0;
  int64_t filesTaken = 0;  // SYNC's files taken from the inbound directory

  RunCounts& operator+=(const RunCounts& other) {
    packetsApplied += other.packetsApplied;
    packetsRelayed += other.packetsRelayed;
    packetsSent += other.packetsSent;
    for (size_t i = 0; i < operations.size(); ++i) operations[i] += other.operations[i];
    usersDeleted += other.usersDeleted;
    boothsExpired += other.boothsExpired;
    filesTaken += other.filesTaken;
    return *this;
  }
};

}  // namespace zep
