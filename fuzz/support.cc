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
  ScratchDir() = pattern;
  std::atexit(RemoveScratch);
  Clear();
  if (chdir((pattern + "/ZEP").c_str()) != 0) {
    std::perror("zep fuzz: scratch directory");
    std::abort();
  }
  // A write past the cap then fails with EFBIG instead of stopping the process.
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit cap = {kFileSizeCap, kFileSizeCap};
  setrlimit(RLIMIT_FSIZE, &cap);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, STDOUT_FILENO);
  setenv("ZEPMAINT_DRIVE_C", pattern.c_str(), 1);
  fs::ResetForTesting();
}

void Clear() {
  const std::string& root = ScratchDir();
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(root, ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
  for (const char* dir : {"ZEP/data", "ZEP/outbound", "IN", "MAIL", "ARC"}) {
    std::filesystem::create_directories(root + "/" + dir, ignored);
  }
  // An archiver the settings can name; no target runs it.
  std::filesystem::create_symlink("/bin/true", root + "/ARC/arj", ignored);
  WriteFile("ZEP/bbs.cfg",
            "Fuzz BBS\nSysop\n1:1/1\nC:\\ZEP\nC:\\IN\nC:\\MAIL\nC:\\ARC\nARJ\n7\nText\n");
}

void WriteFile(const std::string& relative, const std::string& bytes) {
  std::ofstream out(ScratchDir() + "/" + relative, std::ios::binary | std::ios::trunc);
  out << bytes;
}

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

uint8_t Input::Byte() {
  if (size_ == 0) return 0;
  --size_;
  return *data_++;
}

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
  constexpr int kLeagueSize = 32000;
  Limits limits;
  limits.maxBbs = static_cast<int16_t>(1 + input.Word() % kLeagueSize);
  limits.maxBoothsPerBbs = static_cast<int16_t>(1 + input.Word() % (kLeagueSize / limits.maxBbs));
  return limits;
}

void RunOnFiles(const uint8_t* data, size_t size, const std::function<void(Input&)>& target) {
  Clear();
  Input input(data, size);
  Completes([&] { target(input); });
}

}  // namespace zep::fuzz
