// Fuzz target: the update journal as the door may leave it. The reader gives the operations the
// format lays out; operations written back through the journal writer read the same; removing
// the sent operations keeps exactly what reached the journal after it was read.
#include <algorithm>

#include "fuzz/operations.h"
#include "fuzz/support.h"
#include "platform/fatal.h"
#include "store/update.h"
#include "unit/unit.h"

namespace zep::fuzz {
namespace {

// Operations written back one by one; each write opens the journal again.
constexpr size_t kSingleWrites = 32;

const char kJournal[] = "ZEP/data/update.dat";
const char kCopy[] = "ZEP/copy.dat";

void Run(const std::string& bytes, const std::string& arrivingLater) {
  WriteFile(kJournal, bytes);
  Update update(kDataDir);
  const OperationList list = update.ReadAllUpdateRecords();
  const OperationStream stream = update.ReadUpdateStream();
  Check(list.fileSize == static_cast<int64_t>(bytes.size()), "the journal size read is wrong");
  Check(list.endOffset <= list.fileSize, "the operations read end past the journal");

  Check(SameOperations(list, WalkOperations(bytes, 0)),
        "the journal reader gives other operations than the journal holds");

  Update writer(kDataDir);
  writer.updatePath = DosName(kCopy);
  OperationList written = WriteEach(writer, list, kSingleWrites,
                                    [](Update& journal) { return journal.WriteUpdateRecord(); });
  if (!written.operations.empty()) {
    Update reader(kDataDir);
    reader.updatePath = DosName(kCopy);
    const OperationList back = reader.ReadAllUpdateRecords();
    written.endOffset = back.fileSize;
    Check(SameOperations(back, written), "operations change when written into the journal");
  }

  // The door appends while the operations are sent; only the bytes read stay out.
  if (!arrivingLater.empty()) WriteFile(kJournal, bytes + arrivingLater);
  bool removed = true;
  try {
    Unit unit("C:\\ZEP", Unit::kNoDoorFiles);
    update.RemoveSentOperations(stream, unit);
    unit.Commit();
  } catch (const Fatal&) {
    removed = false;
  }
  Check(removed, "the sent operations could not be removed");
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
