/*
 * Lays out the directories, archiver links and settings files of a new BBS under a host directory
 * that will serve as its DOS drive, then prints the commands to go on with. InitBbs checks the
 * options and finds the archiver programs before it changes anything on disk; after that it makes
 * directories, links and files in that order. A failure at any step ends the run through Refuse.
 * What was made up to then stays and is accepted by the next run, which is possible as long as
 * bbs.cfg has not been written.
 */
#include "zepinfo/init.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "formats/league_files.h"

namespace zep::info {
namespace {

namespace stdfs = std::filesystem;

// Gives back the exit code 2, so that a check can report and leave InitBbs in one return
// statement.
int Refuse(const std::string& why) {
  std::fprintf(stderr, "zepinfo: --init: %s\n", why.c_str());
  return 2;
}

// Gives the full name of the first executable match, or an empty string, which InitBbs takes as
// not installed.
std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    // Without a further colon, find gives npos and min turns it into the end of the text, so the
    // last part is handled like the others. An empty part has end equal to start and is skipped
    // below.
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// A text file written whole under a temporary name, then renamed into place.
bool WriteFile(const stdfs::path& path, const std::string& text) {
  // The temporary file lies in the same directory as the target, so the rename stays within one
  // file system and replaces the name in one step; a reader sees either the old file or the
  // complete new one.
  const stdfs::path aside = path.string() + ".tmp";
  {
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    out << text;
    // Pushes the buffered text out so that a full disk shows in the stream's state before it is
    // tested. The inner block then closes the file ahead of the rename.
    out.flush();
    if (!out) return false;
  }
  std::error_code error;
  stdfs::rename(aside, path, error);
  return !error;
}

// A value line of bbs.cfg with its comment, aligned as the README's example.
std::string ValueLine(const std::string& value, const std::string& comment) {
  std::string line = value;
  // Short values are padded to 28 columns: "C:\ZEP" has 6 characters and gets 22 blanks. A longer
  // value is never cut, the comment just starts further right.
  if (line.size() < 28) line.resize(28, ' ');
  return line + "; " + comment + "\n";
}

}  // namespace

int InitBbs(const InitOptions& o) {
  // The test for empty comes first, so root[0] is only looked at when there is one.
  if (o.root.empty() || o.root[0] != '/')
    return Refuse("give the drive's root as a full host path");
  if (o.address.empty()) return Refuse("--address ZONE:NET/NODE is needed");
  if (o.address.size() > 19) return Refuse("the address holds at most 19 characters");
  if (o.league < 1 || o.league > 999) return Refuse("--league takes 1 to 999");
  if (o.archiver != "ARJ" && o.archiver != "ZIP") return Refuse("--archiver takes ARJ or ZIP");
  if (o.drive < 'A' || o.drive > 'Z') return Refuse("--drive takes a letter A to Z");
  // In bbs.cfg a ';' starts the comment and each value is found by its line, so either character
  // in a text would cut it short or shift the values after it.
  for (const std::string* text : {&o.name, &o.sysop, &o.place}) {
    if (text->empty() || text->find_first_of(";\r\n") != std::string::npos) {
      return Refuse("--name, --sysop and --place take a text without ';' or a line end");
    }
  }
  const stdfs::path root = o.root;
  const stdfs::path program = root / "ZEP";
  if (stdfs::exists(program / files::kSettings)) {
    return Refuse((program / files::kSettings).string() + " is there already; nothing changed");
  }
  // ZIP needs two programs, one to pack and one to unpack; arj does both.
  std::vector<std::string> tools = o.archiver == "ARJ" ? std::vector<std::string>{"arj"}
                                                       : std::vector<std::string>{"zip", "unzip"};
  std::vector<std::string> found;
  for (const std::string& tool : tools) {
    // found runs parallel to tools: the link loop below uses the same index for both.
    found.push_back(FindOnPath(tool));
    if (found.back().empty()) {
      return Refuse(tool + " is not on the PATH: apt-get install " +
                    (o.archiver == "ARJ" ? "arj" : "zip unzip"));
    }
  }

  std::error_code error;
  // The program directory is not named by itself; it comes into being as the parent of the data
  // directory. Directories that exist already are no error.
  for (const stdfs::path& dir :
       {program / std::string(files::kDataDir), program / std::string(files::kOutboundDir),
        root / "INBOUND", root / "NETMAIL", root / "ARC"}) {
    stdfs::create_directories(dir, error);
    if (error) return Refuse("cannot make " + dir.string() + ": " + error.message());
  }
  for (size_t i = 0; i < tools.size(); ++i) {
    const stdfs::path link = root / "ARC" / tools[i];
    // A link that is there already is kept, wherever it points, and error is then still clear from
    // the step before. Anything else under that name makes the creation fail and ends the run.
    if (!stdfs::is_symlink(link)) stdfs::create_symlink(found[i], link, error);
    if (error) return Refuse("cannot link " + link.string() + ": " + error.message());
  }
  const std::string d(1, o.drive);
  // The order of the lines below is the format: ten values, told apart by position alone. The
  // paths are written as DOS names on the chosen drive, matching the directories made under root
  // above.
  std::string cfg = "; bbs.cfg - the settings of this BBS, ten value lines (zepinfo --init)\n";
  cfg += ValueLine(o.name, "free text (the BBS's name)");
  cfg += ValueLine(o.sysop, "free text (the sysop)");
  cfg += ValueLine(o.address, "this BBS's FidoNet address, exactly as in the nodelist");
  cfg += ValueLine(d + ":\\ZEP", "program directory (holds data\\ and outbound\\)");
  cfg += ValueLine(d + ":\\INBOUND", "where the mailer puts received files");
  cfg += ValueLine(d + ":\\NETMAIL", "where netmail messages are written for the mailer");
  cfg += ValueLine(d + ":\\ARC", "where the archivers are");
  cfg += ValueLine(o.archiver, "archiver: ARJ or ZIP");
  cfg += ValueLine(std::to_string(o.league), "league number, the same on every BBS of the league");
  cfg += ValueLine(o.place, "free text");
  // A member starts with one route, to BBS 1, the number the hub gives itself in the nodelist
  // below. The hub's own file starts with a comment and no routes.
  const std::string routes =
      o.hub ? "; route.ctl - the members this hub sends to, one BBS number a line, each added at "
              "its ADD\n"
            : "1       ; the hub\n";
  if (!WriteFile(program / std::string(files::kRoutes), routes)) {
    return Refuse("cannot write " + (program / std::string(files::kRoutes)).string());
  }
  const stdfs::path nodelist = program / files::kFirstNodelistSource;
  // An existing nodelist source is left alone, as it may already list members; route.ctl above, in
  // contrast, is written anew on each run.
  if (o.hub && !stdfs::exists(nodelist)) {
    const std::string text = "; The nodelist of league " + std::to_string(o.league) +
                             ": four lines per BBS, in rising order of BBS numbers:\n"
                             "; number, name, address (as in that BBS's bbs.cfg), place\n"
                             "1\n" +
                             o.name + "\n" + o.address + "\n" + o.place + "\n";
    if (!WriteFile(nodelist, text)) return Refuse("cannot write " + nodelist.string());
  }
  // bbs.cfg last: a set-up cut short has none, and --init can be run again.
  if (!WriteFile(program / files::kSettings, cfg)) {
    return Refuse("cannot write " + (program / files::kSettings).string());
  }

  std::printf("Laid out %s, %s of league %d, in %s as drive %c:\n", o.address.c_str(),
              o.hub ? "the hub" : "a member", o.league, root.c_str(), o.drive);
  const std::string source = o.hub ? ", " + std::string(files::kFirstNodelistSource) : "";
  std::printf("  %s/bbs.cfg, route.ctl%s; data, outbound; INBOUND, NETMAIL; ARC with %s\n",
              program.c_str(), source.c_str(), o.archiver == "ARJ" ? "arj" : "zip, unzip");
  std::printf(
      "Every run needs the drive mapping and starts in the program directory:\n"
      "  export ZEPMAINT_DRIVE_%c=%s\n  cd %s\n  zepinfo --check\n",
      o.drive, root.c_str(), program.c_str());
  if (o.hub) {
    // The doubled backslashes print as \n, which the shell's printf then turns into line ends when
    // the command is run.
    std::printf(
        "Then list the members in the nodelist source and found the league:\n"
        "  printf 'yy10\\n20\\nyyyyy' | zepmaint RESET\n");
  } else {
    std::printf(
        "Then leave any old league, and SYNC once the hub's ADD has arrived:\n"
        "  printf 'yn' | zepmaint RESET\n");
  }
  return 0;
}

}  // namespace zep::info
