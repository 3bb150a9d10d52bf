/*
 * Gives file-based fuzz targets a throwaway drive C and the helpers to steer and judge a run.
 * Enter() builds the directory once per process; each input then goes through RunOnFiles, which
 * restores the layout with Clear(), hands the target an Input over the raw bytes and absorbs a
 * Fatal. The directory's path is shared by the file helpers, so Enter() must run before any of
 * them. A broken property leaves through abort rather than an exception, so Completes cannot
 * swallow it.
 */
#include "fuzz/support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "formats/league_limits.h"
#include "platform/fatal.h"
#include "platform/file_system.h"

namespace zep::fuzz {
namespace {

// Far above any file an input of a few kilobytes should make; a write past it fails.
constexpr rlim_t kFileSizeCap = 64 << 20;

std::string& ScratchDir() {
  static std::string dir;
  return dir;
}

void RemoveScratch() {
  std::error_code ignored;
  if (!ScratchDir().empty()) std::filesystem::remove_all(ScratchDir(), ignored);
}

}  // namespace

void Enter() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zepfuzz.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("zep fuzz: scratch directory");
    std::abort();
  }
  // Calling ScratchDir() before atexit constructs its static string first, and exit undoes the two
  // in reverse order, so the string is still alive when RemoveScratch runs.
  ScratchDir() = pattern;
  std::atexit(RemoveScratch);
  Clear();
  // Clear() has to come first, since it creates the ZEP directory entered here.
  if (chdir((pattern + "/ZEP").c_str()) != 0) {
    std::perror("zep fuzz: scratch directory");
    std::abort();
  }
  // A write past the cap then fails with EFBIG instead of stopping the process.
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit cap = {kFileSizeCap, kFileSizeCap};
  setrlimit(RLIMIT_FSIZE, &cap);
  // Only stdout is silenced; Check still reports on stderr.
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, STDOUT_FILENO);
  setenv("ZEPMAINT_DRIVE_C", pattern.c_str(), 1);
  fs::ResetForTesting();
}

void Clear() {
  // The layout stays between inputs (making directories is slow on some disks); everything an
  // input left in it goes.
  static const char* const kLayout[] = {"ZEP", "ZEP/data", "ZEP/outbound", "IN", "MAIL", "ARC"};
  static const char* const kKept[] = {"ZEP/bbs.cfg", "ARC/arj"};
  const std::string& root = ScratchDir();
  std::error_code ignored;
  auto kept = [&](const std::filesystem::path& path) {
    const std::string relative = path.lexically_relative(root).generic_string();
    return std::find(std::begin(kLayout), std::end(kLayout), relative) != std::end(kLayout) ||
           std::find(std::begin(kKept), std::end(kKept), relative) != std::end(kKept);
  };
  // Paths are gathered first and removed after the walk, because deleting entries under a running
  // directory iterator leaves unspecified what it visits next.
  std::vector<std::filesystem::path> doomed;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (kept(it->path())) continue;
    doomed.push_back(it->path());
    // remove_all takes a doomed directory with its contents, so the walk need not enter it.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) it.disable_recursion_pending();
  }
  for (const std::filesystem::path& path : doomed) std::filesystem::remove_all(path, ignored);
  for (const char* dir : kLayout) std::filesystem::create_directories(root + "/" + dir, ignored);
  // An archiver the settings can name; no target runs it.
  if (!std::filesystem::is_symlink(root + "/ARC/arj", ignored)) {
    std::filesystem::create_symlink("/bin/true", root + "/ARC/arj", ignored);
  }
  // The lines stand in the order IbbsInfo::ReadBBSRecord reads them: two texts, address, four
  // directories, archiver, league number, last text. The ARC/arj link satisfies the ARJ choice.
  WriteFile("ZEP/bbs.cfg",
            "Fuzz BBS\nSysop\n1:1/1\nC:\\ZEP\nC:\\IN\nC:\\MAIL\nC:\\ARC\nARJ\n7\nText\n");
}

void WriteFile(const std::string& relative, const std::string& bytes) {
  std::ofstream out(ScratchDir() + "/" + relative, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// An empty file gives an empty string, so a caller can tell it from one that cannot be opened.
std::optional<std::string> ReadFile(const std::string& relative) {
  std::ifstream in(ScratchDir() + "/" + relative, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string DosName(const std::string& relative) {
  std::string name = "C:\\" + relative;
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "zep fuzz: property broken: %s\n", what);
  std::abort();
}

bool Completes(const std::function<void()>& code) {
  try {
    code();
    return true;
  } catch (const Fatal&) {
    return false;
  }
}

// Past the end this yields 0 instead of failing, so even an empty input steers a run.
uint8_t Input::Byte() {
  if (size_ == 0) return 0;
  --size_;
  return *data_++;
}

// The low byte gets its own statement because the operands of | have no fixed evaluation order.
// Bytes 34 12 (hex) give 0x1234.
uint16_t Input::Word() {
  const uint16_t low = Byte();
  return static_cast<uint16_t>(low | Byte() << 8);
}

std::string Input::Rest() {
  std::string rest(reinterpret_cast<const char*>(data_), size_);
  data_ += size_;
  size_ = 0;
  return rest;
}

Limits ReadLimits(Input& input) {
  // Mostly small leagues, where a run is quick; now and then any size RESET allows.
  const int range = input.Byte() >= 224 ? kMaxLeagueBooths : 64;
  Limits limits;
  limits.maxBbs = static_cast<int16_t>(1 + input.Word() % range);
  // Dividing by maxBbs keeps the product of both limits within kMaxLeagueBooths: with 32000 booths
  // and maxBbs 300, each BBS gets at most 106.
  const int booths = std::min(range, kMaxLeagueBooths / limits.maxBbs);
  limits.maxBoothsPerBbs = static_cast<int16_t>(1 + input.Word() % booths);
  return limits;
}

void RunOnFiles(const uint8_t* data, size_t size, const std::function<void(Input&)>& target) {
  Clear();
  Input input(data, size);
  Completes([&] { target(input); });
}

}  // namespace zep::fuzz
