// A BBS laid out in a temporary folder that the program sees as drive C: the program directory
// C:\ZEP with "data" and "outbound", the inbound C:\IN, netmail C:\MAIL and archive C:\ARC
// directories (the archive directory holding links to the real arj, zip and unzip), and a
// "bbs.cfg". Run() starts the real zepmaint binary there and gives back what it wrote. The
// folder is removed when the tree goes away.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "formats/control_records.h"

namespace zep::testing {

struct BbsSettings {
  std::string address = "1:234/5";
  std::string archiver = "ARJ";
  std::string league = "7";
  std::string programDir = "C:\\ZEP";
  std::string inboundDir = "C:\\IN";
  std::string netmailDir = "C:\\MAIL";
  std::string archiveDir = "C:\\ARC";
  // The sysop's text files (bbs.cfg, route.ctl, nodelist sources) as a DOS editor writes them:
  // CR LF line ends and a Ctrl-Z after the last line.
  bool dosText = false;
};

struct RunResult {
  std::string out;
  std::string err;
  int exitCode = -1;
};

// A program started under a tracer instead of plainly: inChild runs in the forked child just
// before the program is executed, wait follows the started program to its end and gives back its
// wait status (kill.h has one that counts and cuts short the changes a program makes).
struct Tracer {
  std::function<void()> inChild;
  std::function<int(pid_t)> wait;
};

struct NodeEntry {
  int bbsId;
  std::string address;
  std::string text1 = "Some BBS";
  std::string text2 = "Somewhere";
};

class BbsTree {
 public:
  explicit BbsTree(BbsSettings settings = {});
  ~BbsTree();
  BbsTree(const BbsTree&) = delete;
  BbsTree& operator=(const BbsTree&) = delete;

  const BbsSettings& settings() const { return settings_; }
  // Host path of drive C's root.
  const std::string& root() const { return root_; }
  // Host path of a name below the root, given with slashes ("ZEP/data/user.dat").
  std::string Host(const std::string& relative) const;

  void WriteBbsCfg();
  void WriteText(const std::string& relative, const std::string& bytes) const;
  // Writes a text file of the sysop's (lines ended by "\n") the way this BBS's editor does.
  void WriteSysopText(const std::string& relative, const std::string& text) const;
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  void Remove(const std::string& relative) const;
  void MakeDir(const std::string& relative) const;
  // Names of the entries of a directory, sorted; the run and door lock files and the run log left
  // out.
  std::vector<std::string> List(const std::string& relative) const;
  void SetModified(const std::string& relative, time_t when) const;
  // Makes the files of this tree a copy of the other's (same settings), links kept as links.
  void CopyFrom(const BbsTree& other) const;

  // League files written straight from the layouts.
  void WriteNetwork(const NetworkStruct& network,
                    const std::string& relative = "ZEP/network.ctl") const;
  void WriteNodes(const std::vector<NodeEntry>& entries, int maxBbs) const;
  void WriteRoutes(const std::vector<int>& routes) const;
  // A nodelist source in the text form that COMPILE reads.
  static std::string NodelistText(const std::vector<NodeEntry>& entries);
  // A text with LF line ends as DOS writes it: CR LF, then a Ctrl-Z.
  static std::string DosText(const std::string& text);

  // Runs zepmaint in the program directory. prefix goes before the binary (faketime ...).
  RunResult Run(const std::vector<std::string>& arguments, const std::string& input = "",
                const std::vector<std::string>& prefix = {},
                const std::map<std::string, std::string>& extraEnv = {},
                const Tracer* tracer = nullptr) const;
  // The same with another binary in zepmaint's place (a copy of it, say).
  RunResult RunBinary(const std::string& binary, const std::vector<std::string>& arguments,
                      const std::string& input = "", const std::vector<std::string>& prefix = {},
                      const std::map<std::string, std::string>& extraEnv = {},
                      const Tracer* tracer = nullptr) const;

 private:
  BbsSettings settings_;
  std::string root_;
};

// Runs a program with the given argv, environment additions, working directory and input; under
// the tracer when one is given.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& workDir,
                     const std::map<std::string, std::string>& extraEnv, const std::string& input,
                     const Tracer* tracer = nullptr);

// The bytes of a host file; empty when it cannot be read.
std::string Slurp(const std::string& path);

// The binary under test, from ZEPMAINT_BINARY (set by CTest) or build/zepmaint.
std::string ZepmaintBinary();
// Full path of a host program on PATH ("arj", "zip", "faketime"); empty when not installed.
std::string FindOnPath(const std::string& program);
// In a forked child before exec: standard input from inPath, output and errors into outPath and
// errPath, the working directory workDir. False when any of it failed.
bool RedirectChild(const std::string& inPath, const std::string& outPath,
                   const std::string& errPath, const std::string& workDir);

}  // namespace zep::testing

#include <functional>
#include <string_view>

#include "platform/fatal.h"

namespace zep::testing {

// Makes a directory current the DOS way (its drive selected, then the directory changed to), so
// that a test may name files the short way. The program itself never does.
bool MakeCurrent(std::string_view dosDirectory);

// Points this test process's drive C at the tree and makes its program directory current, for
// tests that call the program's routines directly.
void EnterTree(const BbsTree& tree);

// Runs code that must end the run; gives back the Fatal it threw (a test failure when none).
Fatal ExpectFatal(const std::function<void()>& code);
// The message pieces of a Fatal joined into one text.
std::string Joined(const Fatal& fatal);

}  // namespace zep::testing

namespace zep::testing {

// The stand-in door, from ZEPDOOR_BINARY (set by CTest) or build/zepdoor.
std::string ZepdoorBinary();
// zepinfo, from ZEPINFO_BINARY (set by CTest) or beside zepmaint.
std::string ZepinfoBinary();
// zepbso, from ZEPBSO_BINARY (set by CTest) or beside zepmaint.
std::string ZepbsoBinary();
// Runs a tool in the tree's program directory with the tree's drive mapping. prefix goes
// before the binary (faketime ...).
RunResult RunTool(const BbsTree& tree, const std::string& binary,
                  const std::vector<std::string>& arguments,
                  const std::vector<std::string>& prefix = {},
                  const std::map<std::string, std::string>& extraEnv = {});
// Runs the stand-in door there.
RunResult RunDoor(const BbsTree& tree, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& prefix = {},
                  const std::map<std::string, std::string>& extraEnv = {});

}  // namespace zep::testing
