/*
 * Builds a throwaway BBS folder for each test and runs the real programs in it. A BbsTree creates
 * its directories and bbs.cfg on construction, the Write methods add league files, and Read and
 * List look at the results. Run, RunBinary and RunTool put together the command line and the drive
 * C mapping, then hand over to RunProgram, which starts the child with its streams tied to scratch
 * files and collects output and exit code. EnterTree instead points the test process itself at a
 * tree, for tests that call routines directly.
 */
#include "support/bbs_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "formats/league_files.h"
#include "formats/node_directory.h"

// The test process's own environment, which RunProgram filters and passes on to each child.
extern char** environ;

namespace zep::testing {
namespace {

// The drive letter is dropped whatever it is, so each path ends up below root. The part after the
// colon must start with a backslash, since nothing else separates it from root.
std::string HostFromDos(const std::string& root, std::string dos) {
  // "C:\ZEP" -> root + "/ZEP"; tests spell the tree's own names exactly.
  if (dos.size() >= 2 && dos[1] == ':') dos = dos.substr(2);
  std::replace(dos.begin(), dos.end(), '\\', '/');
  return root + dos;
}

}  // namespace

// For an empty or unreadable file the copy puts nothing into the stream, and str() still gives
// back an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string ZepmaintBinary() {
  const char* fromEnv = std::getenv("ZEPMAINT_BINARY");
  return fromEnv != nullptr ? fromEnv : "build/zepmaint";
}

// Takes the first executable in the order of PATH, as a shell would. With PATH unset it looks in
// /usr/bin and /bin.
std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = dir + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// The three files are opened before the directory changes, so relative paths would still count
// from the old one. The chain stops at the first step that fails, and the caller must then not
// start the program.
bool RedirectChild(const std::string& inPath, const std::string& outPath,
                   const std::string& errPath, const std::string& workDir) {
  const int in = open(inPath.c_str(), O_RDONLY);
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  return in >= 0 && out >= 0 && err >= 0 && dup2(in, 0) >= 0 && dup2(out, 1) >= 0 &&
         dup2(err, 2) >= 0 && chdir(workDir.c_str()) == 0;
}

BbsTree::BbsTree(BbsSettings settings) : settings_(std::move(settings)) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/zeptree.XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  for (const std::string& dir :
       {settings_.programDir, settings_.inboundDir, settings_.netmailDir, settings_.archiveDir}) {
    std::filesystem::create_directories(HostFromDos(root_, dir));
  }
  const std::string program = HostFromDos(root_, settings_.programDir);
  std::filesystem::create_directories(program + "/data");
  std::filesystem::create_directories(program + "/outbound");
  const std::string archives = HostFromDos(root_, settings_.archiveDir);
  // The links let the programs find the host's archivers in the DOS archive directory. A tool that
  // is not installed simply gets no link, and the tree is still built.
  for (const char* tool : {"arj", "zip", "unzip"}) {
    std::string real = FindOnPath(tool);
    if (!real.empty()) symlink(real.c_str(), (archives + "/" + tool).c_str());
  }
  WriteBbsCfg();
}

// A destructor must not throw, so errors are dropped. remove_all deletes links without following
// them, which leaves the host's real arj, zip and unzip alone.
BbsTree::~BbsTree() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string BbsTree::Host(const std::string& relative) const {
  return root_ + "/" + relative;
}

// The lines carry no labels, so a value is known only by its position; adding or moving a line
// shifts the meaning of those after it.
void BbsTree::WriteBbsCfg() {
  std::string cfg;
  cfg += "Test BBS\n";
  cfg += "Test Sysop\n";
  cfg += settings_.address + "\n";
  cfg += settings_.programDir + "\n";
  cfg += settings_.inboundDir + "\n";
  cfg += settings_.netmailDir + "\n";
  cfg += settings_.archiveDir + "\n";
  cfg += settings_.archiver + "\n";
  cfg += settings_.league + "\n";
  cfg += "Test text\n";
  // With an empty root the program directory "C:\ZEP" becomes "/ZEP", and substr(1) makes that
  // "ZEP", the relative form the Write methods take.
  WriteSysopText(HostFromDos("", settings_.programDir).substr(1) + "/bbs.cfg", cfg);
}

// Missing parent directories are made on the way, so a test can write "cut/update.dat" without
// further steps. The binary mode keeps the bytes exactly as given, and an existing file is
// replaced.
void BbsTree::WriteText(const std::string& relative, const std::string& bytes) const {
  std::filesystem::path path = Host(relative);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void BbsTree::WriteSysopText(const std::string& relative, const std::string& text) const {
  WriteText(relative, settings_.dosText ? DosText(text) : text);
}

// "a\nb\n" becomes "a\r\nb\r\n" and a final \x1A. The text must have bare LF ends, as a CR already
// there would be doubled.
std::string BbsTree::DosText(const std::string& text) {
  std::string dos;
  for (char c : text) {
    if (c == '\n') dos += '\r';
    dos += c;
  }
  return dos + '\x1A';
}

std::string BbsTree::Read(const std::string& relative) const {
  return Slurp(Host(relative));
}

// lstat looks at the entry itself, so a link counts as existing even when its target is gone.
bool BbsTree::Exists(const std::string& relative) const {
  struct stat st;
  return lstat(Host(relative).c_str(), &st) == 0;
}

// unlink takes files and links but no directories; a name that does not exist is passed over
// silently.
void BbsTree::Remove(const std::string& relative) const {
  unlink(Host(relative).c_str());
}

void BbsTree::MakeDir(const std::string& relative) const {
  std::filesystem::create_directories(Host(relative));
}

// A directory that cannot be opened gives an empty list, the same as an empty one.
std::vector<std::string> BbsTree::List(const std::string& relative) const {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(Host(relative), ignored)) {
    const std::string name = entry.path().filename().string();
    // Every run leaves the two lock files and the run log in the program directory; they hold no
    // league data.
    if (name == files::kRunLock || name == files::kDoorLock || name == files::kRunLog) continue;
    names.push_back(name);
  }
  // The file system returns entries in no fixed order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// Sets the access time to the same moment as the modification time, in whole seconds.
void BbsTree::SetModified(const std::string& relative, time_t when) const {
  struct timespec times[2];
  times[0].tv_sec = when;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  utimensat(AT_FDCWD, Host(relative).c_str(), times, 0);
}

// Empties the root but keeps the folder itself, so root() and paths already taken from Host() stay
// valid. What this tree held before is lost.
void BbsTree::CopyFrom(const BbsTree& other) const {
  for (const auto& entry : std::filesystem::directory_iterator(root_)) {
    std::filesystem::remove_all(entry.path());
  }
  std::filesystem::copy(
      other.root_, root_,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
}

// Writes the encoded record and nothing around it, so the file is exactly one network record long.
void BbsTree::WriteNetwork(const NetworkStruct& network, const std::string& relative) const {
  NetworkStruct::Bytes bytes = network.Encode();
  WriteText(relative, std::string(bytes.begin(), bytes.end()));
}

// Writes one record for each number from 1 to the larger of maxBbs and the highest id, so a
// record's place follows from its BBS number. With entries 1 and 3 and maxBbs 2 the file has three
// records, the second holding only its number. The path is fixed to ZEP, the default program
// directory.
void BbsTree::WriteNodes(const std::vector<NodeEntry>& entries, int maxBbs) const {
  int last = 0;
  for (const NodeEntry& entry : entries) last = std::max(last, entry.bbsId);
  std::string file;
  for (int id = 1; id <= std::max(last, maxBbs); ++id) {
    ZEPNodeStruct node;
    node.bbsId = static_cast<int16_t>(id);
    // When two entries share an id, the later one overwrites the earlier.
    for (const NodeEntry& entry : entries) {
      if (entry.bbsId == id) {
        node.description1 = entry.text1;
        node.address = entry.address;
        node.description2 = entry.text2;
      }
    }
    ZEPNodeStruct::Bytes bytes = node.Encode();
    file.append(bytes.begin(), bytes.end());
  }
  WriteText("ZEP/zepnodes.dat", file);
}

// One number to a line in the order given, so {2} becomes "2\n". It goes through WriteSysopText
// and therefore follows the dosText setting.
void BbsTree::WriteRoutes(const std::vector<int>& routes) const {
  std::string text;
  for (int route : routes) text += std::to_string(route) + "\n";
  WriteSysopText("ZEP/route.ctl", text);
}

std::string BbsTree::NodelistText(const std::vector<NodeEntry>& entries) {
  std::string text = "; league nodelist\n";
  for (const NodeEntry& entry : entries) {
    text += std::to_string(entry.bbsId) + "\n" + entry.text1 + "\n" + entry.address + "\n" +
            entry.text2 + "\n";
  }
  return text;
}

RunResult BbsTree::Run(const std::vector<std::string>& arguments, const std::string& input,
                       const std::vector<std::string>& prefix,
                       const std::map<std::string, std::string>& extraEnv,
                       const Tracer* tracer) const {
  return RunBinary(ZepmaintBinary(), arguments, input, prefix, extraEnv, tracer);
}

RunResult BbsTree::RunBinary(const std::string& binary, const std::vector<std::string>& arguments,
                             const std::string& input, const std::vector<std::string>& prefix,
                             const std::map<std::string, std::string>& extraEnv,
                             const Tracer* tracer) const {
  std::vector<std::string> argv = prefix;
  argv.push_back(binary);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::map<std::string, std::string> env = {{"ZEPMAINT_DRIVE_C", root_}, {"TZ", "UTC"}};
  // Assignment lets the caller replace the defaults, for example run under another TZ.
  for (const auto& [key, value] : extraEnv) env[key] = value;
  return RunProgram(argv, HostFromDos(root_, settings_.programDir), env, input, tracer);
}

// Output goes to files and not pipes, so a child that writes a lot cannot block while the parent
// waits for it. A result with exitCode -1 means that the program could not be started.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& workDir,
                     const std::map<std::string, std::string>& extraEnv, const std::string& input,
                     const Tracer* tracer) {
  char pattern[] = "/tmp/zeprun.XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::string scratch = pattern;
  const std::string inPath = scratch + "/in", outPath = scratch + "/out",
                    errPath = scratch + "/err";
  {
    // The inner block closes the stream, which flushes the input to disk before the child opens
    // it.
    std::ofstream in(inPath, std::ios::binary);
    in << input;
  }
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    // Variables set by the caller are left out here and added below, so no name occurs twice.
    // Drive mappings of the test process are dropped as well; a child sees only those passed in
    // extraEnv.
    if (extraEnv.count(key) == 0 && key.rfind("ZEPMAINT_DRIVE_", 0) != 0)
      envStrings.push_back(entry);
  }
  for (const auto& [key, value] : extraEnv) envStrings.push_back(key + "=" + value);
  // These pointers lead into envStrings, which must not change from here until the child has
  // started. The list has to end with a null pointer.
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // The exec calls want pointers to writable text, so argv is copied; args must outlive argp.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  pid_t pid = 0;
  RunResult result;
  std::string program = argv[0];
  // Neither execve nor posix_spawn searches PATH, so a bare name such as "faketime" is resolved
  // first. argv[0] still passes on the name as given.
  if (program.find('/') == std::string::npos) program = FindOnPath(program);
  if (tracer != nullptr) {
    // fork rather than posix_spawn: the child must make itself traceable before the program runs.
    pid = fork();
    if (pid == 0) {
      // _exit ends the child at once, without running the exit handlers or flushing the buffers it
      // inherited from the test process.
      if (!RedirectChild(inPath, outPath, errPath, workDir)) _exit(127);
      if (tracer->inChild) tracer->inChild();
      execve(program.c_str(), argp.data(), envp.data());
      _exit(127);
    }
    if (pid > 0) {
      const int status = tracer->wait(pid);
      // A program ended by a signal gets 128 plus the signal number, as in a shell: SIGKILL, 9,
      // gives 137.
      result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  } else {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order added, so the directory changes before the files are opened.
    // The scratch paths are absolute and not affected.
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argp.data(), envp.data()) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  // Both files must be read before the scratch folder is deleted.
  result.out = Slurp(outPath);
  result.err = Slurp(errPath);
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return result;
}

}  // namespace zep::testing

#include <gtest/gtest.h>

#include "config/run_context.h"
#include "platform/file_system.h"

namespace zep::testing {

// The drive number counts from A as 0, so "C:\ZEP" and "c:\ZEP" both select drive 2. The directory
// is changed only if the drive could be selected.
bool MakeCurrent(std::string_view dosDirectory) {
  if (dosDirectory.empty()) return false;
  const int drive = std::toupper(static_cast<unsigned char>(dosDirectory[0])) - 'A';
  return fs::SelectDrive(drive) && fs::ChangeDirectory(dosDirectory);
}

// Changes the whole test process, and the settings outlast the tree, so each test that calls
// routines directly must enter its own tree first. tzset makes the C library take up the new TZ.
void EnterTree(const BbsTree& tree) {
  setenv("ZEPMAINT_DRIVE_C", tree.root().c_str(), 1);
  setenv("TZ", "UTC", 1);
  tzset();
  fs::ResetForTesting();
  MakeCurrent(tree.settings().programDir);
}

// Only a Fatal is caught; any other exception passes through to the test. When nothing is thrown
// the failure is recorded and an empty Fatal comes back, so the caller runs on.
Fatal ExpectFatal(const std::function<void()>& code) {
  try {
    code();
  } catch (const Fatal& fatal) {
    return fatal;
  }
  ADD_FAILURE() << "expected the run to end";
  return Fatal{};
}

// The pieces are put together with nothing between them, so expected texts must include whatever
// blanks the pieces hold.
std::string Joined(const Fatal& fatal) {
  std::string all;
  for (const std::string& piece : fatal.pieces) all += piece;
  return all;
}

}  // namespace zep::testing

namespace zep::testing {

namespace {

// A tool built beside zepmaint, unless CTest names it in the environment.
std::string BesideZepmaint(const char* variable, const char* name) {
  // The variable wins whenever it is set. Otherwise the tool is looked for in zepmaint's
  // directory: "build/zepmaint" leads to "build/zepinfo", and a ZEPMAINT_BINARY elsewhere moves
  // the tools along with it.
  const char* fromEnv = std::getenv(variable);
  if (fromEnv != nullptr) return fromEnv;
  return std::filesystem::path(ZepmaintBinary()).parent_path() / name;
}

}  // namespace

std::string ZepdoorBinary() {
  return BesideZepmaint("ZEPDOOR_BINARY", "zepdoor");
}

std::string ZepinfoBinary() {
  return BesideZepmaint("ZEPINFO_BINARY", "zepinfo");
}

std::string ZepbsoBinary() {
  return BesideZepmaint("ZEPBSO_BINARY", "zepbso");
}

// Works like BbsTree::RunBinary, but the tool gets no input and so meets the end of file at its
// first read.
RunResult RunTool(const BbsTree& tree, const std::string& binary,
                  const std::vector<std::string>& arguments, const std::vector<std::string>& prefix,
                  const std::map<std::string, std::string>& extraEnv) {
  std::vector<std::string> argv = prefix;
  argv.push_back(binary);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // Cuts off the drive, so "C:\ZEP" becomes "/ZEP" below the root. programDir must therefore start
  // with a drive letter and a colon.
  std::string program = tree.settings().programDir.substr(2);
  std::replace(program.begin(), program.end(), '\\', '/');
  std::map<std::string, std::string> env = {{"ZEPMAINT_DRIVE_C", tree.root()}, {"TZ", "UTC"}};
  // insert keeps entries that are already there, so extraEnv can add variables but not replace the
  // drive mapping or TZ, unlike in RunBinary.
  env.insert(extraEnv.begin(), extraEnv.end());
  return RunProgram(argv, tree.root() + program, env, "");
}

RunResult RunDoor(const BbsTree& tree, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& prefix,
                  const std::map<std::string, std::string>& extraEnv) {
  return RunTool(tree, ZepdoorBinary(), arguments, prefix, extraEnv);
}

}  // namespace zep::testing
