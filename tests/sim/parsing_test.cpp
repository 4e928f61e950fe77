#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/message_set.h"
#include "sim/commands.h"
#include "sim/options.h"
#include "sim/words.h"

namespace vc::sim {
namespace {

SimCommand Send(std::vector<uint8_t> bytes) {
  SimCommand command{.kind = CommandKind::Send};
  command.bytes = std::move(bytes);
  return command;
}

struct ValidLine {
  std::string line;
  SimCommand expected;
};

TEST(ParseCommandLineTest, ReadsEveryCommand) {
  const std::vector<ValidLine> cases = {
      {"", {}},
      {"   \t", {}},
      {"# a comment", {}},
      {"vend 1", Send({1})},
      {"vend 16", Send({16})},
      {"  VEND   5  # the fiver\r", Send({5})},
      {"busy", Send({120})},
      {"ready", Send({121})},
      {"event 0", Send({0})},
      {"event 255", Send({255})},
      {"bytes 182 0 255 7", Send({182, 0, 255, 7})},
      {"noreply on", {.kind = CommandKind::NoReply, .on = true}},
      {"noreply OFF", {.kind = CommandKind::NoReply, .on = false}},
      {"partial", {.kind = CommandKind::ShortStatus, .count = 3}},
      {"short-status", {.kind = CommandKind::ShortStatus, .count = 3}},
      {"short-status 1", {.kind = CommandKind::ShortStatus, .count = 1}},
      {"delay 250ms", {.kind = CommandKind::Delay, .milliseconds = 250}},
      {"DELAY 2s", {.kind = CommandKind::Delay, .milliseconds = 2000}},
      {"delay 0", {.kind = CommandKind::Delay, .milliseconds = 0}},
      {"late-status 1500ms", {.kind = CommandKind::LateStatus, .milliseconds = 1500}},
      {"busy-for 1s", {.kind = CommandKind::BusyFor, .milliseconds = 1000}},
      {"drop-echo 30", {.kind = CommandKind::DropEcho, .percent = 30}},
      {"drop-echo 100%", {.kind = CommandKind::DropEcho, .percent = 100}},
      {"garble-echo 0", {.kind = CommandKind::GarbleEcho, .percent = 0}},
      {"noise 1000", {.kind = CommandKind::Noise, .count = kMaxNoise}},
      {"flood 1", {.kind = CommandKind::Flood, .count = 1}},
      {"flood 1000000", {.kind = CommandKind::Flood, .count = kMaxFlood}},
      {"wait 0", {.kind = CommandKind::Wait, .milliseconds = 0}},
      {"wait 250", {.kind = CommandKind::Wait, .milliseconds = 250}},
      {"wait open", {.kind = CommandKind::WaitOpen}},
      {"status", {.kind = CommandKind::Status}},
      {"help", {.kind = CommandKind::Help}},
      {"quit", {.kind = CommandKind::Quit}},
  };
  for (const auto& c : cases) {
    const SimLine parsed = ParseCommandLine(c.line);
    EXPECT_TRUE(parsed.ok()) << "'" << c.line << "': " << parsed.error;
    EXPECT_EQ(parsed.command, c.expected) << "'" << c.line << "'";
  }
}

struct BadLine {
  std::string line;
  std::string errorPart;  // the error must name what is wrong
};

TEST(ParseCommandLineTest, MalformedLinesGiveAnErrorAndNoCommand) {
  const std::vector<BadLine> cases = {
      {"vend", "needs a channel 1 to 16"},
      {"vend 0", "not '0'"},
      {"vend 17", "not '17'"},
      {"vend -3", "not '-3'"},
      {"vend 3 4", "takes one channel"},
      {"vend 3x", "not '3x'"},
      {"vend 0x3", "not '0x3'"},
      {"vend 99999999999999999999", "channel must be 1 to 16"},
      {"event 256", "not '256'"},
      {"event", "needs a code"},
      {"busy now", "takes no arguments"},
      {"ready 1", "takes no arguments"},
      {"bytes", "at least one byte"},
      {"bytes 1 2 300", "not '300'"},
      {"bytes 1 two", "not 'two'"},
      {"noreply", "noreply on or noreply off"},
      {"noreply maybe", "noreply on or noreply off"},
      {"noreply on off", "noreply on or noreply off"},
      {"partial 3", "takes no arguments"},
      {"short-status 4", "byte count must be 1 to 3, not '4'"},
      {"short-status 0", "not '0'"},
      {"delay", "needs one duration"},
      {"delay 500", "like 500ms or 2s, up to 1 hour, or 0 to stop, not '500'"},
      {"delay 2h", "not '2h'"},
      {"delay 3601s", "not '3601s'"},
      {"delay 1s 2s", "needs one duration"},
      {"late-status 0", "not '0'"},
      {"late-status 0ms", "not '0ms'"},
      {"busy-for -1s", "not '-1s'"},
      {"drop-echo", "needs one percentage 0 to 100"},
      {"drop-echo 101", "percentage must be 0 to 100, not '101'"},
      {"garble-echo 5%%", "not '5%%'"},
      {"garble-echo -5", "not '-5'"},
      {"noise 0", "not '0'"},
      {"noise 1001", "not '1001'"},
      {"flood 0", "not '0'"},
      {"flood 1000001", "not '1000001'"},
      {"flood", "needs a count"},
      {"wait", "needs milliseconds"},
      {"wait soon", "not 'soon'"},
      {"wait 3600001", "not '3600001'"},
      {"status now", "takes no arguments"},
      {"quit now", "takes no arguments"},
      {"vned 3", "unknown command 'vned'"},
      {"182", "unknown command '182'"},
      // Outside bytes are named escaped, so a stray control byte cannot reach the terminal.
      {"vend \x1b[2J", "not '\\x1b[2J'"},
      {"\x1b]0;title\x07", "unknown command '\\x1b]0;title\\x07'"},
  };
  for (const auto& c : cases) {
    const SimLine parsed = ParseCommandLine(c.line);
    EXPECT_FALSE(parsed.ok()) << "'" << c.line << "'";
    EXPECT_NE(parsed.error.find(c.errorPart), std::string::npos)
        << "'" << c.line << "' gave: " << parsed.error;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << "one line: " << parsed.error;
    EXPECT_EQ(parsed.command, SimCommand{}) << "'" << c.line << "'";
  }
}

TEST(ParseOptionsTest, ReadsOptions) {
  struct Case {
    std::vector<std::string> args;
    int port;
    std::string link;
    std::string script;
    bool quiet;
    bool help;
  };
  const std::vector<Case> cases = {
      {{}, 1, "", "", false, false},
      {{"--port", "4"}, 4, "", "", false, false},
      {{"--port=255", "-q"}, 255, "", "", true, false},
      {{"--link", "/tmp/x/com2", "--script", "s.txt"}, 1, "/tmp/x/com2", "s.txt", false, false},
      {{"--link=/tmp/y", "--quiet", "--help"}, 1, "/tmp/y", "", true, true},
  };
  const auto seeded = ParseOptions({"--seed", "4294967295"});
  ASSERT_TRUE(seeded.ok()) << seeded.error;
  EXPECT_EQ(seeded.options.seed, 4294967295u);
  EXPECT_FALSE(ParseOptions({}).options.seed);
  for (const auto& c : cases) {
    const ParsedOptions parsed = ParseOptions(c.args);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.options.port, c.port);
    EXPECT_EQ(parsed.options.linkPath, c.link);
    EXPECT_EQ(parsed.options.scriptPath, c.script);
    EXPECT_EQ(parsed.options.quiet, c.quiet);
    EXPECT_EQ(parsed.options.help, c.help);
  }
}

TEST(ParseOptionsTest, RefusesBadOptions) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--port"}, "--port needs a value"},
      {{"--port", "0"}, "--port must be 1 to 255"},
      {{"--port", "256"}, "--port must be 1 to 255"},
      {{"--port", "com1"}, "not 'com1'"},
      {{"--port="}, "--port must be"},
      {{"--link"}, "--link needs a value"},
      {{"--link="}, "--link needs a path"},
      {{"--script"}, "--script needs a value"},
      {{"--port", "2", "--link", "/tmp/com2"}, "not both"},
      {{"--quiet=yes"}, "takes no value"},
      {{"--seed", "-1"}, "--seed must be 0 to 4294967295, not '-1'"},
      {{"--seed", "4294967296"}, "not '4294967296'"},
      {{"--seed="}, "--seed must be"},
      {{"--verbose"}, "unknown option '--verbose'"},
      {{"com1"}, "unexpected argument 'com1'"},
      {{"--port", "\x1b[2J"}, "not '\\x1b[2J'"},
  };
  for (const auto& [args, errorPart] : cases) {
    const ParsedOptions parsed = ParseOptions(args);
    EXPECT_FALSE(parsed.ok()) << errorPart;
    EXPECT_NE(parsed.error.find(errorPart), std::string::npos) << "gave: " << parsed.error;
  }
}

TEST(WordsTest, NamesBytesInTheConsolesWords) {
  EXPECT_EQ(ReceivedWords(133), "Inhibit Channel 3");
  EXPECT_EQ(ReceivedWords(191), "Enable Escrow timeout");
  EXPECT_EQ(ReceivedWords(7), "not a command");
  // The console's fixed event lines end in a blank; the words do not.
  EXPECT_EQ(EventWords(120), "Validator Busy");
  EXPECT_EQ(EventWords(0), "unknown");
  EXPECT_EQ(
      ReplyWords(182, {182, 0x81, 0x04}),
      (std::vector<std::string>{"Status echo", "Status high inhibits 10000001 (channels 16..9)",
                                "Status low inhibits 00000100 (channels 8..1)"}));
  EXPECT_EQ(ReplyWords(133, {133}), std::vector<std::string>{"echo Inhibit Channel 3"});
  EXPECT_EQ(ReplyWords(7, {255}), std::vector<std::string>{"Command Error"});
}

}  // namespace
}  // namespace vc::sim
