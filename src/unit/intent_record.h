// The intent record "zepmaint.unt": the steps a committed unit carries out, kept on the disk from
// the commit point until they are done, so that the run after a killed one finishes them. This
// file holds its one layout, its encoder and its decoder; FileTransaction writes and carries it
// out (unit/transaction.h).
//
// The record is text: the line "zepunit 1", one line per step, the line "end". A step's line is
// its kind's letter and three fields, each after a tab: the host path it takes its content from,
// the host path it changes, and a detail. Appends and changes in place give their bytes as
// "OFFSET HEX" pairs separated by spaces (an append exactly one); a deletion gives the identity
// of the file it removes ("device:inode:size:seconds:nanoseconds"). Host paths hold no tab or
// line feed (the unit refuses such names). A record without its end line, or with any step that
// could not be carried out as it stands, decodes to nothing: recovery changes nothing then.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zep {

// The ending of every aside file and directory.
inline constexpr const char* kAsideSuffix = ".zu$";
// Whether a file name (or path) is that of an aside file or directory.
inline bool IsAsideName(std::string_view name) {
  const std::string_view suffix = kAsideSuffix;
  return name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

namespace intent {

enum class StepKind : char {
  kRename = 'R',  // the aside file `from` is renamed over `to`
  kLink = 'L',    // `from` is linked as `to`, never over a file; `from` goes once that is flushed
  kAppend = 'A',  // the one run of bytes is written at its offset in `to` (created when missing)
  kPatch = 'P',   // the runs of bytes are written in place in `to`; nothing when it is gone
  kDelete = 'D',  // `to` is removed when it is still the file of `identity`
  kTree = 'T',    // the aside directory `to` is removed with everything below it, last
};

// Bytes at offsets of one file, in the order they are written.
using Runs = std::vector<std::pair<int64_t, std::string>>;

struct Step {
  StepKind kind = StepKind::kRename;
  std::string from;      // host path: rename and link
  std::string to;        // host path: every kind
  Runs runs;             // append (one run) and change in place
  std::string identity;  // delete
};

// The record as it goes on the disk.
std::string Encode(std::span<const Step> steps);
// The steps of a record, each well formed (a known kind, the names it needs, a tree that is an
// aside directory, runs that decode and whose ends fit in 63 bits); nothing when any is not or
// the end line is missing.
std::optional<std::vector<Step>> Decode(std::string_view record);

}  // namespace intent
}  // namespace zep
