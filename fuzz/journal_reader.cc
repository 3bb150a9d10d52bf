// Fuzz target: the update journal as the door may leave it. The one-pass reader and the reader of
// single operations agree; operations written back through the journal writer read the same;
// removing the sent operations keeps exactly what reached the journal after it was read.
#include <algorithm>

#include "fuzz/operations.h"
#include "fuzz/support.h"
#include "store/update.h"

namespace zep::fuzz {
namespace {

// Operations cross-checked one by one; each single read walks the journal from its start.
constexpr int kSingleReads = 32;

const char kJournal[] = "data/update.dat";
const char kCopy[] = "copy.dat";

void Run(const std::string& bytes, const std::string& arrivingLater) {
  WriteFile(kJournal, bytes);
  Update update;
  const OperationList list = update.ReadAllUpdateRecords();
  Check(list.fileSize == static_cast<int64_t>(bytes.size()), "the journal size read is wrong");
  Check(list.endOffset <= list.fileSize, "the operations read end past the journal");

  const int count = static_cast<int>(list.operations.size());
  OperationList written;
  for (int n = 1; n <= std::min(count + 1, kSingleReads); ++n) {
    Update single;
    const bool found = single.ReadUpdateRecord(static_cast<int16_t>(n));
    Check(found == (n <= count), "the single reader finds another number of operations");
    if (!found) break;
    Check(SameOperation(Operation{single.op, PayloadOf(single)}, list.operations[n - 1]),
          "the single reader decodes an operation otherwise than the one-pass reader");
    single.updatePath = kCopy;
    single.WriteUpdateRecord();
    written.operations.push_back(list.operations[n - 1]);
  }
  if (!written.operations.empty()) {
    Update reader;
    reader.updatePath = kCopy;
    Check(SameOperations(reader.ReadAllUpdateRecords(), written),
          "operations change when written into the journal");
  }

  // The door appends while the operations are sent; only the bytes read stay out.
  if (!arrivingLater.empty()) WriteFile(kJournal, bytes + arrivingLater);
  Check(update.RemoveSentOperations(list), "the sent operations could not be removed");
  const std::optional<std::string> left = ReadFile(kJournal);
  const std::string expected =
      arrivingLater.empty() ? ""
                            : bytes.substr(static_cast<size_t>(list.endOffset)) + arrivingLater;
  Check(left.value_or("") == expected, "removing the sent operations lost or kept the wrong bytes");
}

// The first byte tells how many of the last bytes reach the journal after it was read.
void FromInput(Input& input) {
  const size_t later = input.Byte();
  std::string bytes = input.Rest();
  const std::string arriving = bytes.substr(bytes.size() - std::min(later, bytes.size()));
  bytes.resize(bytes.size() - arriving.size());
  Run(bytes, arriving);
}

}  // namespace
}  // namespace zep::fuzz

ZEP_FUZZ_ON_FILES(zep::fuzz::FromInput)
