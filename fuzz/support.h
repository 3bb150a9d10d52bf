// What the fuzz targets share: the scratch directory a target's process works in, laid out as a
// BBS on drive C, files of given bytes in it, a reader of the leading bytes that steer a run, and
// the check that stops the run when a property breaks (libFuzzer reports the abort with its
// input). One process, one scratch directory, made by Enter() and removed at exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zep::fuzz {

// The scratch directory is drive C: a BBS with its program directory C:\ZEP (holding "bbs.cfg"
// and "data"), inbound C:\IN, netmail C:\MAIL and archive C:\ARC directories.
inline constexpr const char* kProgramDir = "C:\\ZEP";
inline constexpr const char* kDataDir = "C:\\ZEP\\data";

// Makes a fresh scratch directory drive C and its program directory the current one, before any
// league file is named; caps the size of every file written so a runaway write fails instead of
// filling the disk, and sends the program's console output away. Call once, from
// LLVMFuzzerInitialize.
void Enter();
// Lays the BBS out again on an empty scratch directory, so each input starts alike.
void Clear();

// Files of the scratch directory, named by host paths relative to it ("ZEP/data/user.dat"),
// and the DOS name of such a file ("C:\ZEP\data\user.dat").
void WriteFile(const std::string& relative, const std::string& bytes);
std::optional<std::string> ReadFile(const std::string& relative);
std::string DosName(const std::string& relative);

// Stops the run with a report when a property does not hold.
void Check(bool holds, const char* what);

// Runs code that may end the run for a damaged file (a Fatal): false when it did. Any other
// exception is a fault and reaches libFuzzer.
bool Completes(const std::function<void()>& code);

// The input read from the front: steering bytes first, the rest as a file's contents.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte();
  uint16_t Word();
  // A number from 0 to count - 1 (0 when count is 0).
  int Pick(int count) { return count > 0 ? Word() % count : 0; }
  std::string Rest();

 private:
  const uint8_t* data_;
  size_t size_;
};

// League limits such as RESET writes: maxBbs 1..32000 and maxBoothsPerBbs 1..32000 / maxBbs,
// read from a byte that picks a small league (up to 64 of each) or any, and two words.
struct Limits {
  int16_t maxBbs = 1;
  int16_t maxBoothsPerBbs = 1;
};
Limits ReadLimits(Input& input);

// One input of a target that works on files: the scratch directory emptied, then the target's
// function on the input, where a run the program ends for a damaged file counts as done.
void RunOnFiles(const uint8_t* data, size_t size, const std::function<void(Input&)>& target);

}  // namespace zep::fuzz

// The entry points of a target that works on files of the scratch directory.
#define ZEP_FUZZ_ON_FILES(target)                                           \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {                      \
    zep::fuzz::Enter();                                                     \
    return 0;                                                               \
  }                                                                         \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
    zep::fuzz::RunOnFiles(data, size, target);                              \
    return 0;                                                               \
  }
