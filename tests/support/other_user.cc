/*
 * Gives the tests program runs that file modes really bind. The run helpers combine two parts, a
 * setpriv prefix that drops to an unprivileged user and a copy of the binary that this user can
 * reach. Both parts fall away when the effective user is not root, so callers use the same calls
 * in either case. The helpers change no owners themselves, so HandOver has to come before a run
 * that must write in the tree.
 */
#include "support/other_user.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace zep::testing {
namespace {

constexpr uid_t kNobody = 65534;
// rwxr-xr-x: every user may enter or run it.
constexpr std::filesystem::perms kReachable =
    std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
    std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
    std::filesystem::perms::others_exec;

// The copies of this test process, one subdirectory each, so that copies of two binaries of the
// same name (the build's and a test's own) stay apart.
class Copies {
 public:
  Copies() {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
    // X's.
    char pattern[] = "/tmp/zepbin.XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    // mkdtemp makes the directory with mode 0700, which would keep the other user out of
    // everything below it.
    std::filesystem::permissions(dir_, kReachable);
  }
  ~Copies() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  Copies(const Copies&) = delete;
  Copies& operator=(const Copies&) = delete;

  const std::string& Of(const std::string& binary) {
    auto found = copies_.find(binary);
    if (found != copies_.end()) return found->second;
    // The number of copies made so far names the next subdirectory: the first binary goes to "0",
    // the second to "1". The entry is added only after the copy is complete.
    const std::filesystem::path sub = dir_ / std::to_string(copies_.size());
    std::filesystem::create_directory(sub);
    std::filesystem::permissions(sub, kReachable);
    const std::filesystem::path copy = sub / std::filesystem::path(binary).filename();
    std::filesystem::copy_file(binary, copy);
    std::filesystem::permissions(copy, kReachable);
    // The reference stays valid while later copies are added, since a std::map does not move its
    // elements.
    return copies_.emplace(binary, copy.string()).first->second;
  }

 private:
  std::filesystem::path dir_;
  std::map<std::string, std::string> copies_;
};

std::vector<std::string> SwitchPrefix() {
  if (!RunsAsAnotherUser()) return {};
  return {"setpriv", "--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
          "--clear-groups"};
}

}  // namespace

bool RunsAsAnotherUser() {
  return geteuid() == 0;
}

void HandOver(const BbsTree& tree) {
  if (!RunsAsAnotherUser()) return;
  // lchown changes a symbolic link itself and leaves the owner of its target alone, which may lie
  // outside the tree.
  if (lchown(tree.root().c_str(), kNobody, kNobody) != 0) {
    throw std::runtime_error("cannot hand " + tree.root() + " over");
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root())) {
    if (lchown(entry.path().c_str(), kNobody, kNobody) != 0) {
      throw std::runtime_error("cannot hand " + entry.path().string() + " over");
    }
  }
}

std::string ReachableCopy(const std::string& binary) {
  if (!RunsAsAnotherUser()) return binary;
  // Made on the first call that needs a copy, so a process not running as root creates no
  // directory.
  static Copies copies;
  return copies.Of(std::filesystem::absolute(binary).string());
}

RunResult RunAsAnotherUser(const BbsTree& tree, const std::vector<std::string>& arguments,
                           const std::string& input,
                           const std::map<std::string, std::string>& extraEnv) {
  return tree.RunBinary(ReachableCopy(ZepmaintBinary()), arguments, input, SwitchPrefix(),
                        extraEnv);
}

RunResult RunToolAsAnotherUser(const BbsTree& tree, const std::string& binary,
                               const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& extraEnv) {
  return RunTool(tree, ReachableCopy(binary), arguments, SwitchPrefix(), extraEnv);
}

RunResult RunProgramAsAnotherUser(const std::vector<std::string>& argv) {
  std::vector<std::string> all = SwitchPrefix();
  // setpriv runs what follows its own options, so the program's words go after the prefix.
  all.insert(all.end(), argv.begin(), argv.end());
  return RunProgram(all, "/", {}, "");
}

}  // namespace zep::testing
