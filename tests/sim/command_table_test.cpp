// The simulator's commands are written once, in CommandRows(); the help is made from them, and
// the manual page and README, written by hand, are held to them here.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/commands.h"

namespace vc::sim {
namespace {

std::string Usage(const CommandRow& row) {
  return std::string(row.name) + (row.arguments.empty() ? "" : " ") + std::string(row.arguments);
}

std::set<std::string> Usages(bool faultsOnly) {
  std::set<std::string> usages;
  for (const CommandRow& row : CommandRows())
    if (!faultsOnly || row.group == CommandGroup::Fault) usages.insert(Usage(row));
  return usages;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string SourceFile(const std::string& path) {
  std::ifstream in(std::string(VC_SOURCE_ROOT) + "/" + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CommandTableTest, EveryRowIsFoundByItsNameInAnyCase) {
  for (const CommandRow& row : CommandRows()) {
    std::string upper(row.name);
    for (char& c : upper) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    for (const std::string& name : {std::string(row.name), upper}) {
      const SimLine parsed = ParseCommandLine(name + " x y z");
      EXPECT_EQ(parsed.error.find("unknown command"), std::string::npos)
          << name << ": " << parsed.error;
    }
  }
}

// Each row once, in the table's order and its group's list, its help text whole however it is
// wrapped.
TEST(CommandHelpTest, ListsEveryRowWithItsArgumentsAndItsWholeText) {
  struct Entry {
    std::string usage, text;
    bool fault;
  };
  std::vector<Entry> listed;
  bool inFaults = false;
  for (const std::string& line : Lines(std::string(CommandHelp()))) {
    EXPECT_LE(line.size(), 96u) << line;
    if (line.rfind("Faults on purpose", 0) == 0) inFaults = true;
    if (line.rfind("  A DURATION", 0) == 0) break;
    if (line.size() < 3 || line[0] != ' ') continue;
    const std::size_t text = line.find_first_not_of(' ');
    if (text == 2) {
      const std::size_t gap = line.find("  ", 2);
      ASSERT_NE(gap, std::string::npos) << line;
      listed.push_back(
          {line.substr(2, gap - 2), line.substr(line.find_first_not_of(' ', gap)), inFaults});
    } else {
      ASSERT_FALSE(listed.empty()) << line;
      listed.back().text += " " + line.substr(text);
    }
  }
  const auto rows = CommandRows();
  ASSERT_EQ(listed.size(), rows.size()) << CommandHelp();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(listed[i].usage, Usage(rows[i]));
    EXPECT_EQ(listed[i].text, rows[i].help);
    EXPECT_EQ(listed[i].fault, rows[i].group == CommandGroup::Fault) << listed[i].usage;
  }
}

// A line of roff as it reads: a font macro's arguments joined (.BI and the like alternate the
// font with no blank between them; .B and .I keep their blanks), the changes of font dropped,
// the escapes the page uses turned into their characters.
std::string RoffText(const std::string& line) {
  std::string body = line;
  std::string macro;
  if (!line.empty() && line[0] == '.') {
    const std::size_t blank = line.find(' ');
    macro = line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
    body = blank == std::string::npos ? "" : line.substr(blank + 1);
  }
  std::vector<std::string> arguments;
  for (std::size_t i = 0; i < body.size();) {
    if (body[i] == ' ') {
      ++i;
      continue;
    }
    std::string argument;
    if (body[i] == '"') {
      const std::size_t end = body.find('"', i + 1);
      argument = body.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
      i = end == std::string::npos ? body.size() : end + 1;
    } else {
      const std::size_t end = body.find(' ', i);
      argument = body.substr(i, end == std::string::npos ? std::string::npos : end - i);
      i = end == std::string::npos ? body.size() : end;
    }
    arguments.push_back(argument);
  }
  const bool alternating = macro.size() == 2;
  std::string joined;
  for (const std::string& argument : arguments)
    joined += (joined.empty() || alternating ? "" : " ") + argument;
  if (macro.empty()) joined = body;

  std::string text;
  for (std::size_t i = 0; i < joined.size(); ++i) {
    if (joined[i] != '\\' || i + 1 == joined.size()) {
      text += joined[i];
      continue;
    }
    const char escape = joined[++i];
    if (escape == 'f') {
      i += joined.compare(i + 1, 1, "(") == 0 ? 3 : 1;
    } else if (escape == '(') {
      text += joined.compare(i + 1, 2, "dq") == 0 ? "\"" : "?";
      i += 2;
    } else if (escape == '-') {
      text += '-';
    } else if (escape == 'e') {
      text += '\\';
    } else if (escape != '&') {
      text += escape;
    }
  }
  return text;
}

// The tag of every entry (.TP, then the line it tags) under COMMANDS, and which of them come
// under its faults.
struct ManualCommands {
  std::set<std::string> all, faults;
};

ManualCommands CommandsOfTheManualPage() {
  ManualCommands commands;
  const std::vector<std::string> lines = Lines(SourceFile("dist/man/validator-sim.1.in"));
  bool inCommands = false, inFaults = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(".SH ", 0) == 0) inCommands = lines[i] == ".SH COMMANDS";
    if (lines[i].rfind(".SS ", 0) == 0) inFaults = lines[i] == ".SS Faults on purpose";
    if (inCommands && lines[i] == ".TP" && i + 1 < lines.size()) {
      const std::string tag = RoffText(lines[i + 1]);
      commands.all.insert(tag);
      if (inFaults) commands.faults.insert(tag);
    }
  }
  return commands;
}

TEST(ManualPageTest, ListsEveryCommandOfTheTableWithItsArguments) {
  const ManualCommands manual = CommandsOfTheManualPage();
  ASSERT_FALSE(manual.all.empty()) << "no COMMANDS entries read from " << VC_SOURCE_ROOT;
  for (const CommandRow& row : CommandRows()) {
    const std::string usage = Usage(row);
    EXPECT_TRUE(manual.all.count(usage)) << usage << " is not in the manual page's COMMANDS";
    if (row.group == CommandGroup::Fault)
      EXPECT_TRUE(manual.faults.count(usage)) << usage << " is not under Faults on purpose";
  }
}

TEST(ManualPageTest, ListsNoCommandTheTableLacks) {
  const ManualCommands manual = CommandsOfTheManualPage();
  const std::set<std::string> table = Usages(false);
  for (const std::string& tag : manual.all)
    EXPECT_TRUE(table.count(tag)) << "the manual page lists " << tag
                                  << ", which is no command of the table (or not its arguments)";
  EXPECT_EQ(manual.faults, Usages(true));
}

// README's table of the fault commands, under its heading "| Command | What the validator
// does |", names each by its first cell: "| `drop-echo PERCENT` | ... |".
TEST(ReadmeTest, FaultTableListsTheFaultCommandsOfTheTable) {
  std::set<std::string> listed;
  bool inTable = false;
  for (const std::string& line : Lines(SourceFile("README.md"))) {
    if (line.rfind("| Command | What the validator does |", 0) == 0) inTable = true;
    if (!inTable || line.rfind("|---", 0) == 0 || line.rfind("| Command ", 0) == 0) continue;
    if (line.rfind("| `", 0) != 0) break;
    listed.insert(line.substr(3, line.find('`', 3) - 3));
  }
  EXPECT_EQ(listed, Usages(true));
}

}  // namespace
}  // namespace vc::sim
