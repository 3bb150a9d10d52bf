// zepinfo on every kind of file a small league produces, as text and as JSON, and on damaged
// files and files of another kind.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/bbs_tree.h"

namespace zep::testing {
namespace {

// Runs zepinfo from "/" with nothing added to the environment and no input. RunProgram also drops
// ZEPMAINT_DRIVE_ variables, so zepinfo gets no drive mapping and the tests hand it full host
// paths from tree.Host().
RunResult Info(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {ZepinfoBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, "/", {}, "");
}

// Each test gets a fresh fixture, so SetUp builds a new league folder every time and no test sees
// files another one changed. ExpectShows then checks one file in both output forms.
class ZepinfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.WriteText("ZEP/zepnlist.001",
                   BbsTree::NodelistText({{1, "1:234/5", "The Hub", "Here"}, {2, "1:234/6"}}));
    // The nodelist and the route file have to be in place before RESET runs on them.
    tree.WriteRoutes({2});
    // The input answers RESET's questions in order. The 10 and the 20 come back below as maxBbs
    // and maxBoothsPerBbs in network.ctl.
    RunResult reset = tree.Run({"RESET"}, "yy10\n20\nyyyyy");
    ASSERT_EQ(reset.exitCode, 0) << reset.out << reset.err;
    // Clears the messages present after RESET, so that they cannot be mistaken for the netmail a
    // test makes itself.
    for (const std::string& message : tree.List("MAIL")) tree.Remove("MAIL/" + message);
    // The first name after "make" is the booth and the rest are its choices, so Soup is choice 2
    // of Lunch. The vote after it needs this booth to exist.
    ASSERT_EQ(RunDoor(tree, {"make", "Lunch", "Pizza", "Soup"}).exitCode, 0);
    ASSERT_EQ(RunDoor(tree, {"vote", "Ann Smith", "1", "Lunch", "Soup"}).exitCode, 0);
  }

  // Runs zepinfo on a file of the tree and checks that every text appears in its output, and the
  // exit code (1: a nodelist source with faults).
  void ExpectShows(const std::string& relative, const std::vector<std::string>& texts,
                   int exitCode = 0) {
    // Adds the file name to every failure below, since many files go through these same lines.
    SCOPED_TRACE(relative);
    RunResult run = Info({tree.Host(relative)});
    // A failed ASSERT leaves only this helper; the calling test goes on with its next file.
    ASSERT_EQ(run.exitCode, exitCode) << run.err;
    for (const std::string& text : texts)
      EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    RunResult json = Info({"--json", tree.Host(relative)});
    ASSERT_EQ(json.exitCode, exitCode) << json.err;
    // The JSON form has to be a single object, from its opening brace to a closing brace and one
    // line end.
    EXPECT_EQ(json.out.front(), '{');
    EXPECT_EQ(json.out.substr(json.out.size() - 2), "}\n");
  }

  BbsTree tree;
};

TEST_F(ZepinfoTest, ShowsEveryKindOfLeagueFile) {
  ExpectShows("ZEP/data/bbs00001.dat",
              {"kind: booths", "name: Lunch", "text: Pizza", "text: Soup", "votes: 1"});
  // The user file holds the number of the choice, not its text: 2 stands for Soup, the second
  // choice given to "make".
  ExpectShows("ZEP/data/user.dat", {"kind: users", "name: Ann Smith", "bbs: 1", "choice: 2"});
  ExpectShows("ZEP/data/update.dat",
              {"kind: journal", "operation: add booth", "operation: add choice",
               "operation: add vote", "booth: Lunch", "choice: Soup"});
  ExpectShows("ZEP/network.ctl", {"kind: network", "maxBbs: 10", "maxBoothsPerBbs: 20"});
  ExpectShows("ZEP/HubNode.dat", {"kind: hub", "creationDate:"});
  // The node file has a record for each of the 10 BBS numbers the league allows, though the
  // nodelist names only two.
  ExpectShows("ZEP/zepnodes.dat", {"kind: nodes", "records: 10", "address: 1:234/6"});

  // The packet, history and netmail checks below all read what this one OUTBOUND run leaves
  // behind.
  RunResult outbound = tree.Run({"OUTBOUND"});
  ASSERT_EQ(outbound.exitCode, 0) << outbound.err;
  const std::vector<std::string> packets = tree.List("ZEP/outbound");
  // Must stop the test when it fails, because packets[0] is used from here on.
  ASSERT_EQ(packets.size(), 1u);
  ExpectShows("ZEP/outbound/" + packets[0],
              {"kind: packet", "fromBbs: 1", "toBbs: 2", "leagueNumber: 7", "signature: WELKOR",
               "operation: add vote"});
  // OUTBOUND numbered its packet: the history holds the serials given.
  ExpectShows("ZEP/data/zephist.dat", {"kind: history", "lastCreatorSerial: ", "receiver: 2",
                                       "lastHopSerial: 1", "announcements: 0"});
  // The address is that of BBS 2 in SetUp's nodelist, and the text must name the packet found
  // above. The doubled backslash looks for the control byte in its escaped, printable form.
  ExpectShows("MAIL/2.msg", {"kind: netmail", "to: ZEPMaint at 1:234/6", "attribute: \"0x0191\"",
                             packets[0], "\\x01FLAGS KFS"});

  // JSON carries the same values.
  RunResult json = Info({"--json", tree.Host("ZEP/data/bbs00001.dat")});
  // These searches fix the compact layout too: no blanks after colons or commas, and the keys in
  // this order.
  EXPECT_NE(json.out.find("\"kind\":\"booths\""), std::string::npos);
  EXPECT_NE(json.out.find("{\"slot\":2,\"text\":\"Soup\",\"votes\":1}"), std::string::npos);
}

// Equal, but for an empty list or object, which the text form shows as "(none)".
void ExpectSameValues(const nlohmann::json& read, const nlohmann::json& shown,
                      const std::string& where) {
  if (shown.is_structured() && shown.empty()) {
    EXPECT_EQ(read, "(none)") << where;
  } else if (shown.is_structured()) {
    // Type and size are settled before going deeper, and a failed ASSERT returns here, so the
    // indexing below stays within both values.
    ASSERT_EQ(read.type(), shown.type()) << where << ": " << read;
    ASSERT_EQ(read.size(), shown.size()) << where << ": " << read;
    if (shown.is_array()) {
      for (size_t i = 0; i < shown.size(); ++i) {
        ExpectSameValues(read[i], shown[i], where + "/" + std::to_string(i));
      }
    } else {
      for (const auto& [key, value] : shown.items()) {
        // Equal sizes together with every shown key being present mean that the two objects have
        // the same keys. The check also has to come before read[key], which needs an existing key
        // on a const value.
        ASSERT_TRUE(read.contains(key)) << where << ": no " << key << " in " << read;
        ExpectSameValues(read[key], value, where + "/" + key);
      }
    }
  } else {
    // The comparison includes the type: a name "123" that YAML read as the number 123 differs from
    // the string in the JSON.
    EXPECT_EQ(read, shown) << where;
  }
}

// A YAML reader reads the text form as the values --json gives, however the sysops named their
// booths and choices.
TEST_F(ZepinfoTest, TheTextFormReadsAsYamlWithTheSameValues) {
  // The first text of each row is the booth and the others are its choices. Unquoted, many would
  // change their type in YAML: "yes" becomes true, "~" null, 0x1F the number 31 and 12:30 the
  // base-60 number 750. The literal with \x81 is split because the "be" of "ber" would otherwise
  // be read as more hex digits.
  const std::vector<std::vector<std::string>> booths = {
      {"no: way",
       "yes",
       "null",
       "No",
       "123",
       "0x1F",
       "1e3",
       "12:30",
       "2021-01-05",
       " blank ",
       "trail ",
       "# hash",
       "a #b",
       "- dash",
       "'single",
       "\"double\" quote",
       "back\\slash",
       "@at",
       "%pct",
       "*star",
       "&amp",
       "!bang",
       "|pipe",
       ">gt",
       "[flow",
       "{flow",
       "key:",
       "~",
       "?q",
       "Tab\there",
       "\x81"
       "ber"},
      {"yes", "-5", ".inf", "on", "2021-01-05 10:20:30", "a: b: c", "=", "<<", "\x01kludge"},
      {"- 12", "Pizza"},
  };
  for (const std::vector<std::string>& booth : booths) {
    std::vector<std::string> args = {"make"};
    args.insert(args.end(), booth.begin(), booth.end());
    ASSERT_EQ(RunDoor(tree, args).exitCode, 0) << booth[0];
  }
  // Both files carry the names: the booth database holds them as they stand now, the journal as
  // operations.
  for (const char* file : {"ZEP/data/bbs00001.dat", "ZEP/data/update.dat"}) {
    SCOPED_TRACE(file);
    const RunResult text = Info({tree.Host(file)});
    const RunResult json = Info({"--json", tree.Host(file)});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // PyYAML reads the text form from standard input and prints it again as JSON, so both sides
    // can be compared as JSON values. A name taken for a date also fails here, as json.dumps
    // refuses dates.
    const RunResult yaml =
        RunProgram({"/usr/bin/python3", "-c",
                    "import json, sys, yaml; print(json.dumps(yaml.safe_load(sys.stdin.read())))"},
                   "/", {}, text.out);
    ASSERT_EQ(yaml.exitCode, 0) << yaml.err << text.out;
    const nlohmann::json shown = nlohmann::json::parse(json.out);
    ExpectSameValues(nlohmann::json::parse(yaml.out), shown, "");
    // Every hostile name is among the values compared.
    for (const std::vector<std::string>& booth : booths) {
      // Without this check, names missing from both forms would go unnoticed, since the two would
      // still agree. dump() gives the name quoted and escaped, as it stands in the JSON output.
      EXPECT_NE(json.out.find(nlohmann::json(booth[0]).dump()), std::string::npos) << booth[0];
    }
  }
}

TEST_F(ZepinfoTest, DamagedFilesAndFilesOfAnotherKindGetAClearError) {
  const std::string booths = tree.Read("ZEP/data/bbs00001.dat");
  // The damaged copies keep their league names in a folder of their own, because zepinfo gets no
  // --kind for them and must tell the kind from the file.
  tree.WriteText("cut/bbs00001.dat", booths.substr(0, booths.size() - 100));
  const std::string journal = tree.Read("ZEP/data/update.dat");
  // The last operation loses 10 bytes and 92 remain of it, which is the count the error must give.
  tree.WriteText("cut/update.dat", journal.substr(0, journal.size() - 10));
  tree.WriteText("cut/zepabcde.001", "not a packet at all, just words");
  tree.WriteText("cut/network.ctl", "short");
  // 23 bytes in all: the first 20 pass as a record and the 3 of "cut" are left over, hence "3 of
  // its 23 bytes".
  tree.WriteText("cut/zephist.dat", std::string(20, 'O') + "cut");
  // The right length for one record but not its content, so all 20 bytes are refused. The file
  // name does not give the kind away, so the case passes --kind.
  tree.WriteText("cut/history.bin", std::string(20, 'Q'));
  // Each case pairs the arguments with a piece of the error text that must appear. The last one
  // puts --kind after the file name, so options must be accepted there too.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{tree.Host("cut/bbs00001.dat")}, "not a booth database"},
      {{tree.Host("cut/update.dat")}, "damaged journal: 92 bytes after the last whole operation"},
      {{tree.Host("cut/zepabcde.001")}, "not a packet"},
      {{tree.Host("cut/network.ctl")}, "not a control file"},
      {{tree.Host("cut/zephist.dat")}, "not a packet history: 3 of its 23 bytes"},
      {{"--kind", "history", tree.Host("cut/history.bin")}, "not a packet history: 20 of its"},
      {{"--kind", "packet", tree.Host("ZEP/network.ctl")}, "not a packet"},
      {{"--kind", "netmail", tree.Host("ZEP/data/bbs00001.dat")}, "not a stored netmail message"},
      {{"--kind", "users", "--network", tree.Host("ZEP/network.ctl"),
        tree.Host("ZEP/data/bbs00001.dat")},
       "not a user file of this league"},
      {{tree.Host("ZEP/route.ctl")}, "cannot tell what kind of league file this is"},
      {{tree.Host("ZEP/data/missing.dat"), "--kind", "booths"}, "cannot open"},
  };
  for (const Case& c : cases) {
    RunResult run = Info(c.args);
    // Exit code 2 means that the file could not be shown, as against 1 for a nodelist that is
    // shown along with its faults.
    EXPECT_EQ(run.exitCode, 2) << c.error;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    // Nothing may reach standard output on failure, not even the part of a damaged file that could
    // still be read.
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(ZepinfoTest, HelpVersionAndWrongArguments) {
  const RunResult help = Info({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--check [DIR]"), std::string::npos) << help.out;
  const RunResult version = Info({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // rfind with position 0 matches only at the very start, so the output must begin with the
  // program's name.
  EXPECT_EQ(version.out.rfind("zepinfo ", 0), 0u) << version.out;

  // Wrong arguments end like unreadable files: exit code 2, a message on the error output and no
  // other output. A missing file without --kind is reported as "no such file", while with --kind
  // the test above expects "cannot open".
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--kind", "boths", tree.Host("ZEP/network.ctl")},
       "unknown kind boths; the kinds are booths, users, journal, packet, netmail, nodes, "
       "network, hub, nodelist, archive"},
      {{tree.Host("ZEP/data/bbs00009.dat")}, "no such file"},
      {{"--charset", "NO-SUCH-PAGE", tree.Host("ZEP/network.ctl")}, "unknown code page"},
      {{"--frobnicate", tree.Host("ZEP/network.ctl")}, "unknown option --frobnicate"},
      {{}, "no file given"},
  };
  for (const Case& c : cases) {
    const RunResult run = Info(c.args);
    EXPECT_EQ(run.exitCode, 2) << c.error;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(ZepinfoTest, NodelistSourcesBoothArchivesAndLimitsInAnyCase) {
  tree.WriteText(
      "ZEP/zepnlist.002",
      BbsTree::NodelistText({{1, "1:234/5", "The Hub", "Here"}, {3, "1:234/6"}, {2, "1:234/7"}}));
  ExpectShows("ZEP/zepnlist.002",
              {"kind: nodelist", "line: 6", "bbs: 3", "address: 1:234/6",
               "- \"line 10: BBS 2 comes after BBS 3"},
              1);
  // Older than the node directory, so the ADD below does not compile it.
  tree.SetModified("ZEP/zepnlist.002", time(nullptr) - 86400);

  RunResult add = tree.Run({"ADD", "2"});
  ASSERT_EQ(add.exitCode, 0) << add.out << add.err;
  std::string archive;
  for (const std::string& name : tree.List("ZEP/outbound")) {
    // The archive is found by the start of its name, as the rest of the name and the other files
    // in the directory are not fixed here.
    if (name.rfind("zepna007.", 0) == 0) archive = name;
  }
  // With an empty name the check below would be handed the outbound directory itself.
  ASSERT_FALSE(archive.empty()) << add.out << add.err;
  ExpectShows("ZEP/outbound/" + archive,
              {"kind: archive", "archiver: ARJ", "name: bbs00001.dat", "bytes: 2207", "booths: 1"});

  // The league's limits beside the user file, whatever the case of their name.
  tree.MakeDir("copy");
  tree.MakeDir("copy/data");
  // The copy has the limits only under an upper-case name, one directory above user.dat. As no
  // --network is given, zepinfo has to find them by itself.
  tree.WriteText("copy/NETWORK.CTL", tree.Read("ZEP/network.ctl"));
  tree.WriteText("copy/data/user.dat", tree.Read("ZEP/data/user.dat"));
  ExpectShows("copy/data/user.dat", {"kind: users", "name: Ann Smith"});
}

// DOS doors wrote league texts in code page 437: they show up in UTF-8, or in the code page
// --charset names.
TEST_F(ZepinfoTest, LeagueTextsShowInUtf8FromTheirCodePage) {
  // In code page 437, \x82 is é and \x9B is the cent sign. The literals are split because a digit
  // right after \x9B would count as part of the hex escape.
  ASSERT_EQ(RunDoor(tree, {"make", "Caf\x82 prices",
                           "\x9B"
                           "1",
                           "\x9B"
                           "2"})
                .exitCode,
            0);
  const RunResult json = Info({"--json", tree.Host("ZEP/data/bbs00001.dat")});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_NE(json.out.find("\"name\":\"Caf\xC3\xA9 prices\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"text\":\"\xC2\xA2"
                          "1\""),
            std::string::npos)
      << json.out;
  // The byte must be converted, not passed on as the code point of the same number.
  EXPECT_EQ(json.out.find("\\u0082"), std::string::npos);
  const RunResult text = Info({tree.Host("ZEP/data/bbs00001.dat")});
  EXPECT_NE(text.out.find("name: Caf\xC3\xA9 prices"), std::string::npos) << text.out;
  // The same stored byte \x9B is ø in code page 850, so only the reading changes and the file
  // stays as it was.
  const RunResult cp850 = Info({"--charset", "CP850", tree.Host("ZEP/data/bbs00001.dat")});
  EXPECT_NE(cp850.out.find("text: \xC3\xB8"
                           "1"),
            std::string::npos)
      << cp850.out;
}

}  // namespace
}  // namespace zep::testing
