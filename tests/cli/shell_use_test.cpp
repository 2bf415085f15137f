// The tool as a shell user drives it: pipes in and out, help for each command, folders in name
// order, CSV laid out for other programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "combine/file_fixtures.h"

namespace tw::cli {
namespace {

using tw::testing::readFile;
using tw::testing::runCommand;
using tw::testing::runPython;
using tw::testing::shellQuote;
using tw::testing::TempDir;

const std::string kCli = shellQuote(std::string(TW_BIN_DIR) + "/tallyweave-cli");

TEST(ShellUse, TwoThousandNamesFromAPipeAndTheOutputIntoAnother) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "in");
  std::string list;
  for (int i = 0; i < 2000; ++i) {
    const std::string name = "in/part" + std::to_string(i) + ".csv";
    list += dir.write(name, std::to_string(i) + "\n") + "\n";
  }
  dir.write("list.txt", list);
  int status = -1;
  const std::string lines = runCommand("cat " + shellQuote(dir.file("list.txt")) + " | " + kCli +
                                           " combine -q --files-from - -o - | wc -l",
                                       &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::stoi(lines), 2001);  // the empty row 1, then one row a file

  // A list written on Windows, beside names on the command line, in the order given.
  dir.write("crlf.txt", dir.file("in/part7.csv") + "\r\n\r\n" + dir.file("in/part8.csv") + "\r\n");
  const std::string out = runCommand(kCli + " combine " + shellQuote(dir.file("in/part9.csv")) + " --files-from " +
                                         shellQuote(dir.file("crlf.txt")) + " -o - " + shellQuote(dir.file("in/part1.csv")),
                                     &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "\r\n9\r\n7\r\n8\r\n1\r\n");
}

TEST(ShellUse, EachCommandHasItsOwnHelpOnStandardOutput) {
  TempDir dir;
  struct Case {
    std::string args, first;
  };
  for (const Case& c : std::vector<Case>{{"--help", "Usage:\n  tallyweave-cli combine"},
                                         {"-h", "Usage:\n  tallyweave-cli combine"},
                                         {"combine --help", "Usage: tallyweave-cli combine"},
                                         {"combine -o x.csv -h", "Usage: tallyweave-cli combine"},
                                         {"help combine", "Usage: tallyweave-cli combine"},
                                         {"dump -h", "Usage: tallyweave-cli dump"},
                                         {"dump --help", "Usage: tallyweave-cli dump"}}) {
    int status = -1;
    const std::string err = dir.file("err.txt");
    const std::string out = runCommand(kCli + " " + c.args + " 2>" + shellQuote(err), &status);
    EXPECT_EQ(status, 0) << c.args;
    EXPECT_EQ(out.rfind(c.first, 0), 0u) << c.args << "\n" << out;
    EXPECT_EQ(out.find("stack|sheets"), std::string::npos) << c.args;  // the bench's spelling is not the user's
    EXPECT_EQ(readFile(err), "") << c.args;
  }
  int status = -1;
  const std::string combineHelp = runCommand(kCli + " combine --help", &status);
  for (const char* option : {"--first-header-only", "--source-column", "--match-headers", "--files-from", "--quiet",
                             "--delimiter", "--lf", "--bom", "-o -"}) {
    EXPECT_NE(combineHelp.find(option), std::string::npos) << option;
  }
}

TEST(ShellUse, AFolderIsStackedInTheOrderPeopleReadItsNames) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "in" / "file3");
  for (int i = 1; i <= 12; ++i) dir.write("in/file" + std::to_string(i) + ".csv", std::to_string(i) + "\n");
  dir.write("in/file3/inner.csv", "3a\n");
  dir.write("in/File02b.csv", "2b\n");
  int status = -1;
  std::string out = runCommand(kCli + " combine -o - " + shellQuote(dir.file("in")), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "\r\n1\r\n2\r\n2b\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n");
  // A subfolder's files stand where its name falls: "file3" before "file3.csv".
  out = runCommand(kCli + " combine --include-subfolders -o - " + shellQuote(dir.file("in")), &status);
  EXPECT_EQ(out.substr(0, 22), "\r\n1\r\n2\r\n2b\r\n3a\r\n3\r\n4\r\n");
}

TEST(ShellUse, CsvOutputLaidOutForOtherProgramsReadsBackTheSame) {
  TempDir dir;
  const std::string in = dir.write("in.csv", "plain,\"semi;colon\",\"co,mma\"\n\"two\nlines\",\"say \"\"hi\"\"\",tab\there\n");
  struct Case {
    std::string options, delimiter, ends, bom;
  };
  for (const Case& c : std::vector<Case>{{"--delimiter ';' --lf --bom", ";", "\n", "\xEF\xBB\xBF"},
                                         {"--delimiter=tab --crlf", "\t", "\r\n", ""},
                                         {"--lf", ",", "\n", ""}}) {
    for (const std::string& to : {std::string("-"), dir.file("out.csv")}) {
      int status = -1;
      std::string out = runCommand(kCli + " combine --first-header-only " + c.options + " -o " + shellQuote(to) + " " +
                                       shellQuote(in),
                                   &status);
      ASSERT_EQ(status, 0) << c.options;
      if (to != "-") out = readFile(to);
      ASSERT_EQ(out.rfind(c.bom + "plain" + c.delimiter, 0), 0u) << c.options << "\n" << out;
      EXPECT_EQ(out.substr(out.size() - c.ends.size()), c.ends) << c.options;
      const std::string file = dir.write("got.csv", out);
      const std::string rows = runPython(dir, R"(
import sys, csv
with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:
    print(repr(list(csv.reader(f, delimiter=sys.argv[2]))))
)",
                                         {file, c.delimiter});
      EXPECT_EQ(rows, "[['plain', 'semi;colon', 'co,mma'], ['two\\nlines', 'say \"hi\"', 'tab\\there']]\n") << c.options;
    }
  }
}

// Every option the help lists is offered by the bash completion, which the package installs.
TEST(ShellUse, BashCompletionOffersEveryOptionOfCombine) {
  int status = -1;
  const std::string completion = std::string(TW_SOURCE_DIR) + "/resources/completion/tallyweave-cli";
  const std::string offered = runCommand(
      "bash -c " + shellQuote("source " + shellQuote(completion) +
                              "; COMP_WORDS=(tallyweave-cli combine -); COMP_CWORD=2; _tallyweave_cli;"
                              " printf '%s\\n' \"${COMPREPLY[@]}\""),
      &status);
  ASSERT_EQ(status, 0) << offered;
  const std::string help = runCommand(kCli + " combine --help", &status);
  for (size_t at = 0; (at = help.find("  --", at)) != std::string::npos;) {
    at += 2;
    const size_t end = help.find_first_of(" =,\n", at);
    const std::string option = help.substr(at, end - at);
    if (option != "--") {
      EXPECT_NE(offered.find(option + "\n"), std::string::npos) << option << "\n" << offered;
    }
  }
}

}  // namespace
}  // namespace tw::cli
