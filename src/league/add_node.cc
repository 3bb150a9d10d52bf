#include "league/add_node.h"

#include <string>

#include "config/ibbsinfo.h"
#include "config/program.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "transport/distribute.h"
#include "transport/netmail.h"
#include "transport/outside_programs.h"

namespace zep {
namespace {

void Notice(const std::string& text) {
  console::SetColor(console::kYellow);
  console::Write(text);
}

// "zepna" + tag + "." + three random digits, drawn again while outbound holds that name.
std::string NewArchiveName(const std::string& programDir, const std::string& tag) {
  const std::string outbound = programDir + "\\outbound\\";
  for (;;) {
    std::string name = "zepna" + tag + ".";
    for (int i = 0; i < 3; ++i) name += static_cast<char>('0' + clock::RandomNumber() % 10);
    if (!fs::IsFile(outbound + name) && !fs::IsDirectory(outbound + name)) return name;
  }
}

}  // namespace

void AddNode(int16_t& bbsNumber) {
  console::SetColor(console::kGreen);
  console::Write("\r\nProcessing Add Command..");
  console::SetColor(console::kLightGreen);

  if (!File::Open("HubNode.dat", File::Mode::kRead)) {
    Notice("\r\nOnly the HUB can run this operation!\r\n");
    return;
  }

  {
    IbbsInfo info;
    info.ReadBBSRecord();
    info.FindNodeByAddress(info.bbs.address, info.thisNodeId);

    if (fs::Find(info.bbs.programDir + "\\data\\bbs*.dat").empty()) {
      Notice("\r\nNothing to do. (ie: No files match BBS*.dat in DATA directory.)\r\n");
      return;
    }
    if (!info.ReadZEPNodesRecord(bbsNumber)) {
      Notice(Format(
          "\r\nBBS %d is not in the nodelist. Did you add that BBS to the nodelist correctly?\r\n",
          bbsNumber));
      return;
    }

    clock::SeedRandom(static_cast<unsigned>(clock::NowSeconds()));
    const std::string archiveName = NewArchiveName(info.bbs.programDir, LeagueTag(info.bbs));
    const std::string archivePath = info.bbs.programDir + "\\outbound\\" + archiveName;

    MakeCurrent(info.bbs.programDir);
    fs::ChangeDirectory("DATA");
    // The program's own text before the archiver's output, escape sequence and all.
    console::Write("\r\n\x1B[37m\b\b\b\b\b     \b\b\b\b\b");
    AddBoothsToArchive(info.bbs, archiveName);
    MakeCurrent(info.bbs.programDir);

    NetmailStruct netmail;
    netmail.origAddress = info.bbs.address;
    netmail.userName = programName;
    netmail.netmailDir = info.bbs.netmailDir;
    netmail.crash = 0;
    netmail.hold = 0;
    info.ReadZEPNodesRecord(bbsNumber);
    WriteNetmail(netmail, info.node.address, archivePath, "KFS");
  }

  DistributeNetworkFiles();
}

}  // namespace zep
