// zepinfo: shows what a league file holds, and checks a BBS's set-up, for sysops. Given a booth
// database, the user file, the update journal, a packet, a netmail message, the node directory,
// a control file, the hub marker, a nodelist source or a booth archive, it prints the contents
// as text, or as JSON with --json. With --check it reads a BBS's whole set-up and reports what
// a run would trip over. Everything is read through the program's own readers; nothing is
// written.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/program.h"
#include "platform/fatal.h"
#include "zepinfo/bulletin.h"
#include "zepinfo/check.h"
#include "zepinfo/files.h"
#include "zepinfo/init.h"
#include "zepinfo/report.h"
#include "zepinfo/site.h"

namespace zep::info {
namespace {

// Joins the kinds for the help text and for the refusal of an unknown --kind. The separator goes
// in front of each kind but the first, so kinds a and b give "a, b".
std::string KindList() {
  std::string list;
  for (const std::string& kind : Kinds()) list += (list.empty() ? "" : ", ") + kind;
  return list;
}

// The text is a printf format whose one %s takes KindList(), so a percent sign added to it must be
// written %%. The exit codes it lists are a contract that Run's return values have to keep.
void Help() {
  std::printf(
      "usage: zepinfo [--json] [--charset CODEPAGE] [--kind KIND] [--network FILE] FILE\n"
      "       zepinfo [--json] [--charset CODEPAGE] --check [DIR]\n"
      "       zepinfo --init DIR --address ADDRESS --league N [--hub] [--archiver ARJ|ZIP]\n"
      "               [--drive LETTER] [--name TEXT] [--sysop TEXT] [--place TEXT]\n"
      "       zepinfo [--charset CODEPAGE] --html DIR\n"
      "       zepinfo [--charset CODEPAGE] [--ansi] --bulletin FILE\n"
      "       zepinfo --help | --version\n"
      "\n"
      "Shows a league file of ZEPMaint as text, or as JSON with --json. The kind follows from\n"
      "the file name; --kind names it: %s.\n"
      "The user file needs the league's limits: a network.ctl beside it or one directory up, or\n"
      "--network FILE. League texts are shown in UTF-8, read in code page CP437 unless\n"
      "--charset names another (any name iconv knows).\n"
      "\n"
      "--check [DIR] reads the set-up of the BBS whose bbs.cfg is in DIR (default: here), with\n"
      "the drive mapping of ZEPMAINT_DRIVE_X, changes nothing, and reports every fault a run\n"
      "would trip over.\n"
      "\n"
      "--init DIR lays out one BBS with DIR as the root of its drive (C unless --drive): the\n"
      "program directory ZEP with data and outbound, INBOUND, NETMAIL, ARC with links to the\n"
      "archiver, bbs.cfg, route.ctl (a member routes to the hub, BBS 1) and, with --hub, the\n"
      "nodelist source zepnlist.001 listing this BBS as 1. A DIR holding ZEP/bbs.cfg is left\n"
      "alone.\n"
      "\n"
      "--html DIR, run in the program directory, writes the league's standings as a static\n"
      "site into DIR: index.html and a page per BBS. --bulletin FILE writes them as a BBS\n"
      "bulletin in the league's code page (79 columns, CR LF); --ansi adds colours and bars.\n"
      "Both wait while a run of zepmaint is under way, and replace what was there whole.\n"
      "\n"
      "Exit codes: 0 shown, or --check found nothing wrong; 1 --check found faults, or a\n"
      "nodelist source shown has faults;\n"
      "2 a damaged file, a file of another kind, a missing file, a wrong argument, or a site\n"
      "or bulletin that could not be written.\n",
      KindList().c_str());
}

int Usage(const std::string& why) {
  std::fprintf(stderr, "zepinfo: %s\nTry zepinfo --help.\n", why.c_str());
  return 2;
}

// An indent of -1 puts the JSON on one line. The replace handler writes U+FFFD for bytes that are
// not UTF-8, where dump would otherwise throw; a file name from the command line can hold such
// bytes.
void Print(const Json& document, bool json) {
  const std::string out = json
                              ? document.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"
                              : TextForm(document);
  std::fwrite(out.data(), 1, out.size(), stdout);
}

// Reads the whole command line first, then takes one path in a fixed order: --init, then --html
// and --bulletin, then --check, then showing one file. Each path returns, so a later one can rely
// on the earlier ones not having been asked for.
int Run(int argc, char** argv) {
  bool json = false;
  bool check = false;
  bool init = false;
  InitOptions setUp;
  bool ansi = false;
  std::string site, bulletin;
  std::string kind, networkFile, file, codePage = "CP437";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The value that follows is taken whatever it looks like, so --name --hub makes --hub the
    // name.
    const bool hasValue = i + 1 < argc;
    // --help and --version end the run where they stand: a wrong argument before them is still
    // refused, one after them is not looked at.
    if (arg == "--help" || arg == "-h") {
      Help();
      return 0;
    } else if (arg == "--version") {
      std::printf("zepinfo %s, for the league files of %s %s\n", buildVersion, programName,
                  programVersion);
      return 0;
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--check") {
      check = true;
    } else if (arg == "--init") {
      init = true;
    } else if (arg == "--hub" || arg == "--member") {
      setUp.hub = arg == "--hub";
    } else if (arg == "--address" || arg == "--league" || arg == "--archiver" || arg == "--drive" ||
               arg == "--name" || arg == "--sysop" || arg == "--place") {
      if (!hasValue) return Usage(arg + " needs a value");
      const std::string value = argv[++i];
      if (arg == "--address") setUp.address = value;
      // The limit of three digits keeps std::stoi from throwing on other text or on overflow. 12
      // gives 12, while 1000, -5 and an empty value give 0, the value the field starts with.
      if (arg == "--league")
        setUp.league = value.find_first_not_of("0123456789") == std::string::npos &&
                               value.size() <= 3 && !value.empty()
                           ? std::stoi(value)
                           : 0;
      if (arg == "--archiver") setUp.archiver = value;
      // Exactly one character counts: d gives D, while D: has two and gives the null character.
      // The cast is needed because toupper is undefined for negative values.
      if (arg == "--drive")
        setUp.drive = value.size() == 1
                          ? static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])))
                          : '\0';
      if (arg == "--name") setUp.name = value;
      if (arg == "--sysop") setUp.sysop = value;
      if (arg == "--place") setUp.place = value;
    } else if (arg == "--ansi") {
      ansi = true;
    } else if (arg == "--html" || arg == "--bulletin") {
      if (!hasValue) return Usage(arg + " needs a value");
      (arg == "--html" ? site : bulletin) = argv[++i];
    } else if (arg == "--kind" || arg == "--network" || arg == "--charset") {
      if (!hasValue) return Usage(arg + " needs a value");
      (arg == "--kind" ? kind : arg == "--network" ? networkFile : codePage) = argv[++i];
    } else if (arg.starts_with("--")) {
      return Usage("unknown option " + arg);
    } else if (!file.empty()) {
      return Usage("one file at a time");
    } else {
      file = arg;
    }
  }
  if (init) {
    // --init takes no value itself: its directory is the one free argument, which may stand before
    // or after the option.
    if (file.empty()) return Usage("--init needs the directory to lay the BBS out in");
    for (char& c : setUp.archiver)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Makes a relative root absolute: bbs given in /home becomes /home/bbs. The loop then drops
    // trailing slashes but leaves a lone / standing, since that is the root directory itself.
    setUp.root = file[0] == '/'
                     ? file
                     : (std::filesystem::current_path() / file).lexically_normal().string();
    while (setUp.root.size() > 1 && setUp.root.back() == '/') setUp.root.pop_back();
    return InitBbs(setUp);
  }
  Charset charset;
  if (!charset.Open(codePage)) return Usage("unknown code page " + codePage);

  if (!site.empty() || !bulletin.empty()) {
    if (!file.empty() || check) return Usage("--html and --bulletin take no other file");
    const int written = site.empty() ? 0 : WriteSite(site, charset);
    // The bulletin is tried only when the site succeeded or was not asked for; a failed site ends
    // the run with its own code.
    if (written != 0 || bulletin.empty()) return written;
    return WriteBulletin(bulletin, charset, ansi);
  }

  if (check) {
    const CheckResult result = CheckSetUp(file.empty() ? "." : file, charset);
    Print(json ? result.report : result.text, json);
    return result.faults == 0 ? 0 : 1;
  }

  if (file.empty()) return Usage("no file given");
  // A kind given by name is used once it equals one of Kinds(), whatever the file is called; the
  // file name decides only without --kind.
  if (!kind.empty()) {
    bool known = false;
    for (const std::string& k : Kinds()) known = known || k == kind;
    if (!known) return Usage("unknown kind " + kind + "; the kinds are " + KindList());
  } else {
    kind = KindFromName(file);
  }
  // Drive C is the host root here, so every host path has a DOS name.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    // The --check, --html and --bulletin paths have returned by now and still saw the drive
    // mapping. Clearing it any earlier would take from --check the mapping that the help text
    // promises.
    unsetenv((std::string("ZEPMAINT_DRIVE_") + letter).c_str());
  }
  Json report;
  try {
    report = ShowFile(file, kind, networkFile, charset);
  } catch (const Damaged& damaged) {
    std::fprintf(stderr, "zepinfo: %s: %s\n", file.c_str(), damaged.why.c_str());
    return 2;
  } catch (const Fatal& fatal) {
    std::fprintf(stderr, "zepinfo: %s: %s\n", file.c_str(), FatalLine(fatal).c_str());
    return 2;
  }
  // These two go in first because the ordered document keeps insertion order, so they head the
  // output in both forms. The report's own members follow at the same level, moved out of report,
  // which is not used afterwards.
  Json document = {{"file", file}, {"kind", kind}};
  for (auto& [name, value] : report.items()) document[name] = std::move(value);
  Print(document, json);
  // A nodelist source with faults is shown, but it is no good: a script can tell.
  const bool faulty =
      document.contains("faults") && document["faults"].is_array() && !document["faults"].empty();
  return faulty ? 1 : 0;
}

}  // namespace
}  // namespace zep::info

int main(int argc, char** argv) {
  return zep::info::Run(argc, argv);
}
