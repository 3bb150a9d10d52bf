/*
 * Inspects a BBS directory as zepmaint would meet it and collects what it finds in one JSON
 * report, with the faults that would trip a run and notes that need no repair. CheckSetUp drives a
 * Checker: drives first, then the directory, then bbs.cfg, and the league checks only once
 * RunContext has accepted the settings. The checks share the Checker's report, faults and notes,
 * and they look at files without changing them, though the process's current directory moves to
 * the one inspected. Within the league part the node directory has to be read before the routes,
 * which are judged by this BBS's own number. At the end the number of faults decides the verdict,
 * and the report is given in two forms.
 */
#include "zepinfo/check.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "config/archivers.h"
#include "config/run_context.h"
#include "formats/codec.h"
#include "formats/control_records.h"
#include "formats/league_files.h"
#include "formats/node_directory.h"
#include "formats/value_lines.h"
#include "league/packet_name.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "store/database.h"
#include "store/packet_history.h"
#include "store/packet_identity.h"
#include "store/update.h"
#include "transport/netmail.h"
#include "zepinfo/files.h"
#include "zepinfo/value_lines.h"
#include "zepinfo/waiting.h"

namespace zep::info {
namespace {

namespace stdfs = std::filesystem;

// A fatal error of the program's readers as one line, with its exit code.
std::string FatalText(const Fatal& fatal) {
  // An abnormal end is shown as exit code 3 whatever exitCode holds; otherwise exitCode itself is
  // shown, so a normal Fatal with exitCode 10 reads "ends with exit code 10".
  return FatalLine(fatal) + " (zepmaint ends with exit code " +
         std::to_string(fatal.abnormal ? 3 : fatal.exitCode) + ")";
}

// The host path behind a DOS name, or a note that its drive is not there.
std::string HostOf(const std::string& dos) {
  // The result is for display only: the note for an unmapped drive is not a path, so code that
  // goes on to use the path calls fs::HostPath and tests the optional itself.
  std::optional<std::string> host = fs::HostPath(dos);
  return host ? *host : "(on a drive that is not mapped)";
}

// What a sysop does about a file or directory the running user may not use.
std::string AccessFix(bool write) {
  return "let user " + fs::RunningUser() + (write ? " read and write it" : " read it") +
         " (chown, chmod or a group)";
}

// Shared by the two faults that a fresh zepnodes.dat cures, the missing and the damaged directory,
// so that scripts see the same remedy for both.
constexpr const char* kCompileFix =
    "run COMPILE (a member gets the hub's node directory with SYNC)";

bool Exists(const std::string& dos) {
  return fs::IsFile(dos);
}

// Gathers the findings of one inspection. CheckSetUp fills it with Checker{charset}, so charset
// must stay the first member, and as a reference it must outlive the Checker.
struct Checker {
  const Charset& charset;
  Json report = Json::object();
  // Both lists start as empty arrays, not as null, so a set-up without findings still reports
  // lists and the size taken for the verdict is 0.
  Json faults = Json::array();
  Json notes = Json::array();
  // Stays 0 when the node directory is missing or refuses this BBS's address. Routes therefore
  // compares with it only when NodeDirectory returned true.
  int16_t thisNodeId = 0;  // once the node directory has named it

  // Texts of the report are UTF-8: host paths are already, league texts (from bbs.cfg, the
  // nodelist, the node directory) go through L first.
  //
  // A fault for scripts: a stable code per kind, the file as the program names it (DOS style,
  // "" for none) and its host path (found from the file unless given), the text the text form
  // shows, and what the sysop does about it.
  void Fault(const char* code, const std::string& dosFile, const std::string& message,
             const std::string& fix, const std::string& host = "") {
    Json fault = Json::object();
    fault["code"] = code;
    // A fault with no DOS name gets null here, not an empty string, so a script can tell "no file"
    // from a name.
    fault["file"] = dosFile.empty() ? Json() : Json(L(dosFile));
    std::optional<std::string> hostPath = host;
    // An explicit host path wins. Without one the DOS name is looked up, and an unmapped drive or
    // an empty name leaves hostPath null; the fault is recorded all the same.
    if (host.empty()) hostPath = dosFile.empty() ? std::nullopt : fs::HostPath(dosFile);
    fault["hostPath"] = hostPath ? Json(*hostPath) : Json();
    fault["message"] = message;
    fault["fix"] = fix;
    faults.push_back(std::move(fault));
  }
  // Notes are not counted in the verdict: a report with notes and no faults still says that a run
  // would work.
  void Note(const std::string& text) { notes.push_back(text); }
  std::string L(const std::string& leagueText) const { return charset.ToUtf8(leagueText); }

  // Lists the drive mapping from the environment, one variable a letter, each value as it is set
  // and without testing that it exists. It needs no bbs.cfg, so it can run before anything else is
  // known.
  void Drives() {
    Json drives = Json::object();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      const std::string variable = std::string("ZEPMAINT_DRIVE_") + letter;
      if (const char* value = std::getenv(variable.c_str())) {
        drives[std::string(1, letter)] = std::string(value) + " (" + variable + ")";
      }
    }
    // C is the one drive listed without its variable, as the root directory, so the report shows
    // what C: paths resolve to even when nothing is set.
    if (!drives.contains("C")) drives["C"] = "/ (ZEPMAINT_DRIVE_C is not set)";
    report["drives"] = std::move(drives);
  }

  // The ten values as zepmaint reads them, each directory with its host path. Gives back the
  // values as read, for what can still be shown when zepmaint would refuse them.
  BBSStruct Settings() {
    BBSStruct raw;
    // Runs parallel to lines[] below, in the order the values stand in bbs.cfg: fields[3] is
    // programDir, and lines[3] holds its name and size. A value added, removed or moved in one
    // array has to change in the other too, or texts land in the wrong member.
    std::string* fields[] = {&raw.freeText1,    &raw.freeText2,  &raw.address,    &raw.programDir,
                             &raw.inboundDir,   &raw.netmailDir, &raw.archiveDir, &raw.archiver,
                             &raw.leagueNumber, &raw.freeText3};
    size_t field = 0;
    struct Line {
      const char* name;
      int16_t size;
      bool directory;
    };
    const Line lines[] = {{"text1", BBSStruct::kFreeText1Size, false},
                          {"text2", BBSStruct::kFreeText2Size, false},
                          {"address", BBSStruct::kAddressSize, false},
                          {"programDir", BBSStruct::kDirSize, true},
                          {"inboundDir", BBSStruct::kDirSize, true},
                          {"netmailDir", BBSStruct::kDirSize, true},
                          {"archiveDir", BBSStruct::kDirSize, true},
                          {"archiver", BBSStruct::kArchiverSize, false},
                          {"leagueNumber", BBSStruct::kLeagueNumberSize, false},
                          {"text3", BBSStruct::kFreeText3Size, false}};
    Json values = Json::object();
    std::optional<ValueLineReader> reader = ValueLineReader::Open("bbs.cfg");
    for (const Line& line : lines) {
      // Without a reader each value counts as missing and raw keeps its default members; Settings
      // itself raises no fault.
      std::optional<ValueLine> value = reader ? reader->Next(line.size) : std::nullopt;
      if (value) *fields[field] = value->text;
      // Advanced before the test for a missing value, because the continue below would otherwise
      // leave fields one step behind lines.
      ++field;
      if (!value) {
        values[line.name] = "(missing)";
        continue;
      }
      std::string shown = "line " + std::to_string(value->line) + ": " + L(value->text);
      // Only a text with a colon as its second character, such as C:\ZEP, is resolved to a host
      // path. Anything else in a directory line is shown just as read.
      if (line.directory && value->text.size() >= 2 && value->text[1] == ':') {
        const std::string host = HostOf(value->text);
        shown += " = " + host + (fs::IsDirectory(value->text) ? "" : " (not there)");
      }
      values[line.name] = shown;
    }
    // Stored before the changes below, so the report shows the archiver and the archive directory
    // as bbs.cfg has them, while the returned copy is normalised.
    report["bbs.cfg"] = std::move(values);
    if (!raw.archiver.empty()) raw.archiver[0] = static_cast<char>(std::toupper(raw.archiver[0]));
    if (!raw.archiveDir.empty() && raw.archiveDir.back() == '\\') raw.archiveDir.pop_back();
    return raw;
  }

  // Looks for the three programs in the archive directory and marks those the configured archiver
  // calls for: ARJ alone, or PKZIP and PKUNZIP together. The outcome only goes into the report and
  // raises no fault. It may be given the raw values of Settings when zepmaint would refuse
  // bbs.cfg, so it should rely on no more than archiveDir and archiver.
  void Archivers(const BBSStruct& bbs) {
    Json found = Json::object();
    struct Program {
      const char* name;
      Archiver archiver;
      bool needed;
    };
    const Program programs[] = {{"ARJ.exe", Archiver::kArj, bbs.UsesArj()},
                                {"PKZIP.exe", Archiver::kPkzip, !bbs.UsesArj()},
                                {"PKUNZIP.exe", Archiver::kPkunzip, !bbs.UsesArj()}};
    for (const Program& p : programs) {
      std::optional<std::string> dos = FindArchiver(bbs.archiveDir, p.archiver);
      found[p.name] = (dos ? HostOf(*dos) : std::string("not found")) +
                      (p.needed ? " (used: archiver " + bbs.archiver + ")" : "");
    }
    report["archivers"] = std::move(found);
  }

  // Tests the two directories below the program directory that league commands need. Each missing
  // one is a fault of its own, with the host path in the fix so that the sysop can create it
  // directly.
  void Subdirectories(const BBSStruct& bbs) {
    for (const char* sub : {"data", "outbound"}) {
      const std::string dos = bbs.programDir + "\\" + sub;
      if (!fs::IsDirectory(dos)) {
        Fault("directory-missing", dos,
              "the directory " + L(dos) + " (" + HostOf(dos) +
                  ") is missing: make it; league commands end with exit code 10 without it",
              "make the directory " + HostOf(dos));
      }
    }
  }

  // What the running user may do: a run reads and writes every directory it works in and the
  // league files there, and reads the archive directory.
  void Access(const BBSStruct& bbs) {
    report["user"] = fs::RunningUser();
    struct Place {
      const char* what;
      std::string dos;
      bool write;
    };
    // The flag says whether write access is needed too. It picks both the test and the wording of
    // the fault, and only the archive directory gets by with reading.
    const std::vector<Place> places = {
        {"the program directory", bbs.programDir, true},
        {"the data directory", bbs.programDir + "\\data", true},
        {"the outbound directory", bbs.programDir + "\\outbound", true},
        {"the inbound directory", bbs.inboundDir, true},
        {"the netmail directory", bbs.netmailDir, true},
        {"the archive directory", bbs.archiveDir, false}};
    for (const Place& place : places) {
      if (const std::optional<std::string> problem = fs::AccessProblem(place.dos, place.write)) {
        Fault("no-access", place.dos,
              std::string(place.what) + " " + L(place.dos) + ": " + *problem +
                  (place.write ? "; a run must read and write it" : "; a run must read it"),
              AccessFix(place.write));
      }
    }
    // Rights on a directory do not extend to the files in it: a league file left by another user
    // can be unwritable in a directory that passed above. So the files are tested one by one,
    // everything in data but only *.dat and *.ctl in the program directory.
    const std::pair<std::string, const char*> files[] = {
        {bbs.programDir + "\\data", "*.*"}, {bbs.programDir, "*.dat"}, {bbs.programDir, "*.ctl"}};
    for (const auto& [dir, pattern] : files) {
      for (const fs::FoundFile& found : fs::Find(dir + "\\" + pattern)) {
        const std::string dos = dir + "\\" + found.name;
        if (const std::optional<std::string> problem = fs::AccessProblem(dos, true)) {
          Fault("no-access", dos, L(dos) + ": " + *problem + "; a run must read and write it",
                AccessFix(true));
        }
      }
    }
  }

  // Everything after a readable bbs.cfg.
  void League(RunContext& context) {
    const BBSStruct& bbs = context.Settings();
    const Paths& paths = context.paths();
    // haveNetwork says only that network.ctl exists, while the optional network below is filled
    // only if it could be read. Both are needed: a file that is there but refused gives
    // haveNetwork true and network empty.
    const bool haveNetwork = Exists(paths.NetworkControl());
    const bool haveMarker = Exists(paths.HubMarker());
    std::optional<NetworkStruct> network;
    Json league = Json::object();
    // The marker decides first, so a BBS with hubnode.dat counts as hub even when network.ctl is
    // missing; network.ctl alone makes it a member.
    league["state"] = haveMarker ? "hub" : haveNetwork ? "member" : "none";
    league["number"] = IntegerValue(bbs.leagueNumber);
    if (haveNetwork) {
      try {
        // If this throws, network stays empty and the report keeps just the state and the league
        // number. The later checks then run without a generation to compare with.
        network = context.Network();
        league["generation"] = Stamp(network->creationDate);
        league["maxBbs"] = network->maxBbs;
        league["maxBoothsPerBbs"] = network->maxBoothsPerBbs;
        league["allow"] = {{"anonymous", network->allowAnonymous},
                           {"addChoices", network->allowAddChoices},
                           {"expire", network->allowExpire},
                           {"make", network->allowMake},
                           {"delete", network->allowDelete}};
        // Limits no league has are refused by Network() and reported below.
      } catch (const Fatal& fatal) {
        Fault("control-file-unreadable", paths.NetworkControl(),
              "network.ctl: " + L(FatalText(fatal)),
              "a member gets the hub's network.ctl with SYNC; the hub founds its league again "
              "with RESET");
      }
    }
    if (haveMarker && !haveNetwork) {
      Fault("control-file-missing", paths.HubMarker(),
            "hubnode.dat is there but network.ctl is not: the hub must found its league again "
            "with RESET",
            "found the league again with RESET");
    }
    // Compared only when network.ctl was readable, since its creationDate is the value the marker
    // should repeat.
    if (haveMarker && network) {
      std::optional<File> marker = File::Open(paths.HubMarker(), File::Mode::kRead);
      const std::string bytes = marker ? marker->ReadAll() : std::string();
      // The length is tested first, so GetInt32 is reached only with its four bytes present. A
      // marker that cannot be opened gives an empty text and ends in the same note as one with
      // other contents.
      if (bytes.size() != 4 || codec::GetInt32(reinterpret_cast<const uint8_t*>(bytes.data())) !=
                                   network->creationDate) {
        Note("hubnode.dat does not hold the generation of network.ctl (it is only a marker)");
      }
    }
    // A note and not a fault, because this is the ordinary state of a BBS before its first RESET.
    if (!haveMarker && !haveNetwork) {
      Note(
          "this BBS belongs to no league: RESET founds one as hub (with a nodelist source and "
          "route.ctl), or joins one (answer not the hub, then SYNC once the hub's files are "
          "in the inbound directory)");
    }
    report["league"] = std::move(league);

    // Tested with a sample name, so a program directory that is too deep shows up before any
    // packet has been written.
    const std::string sample = SamplePacketPath(paths.outbound);
    if (!FitsNetmailSubject(sample)) {
      Fault("path-too-long", paths.program,
            "packets in outbound have host paths like " + HostOf(sample) +
                ", longer than a netmail subject holds (71 characters): OUTBOUND keeps the "
                "journal and INBOUND the packets to relay, and both end with exit code 10; "
                "choose a shorter program directory",
            "move the program directory to a shorter host path (or map its drive deeper)");
    }
    Nodelists(context, network, haveMarker);
    // Must come before Routes: it sets thisNodeId, and its result tells Routes whether that number
    // may be used.
    const bool located = NodeDirectory(context, haveNetwork, haveMarker);
    Routes(context, haveNetwork, haveMarker, located);
    Journal(paths);
    History(paths, network);
    Waiting(context, network, "outbound", paths.outbound, false);
    Waiting(context, network, "inbound", paths.inbound, true);
  }

  // Reads each nodelist source in the program directory, lists its entries, reports its faults and
  // works out which source the next COMPILE would take. Older sources are checked as strictly as
  // the newest one.
  void Nodelists(RunContext& context, const std::optional<NetworkStruct>& network,
                 bool haveMarker) {
    const Paths& paths = context.paths();
    const std::string& address = context.Settings().address;
    Json sources = Json::object();
    std::optional<fs::FoundFile> directory = fs::Stat(paths.NodeDirectory());
    // Puts the date above the 16 bits of the time, so one comparison orders two files: a file one
    // day later is greater by 65536 before the time counts, and the time adds at most 65535.
    const auto stamp = [](const fs::FoundFile& f) {
      return static_cast<int64_t>(f.date) << 16 | f.time;
    };
    std::string next;
    // Without a node directory the start is -1, below every possible stamp, so even a source with
    // date and time 0 counts as newer.
    int64_t newest = directory ? stamp(*directory) : -1;
    bool any = false;
    for (const fs::FoundFile& found : fs::Find(paths.InProgram(files::kNodelistSourcePattern))) {
      // Kept copies and backups are passed over before any is set, so a directory that holds
      // nothing else counts as having no source.
      if (fs::WildcardMatch(files::kNodelistKeptCopy, found.name) ||
          fs::WildcardMatch(files::kNodelistBackup, found.name)) {
        continue;
      }
      any = true;
      // Strictly newer: a source with the same stamp as zepnodes.dat is not taken, and of two
      // sources with equal stamps the one found first stays.
      if (stamp(found) > newest) {
        newest = stamp(found);
        next = found.name;
      }
      const std::string source = paths.InProgram(found.name);
      const std::vector<NodelistEntry> entries = ReadNodelist(source);
      Json listed = Json::array();
      bool own = false;
      for (const NodelistEntry& e : entries) {
        listed.push_back(L("line " + std::to_string(e.line) + ": BBS " + std::to_string(e.bbsId) +
                           " " + e.address + " " + e.text1 + ", " + e.text2));
        // An incomplete entry does not count as listing this BBS, even if its address matches. The
        // loop goes on after a match, so a second entry with the same address is held to the hub
        // rule too.
        if (e.complete && e.address == address) {
          own = true;
          if (haveMarker && e.bbsId != 1) {
            Fault("hub-not-first", source,
                  found.name + " line " + std::to_string(e.line) + ": this BBS (" + L(address) +
                      ") is the hub and must be BBS 1, not BBS " + std::to_string(e.bbsId),
                  "list this BBS as BBS 1 in " + found.name);
          }
        }
      }
      // The limit passed is 0 when no network.ctl could be read.
      for (const NodelistFault& fault : NodelistFaults(entries, network ? network->maxBbs : 0)) {
        Fault(fault.code, source, L(found.name + " " + fault.text), fault.fix);
      }
      if (!own) {
        Fault("nodelist-lacks-this-bbs", source,
              found.name + ": this BBS's address " + L(address) +
                  " (bbs.cfg) is not listed; every run after COMPILE would end with exit code 1",
              "list this BBS's address " + L(address) + " in " + found.name +
                  ", or correct the address in bbs.cfg");
      }
      sources[found.name] = std::move(listed);
    }
    if (!any && haveMarker) {
      Note("no nodelist source (zepnlist.NNN): a RESET of the league needs one");
    }
    // next is empty when no source is newer than zepnodes.dat, and then nothing is said about
    // COMPILE.
    if (!next.empty()) Note("the next COMPILE takes " + next);
    report["nodelist sources"] = std::move(sources);
  }

  // True when this BBS's number is known from the node directory.
  bool NodeDirectory(RunContext& context, bool haveNetwork, bool haveMarker) {
    Json nodes = Json::object();
    const std::optional<fs::FoundFile> directory = fs::Stat(context.paths().NodeDirectory());
    bool located = false;
    if (!directory) {
      nodes["records"] = 0;
      // Without network.ctl a missing node directory is no fault, since the BBS is not in a league
      // yet; the report just shows 0 records.
      if (haveNetwork) {
        Fault("node-directory-missing", context.paths().NodeDirectory(),
              "zepnodes.dat is missing: run COMPILE (the hub needs a nodelist source; a member "
              "gets the hub's with SYNC)",
              kCompileFix);
      }
    } else {
      // The division drops a partial record: 200 bytes show as 2 records, and the 4 bytes left
      // over raise the fault below. The search for this BBS is still tried on such a file.
      nodes["records"] = directory->size / static_cast<int64_t>(ZEPNodeStruct::kSize);
      if (directory->size % static_cast<int64_t>(ZEPNodeStruct::kSize) != 0) {
        Fault("node-directory-damaged", context.paths().NodeDirectory(),
              "zepnodes.dat is damaged: not a whole number of 98-byte records; run COMPILE",
              kCompileFix);
      }
      try {
        // A Fatal leaves thisNodeId at 0 and located false, so Routes skips the checks that need
        // the directory instead of reporting each route as unknown.
        thisNodeId = context.ThisNodeId();
        nodes["this BBS"] = thisNodeId;
        located = true;
        // This test and the next hold the two directions of one rule: the BBS with hubnode.dat is
        // BBS 1, and BBS 1 is the one with hubnode.dat.
        if (haveMarker && thisNodeId != 1) {
          Fault("hub-not-first", context.paths().NodeDirectory(),
                "this BBS is the hub but zepnodes.dat lists its address as BBS " +
                    std::to_string(thisNodeId) + "; the hub is BBS 1",
                "list this BBS as BBS 1 in the nodelist source, then run COMPILE");
        }
        if (!haveMarker && thisNodeId == 1) {
          Fault("member-is-first", context.paths().NodeDirectory(),
                "zepnodes.dat lists this BBS as BBS 1, the hub's number, but it holds no "
                "hubnode.dat",
                "correct the address in bbs.cfg, or ask the hub to correct its nodelist source");
        }
      } catch (const Fatal& fatal) {
        Fault("node-directory-refused", context.paths().NodeDirectory(),
              "zepnodes.dat: " + L(FatalText(fatal)),
              "correct the address in bbs.cfg, or list it in the nodelist source and run "
              "COMPILE");
      }
    }
    report["node directory"] = std::move(nodes);
    return located;
  }

  // Checks route.ctl line by line, then as a whole. A line raises at most one fault, by the first
  // test that fits: not a number, listed before, this BBS itself, unknown in zepnodes.dat. If this
  // BBS is listed twice, the first line is reported as a route to itself and the second as a
  // repeat.
  void Routes(RunContext& context, bool haveNetwork, bool haveMarker, bool located) {
    const Paths& paths = context.paths();
    Json routes = Json::array();
    std::optional<ValueLineReader> reader = ValueLineReader::Open(paths.Routes());
    if (!reader) {
      const std::string why =
          "route.ctl is missing: OUTBOUND, ADD and RESET as hub end with exit code 10 without "
          "it; a member lists its hub (1), the hub lists its members";
      // A missing route.ctl is a fault once there is a sign of league use, be it network.ctl, the
      // marker or a nodelist source. Otherwise the same text is only a note.
      if (haveNetwork || haveMarker ||
          !fs::Find(paths.InProgram(files::kNodelistSourcePattern)).empty()) {
        Fault("routes-missing", paths.Routes(), why,
              "write route.ctl: one BBS number a line, the hub (1) for a member");
      } else {
        Note(why);
      }
      report["route.ctl"] = std::move(routes);
      return;
    }
    // Maps a BBS number to the line that first listed it.
    std::map<int, int> seen;
    bool listsHub = false;
    while (std::optional<ValueLine> value = reader->Next(17)) {
      const std::string at = "route.ctl line " + std::to_string(value->line) + ": ";
      const int16_t target = static_cast<int16_t>(IntegerValue(value->text));
      std::string shown = "line " + std::to_string(value->line) + ": BBS " + std::to_string(target);
      if (!IsNumber(value->text)) {
        Fault("route-not-a-number", paths.Routes(),
              at + "\"" + L(value->text) + "\" is not a BBS number",
              "write one BBS number a line in route.ctl");
      } else if (auto first = seen.find(target); first != seen.end()) {
        Fault("route-twice", paths.Routes(),
              at + "BBS " + std::to_string(target) + " is listed twice (also on line " +
                  std::to_string(first->second) + "): it would get every packet twice",
              "remove one of the two lines from route.ctl");
      } else if (located && target == thisNodeId) {
        Fault("route-to-itself", paths.Routes(),
              at + "BBS " + std::to_string(target) + " is this BBS itself",
              "remove the line from route.ctl");
      } else if (located) {
        // Caught here for each line, so a number the directory refuses becomes a fault of that
        // line and the lines after it are still checked.
        try {
          if (const std::optional<ZEPNodeStruct> node = context.Node(target)) {
            shown += " " + L(node->address + " " + node->description1);
          } else {
            Fault("route-unknown", paths.Routes(),
                  at + "BBS " + std::to_string(target) +
                      " has no entry in zepnodes.dat: no packet reaches it; add it to the "
                      "nodelist source",
                  "add BBS " + std::to_string(target) +
                      " to the nodelist source and run COMPILE, or remove the line");
          }
        } catch (const Fatal& fatal) {
          Fault("route-unknown", paths.Routes(),
                at + "BBS " + std::to_string(target) + ": " + L(FatalText(fatal)),
                "add BBS " + std::to_string(target) +
                    " to the nodelist source and run COMPILE, or remove the line");
        }
      }
      seen.emplace(target, value->line);
      listsHub = listsHub || target == 1;
      routes.push_back(shown);
    }
    // An empty list is a fault for a member, which then sends to nobody, but only a note for the
    // hub, whose list can stay empty until ADD enters the first member.
    if (haveNetwork && seen.empty() && !haveMarker) {
      Fault("routes-none", paths.Routes(),
            "route.ctl lists no BBS: nothing this BBS sends reaches the league, and it passes "
            "nothing on",
            "list the hub (or the regional hub this BBS sends to) in route.ctl");
    } else if (haveNetwork && seen.empty()) {
      Note("route.ctl lists no BBS yet: the hub's packets reach no member until ADD lists one");
    } else if (haveNetwork && !haveMarker && !listsHub) {
      Note(
          "route.ctl does not list the hub, BBS 1: this BBS reaches the league only through the "
          "BBSes it lists, which must pass its packets on (a regional hub lists 1)");
    }
    report["route.ctl"] = std::move(routes);
  }

  // The packet history: every link's next serial, the gaps that never filled and the packets
  // waiting in inbound for their predecessors.
  void History(const Paths& paths, const std::optional<NetworkStruct>& network) {
    const PacketHistory history(paths.data);
    Json shown = Json::object();
    Json links = Json::object();
    for (const auto& [sender, expected] : history.Links()) {
      links["BBS " + std::to_string(sender)] = "next hop serial " + std::to_string(expected);
    }
    shown["links"] = std::move(links);
    Json gaps = Json::array();
    for (const PacketGap& gap : history.gaps()) {
      const std::string text = Format(
          "hop serials %u-%u from BBS %d never arrived (waited for since %s): what they "
          "held is missing here and on every BBS behind this one; the remedy is a fresh "
          "ADD of this BBS (README: Packets on their way)",
          gap.first, gap.last, gap.sender, ShownStamp(gap.since).c_str());
      gaps.push_back(text);
      // The same text goes into the history section and into the faults, so a gap counts in the
      // verdict.
      Fault("history-gap", paths.InData(files::kPacketHistory), text,
            "run ADD for this BBS on the hub");
    }
    shown["gaps"] = std::move(gaps);
    // Waiting packets are looked up by league generation, so they are left out when network.ctl
    // was not readable. They are notes because INBOUND settles them without the sysop.
    if (network) {
      for (const WaitingPacket& packet : PacketsWaiting(paths, history, network->creationDate)) {
        Note(
            Format("%s (%s %u from BBS %d) waits for hop serials %u-%u; INBOUND "
                   "applies it once they came, or once it is a week old",
                   packet.name.c_str(),
                   packet.announcement ? "announcing the last hop serial" : "hop serial",
                   packet.hopSerial, packet.sender, packet.firstMissing, packet.lastMissing));
      }
    }
    report["packet history"] = std::move(shown);
  }

  void Journal(const Paths& paths) {
    Json journal = Json::object();
    // No journal is an ordinary state, shown as 0 operations.
    if (!Exists(paths.Journal())) {
      journal["operations"] = 0;
    } else {
      Update update;
      // The path has to be set before reading, since the read takes no argument and works on the
      // Update's own members.
      update.updatePath = paths.Journal();
      const OperationList list = update.ReadAllUpdateRecords();
      journal["operations"] = list.operations.size();
      // endOffset is where the last whole operation ends: a file of 500 bytes with endOffset 480
      // is reported with 20 unfinished bytes.
      if (list.endOffset != list.fileSize) {
        Note("data\\update.dat ends in " + std::to_string(list.fileSize - list.endOffset) +
             " bytes of an unfinished operation; OUTBOUND leaves them for the next run");
      }
    }
    report["journal"] = std::move(journal);
  }

  // The files waiting in outbound (for the mailer) or inbound (for INBOUND and SYNC).
  void Waiting(RunContext& context, const std::optional<NetworkStruct>& network,
               const std::string& title, const std::string& dir, bool inbound) {
    Json files = Json::array();
    // The league number is needed in two forms: tag as file names carry it, and league as the
    // number in a packet's header.
    const std::string tag = files::LeagueTag(context.Settings().leagueNumber);
    const int league = IntegerValue(context.Settings().leagueNumber);
    for (const fs::FoundFile& found : fs::Find(dir + "\\zep*.*")) {
      const std::string dos = dir + "\\" + found.name;
      const std::string kind = KindFromName(found.name);
      std::string lower = found.name;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      std::string shown = found.name + ": " + kind;
      if (kind != "packet") {
        // Files other than packets are judged by name alone, by the sixth to eighth characters:
        // zepxx012.zip gives 012. A name under 8 characters, dot and extension included, gives an
        // empty text, which also keeps substr within the name.
        const std::string theirs = lower.size() >= 8 ? lower.substr(5, 3) : "";
        const bool ours = theirs == tag;
        shown += ours ? " of this league" : " of league " + theirs;
        if (inbound) shown += ours ? ", SYNC takes it" : ", SYNC leaves it";
        // Only inbound raises a fault; in outbound the other league's number is just shown.
        if (inbound && !ours) {
          Fault("inbound-other-league", dos,
                title + " " + found.name + ": it is for league " + theirs +
                    ", this BBS is in league " + tag + "; SYNC leaves it there",
                "remove it from the inbound directory, or correct the league number in bbs.cfg");
        }
        files.push_back(L(shown));
        continue;
      }
      Update update;
      update.packetPath = dos;
      OperationList list;
      // Fills list and also update.packetId, which id below refers to. The header is used only
      // when the result is true.
      const bool isPacket = update.ReadAllPacketRecords(list);
      const PacketIdStruct& id = update.packetId;
      std::string why;
      if (!isPacket) {
        why = "it is not a packet (no " + std::string(PacketIdStruct::kSignatureText) + " header)";
      } else {
        shown += " from BBS " + std::to_string(id.fromBbs) + " to BBS " + std::to_string(id.toBbs) +
                 ", " + std::to_string(list.operations.size()) + " operations";
        // The rule INBOUND takes a packet by: a header, operations, this league, this generation.
        if (list.operations.empty()) {
          // The first reason that fits is the one shown, and an empty why means INBOUND takes the
          // packet. The test for network has to stay ahead of the generation test, which
          // dereferences it.
          why = "it holds no whole operation";
        } else if (id.leagueNumber != league) {
          why = "it is for league " + std::to_string(id.leagueNumber) + ", this BBS is in league " +
                std::to_string(league);
        } else if (!network) {
          why = "this BBS has no network.ctl yet";
        } else if (id.networkDate != network->creationDate) {
          why = "it belongs to the league generation of " +
                Stamp(id.networkDate)["utc"].get<std::string>() + ", this BBS holds the one of " +
                Stamp(network->creationDate)["utc"].get<std::string>();
        }
        // Independent of why: a packet that INBOUND applies can still have a cut-off tail, so this
        // is a note beside the verdict on the packet.
        if (list.endOffset != list.fileSize) {
          Note(title + " " + found.name + ": " + std::to_string(list.fileSize - list.endOffset) +
               " bytes after the last whole operation are not applied");
        }
      }
      // For outbound the reason is dropped and only the addresses and the number of operations are
      // shown, because these packets are for other BBSes to take.
      if (inbound) {
        shown += why.empty() ? ", INBOUND applies it" : ", INBOUND passes it over";
        if (!why.empty()) {
          Fault("inbound-passed-over", dos,
                title + " " + found.name + ": INBOUND passes it over and leaves it there: " + why,
                "remove it from the inbound directory (or ask its sender what it is)");
        }
      }
      files.push_back(L(shown));
    }
    report[title] = std::move(files);
  }
};

}  // namespace

// Runs the checks from the outside in and stops going deeper at the first level that fails, since
// the later ones would only repeat its cause. It changes the process's current directory, so a
// caller must resolve relative paths of its own beforehand.
CheckResult CheckSetUp(const std::string& directory, const Charset& charset) {
  Checker check{charset};
  std::error_code error;
  stdfs::path start = stdfs::absolute(directory, error).lexically_normal();
  // A trailing slash leaves an empty last part: /bbs/ becomes /bbs here. Otherwise the comparison
  // with the program directory below would report a difference where there is none.
  if (!start.has_filename()) start = start.parent_path();
  check.report["directory"] = start.string();
  check.Drives();
  if (!stdfs::is_directory(start, error)) {
    check.Fault("no-directory", "", start.string() + ": no such directory",
                "name the directory that holds bbs.cfg", start.string());
  } else {
    // bbs.cfg is opened by its bare name from here on, by Settings and by the RunContext, so the
    // directory has to be changed before either reads it.
    stdfs::current_path(start, error);
    if (!stdfs::is_regular_file(start / "bbs.cfg") && !fs::IsFile("bbs.cfg")) {
      check.Fault("no-settings", "bbs.cfg",
                  "there is no bbs.cfg in " + start.string() +
                      ": zepmaint reads it from the directory it is started in",
                  "write bbs.cfg there (zepinfo --init lays out a BBS)",
                  (start / "bbs.cfg").string());
    } else {
      // Read before RunContext gets its turn, so the report holds the values line by line even
      // when zepmaint would refuse them.
      const BBSStruct raw = check.Settings();
      RunContext context;
      bool readable = false;
      try {
        // Called for its Fatal alone; the settings themselves are fetched again below, once they
        // are known to be accepted.
        context.Settings();
        readable = true;
      } catch (const Fatal& fatal) {
        check.Fault("settings-refused", "bbs.cfg", "bbs.cfg: " + check.L(FatalText(fatal)),
                    "correct bbs.cfg or the drive mapping (ZEPMAINT_DRIVE_X) it names",
                    (start / "bbs.cfg").string());
        // Even with refused settings the archivers can be looked up, provided the archive
        // directory names a drive.
        if (raw.archiveDir.size() >= 2 && raw.archiveDir[1] == ':') check.Archivers(raw);
      }
      if (readable) {
        const BBSStruct& bbs = context.Settings();
        check.Archivers(bbs);
        const std::optional<std::string> programDir = fs::HostPath(bbs.programDir);
        // Compares the paths as text, so a second name for the same directory, such as a symbolic
        // link, also gives the note. The checks that follow use the program directory of bbs.cfg,
        // not start.
        if (programDir && stdfs::path(*programDir) != start) {
          check.Note("the program directory " + check.L(bbs.programDir) + " is " + *programDir +
                     ", not " + start.string() + "; zepmaint reads its league files there");
        }
        check.Subdirectories(bbs);
        check.Access(bbs);
        check.League(context);
      }
    }
  }
  CheckResult result;
  // Counted before the faults are moved into the report, because the moved-from list no longer
  // tells their number. The verdict uses this saved count.
  result.faults = static_cast<int>(check.faults.size());
  check.report["notes"] = std::move(check.notes);
  check.report["faults"] = std::move(check.faults);
  check.report["verdict"] = result.faults == 0
                                ? std::string("a run would work")
                                : std::to_string(result.faults) + " fault(s): a run would trip";
  // A copy, so that the next line can reduce each fault to its message for readers while report
  // keeps the full objects with code, file and fix for scripts. The move of check.report must come
  // after it.
  result.text = check.report;
  for (Json& fault : result.text["faults"]) fault = fault["message"];
  result.report = std::move(check.report);
  return result;
}

}  // namespace zep::info
