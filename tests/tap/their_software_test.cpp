// A small program of the test's own, as an engineer writes one (raw termios, a fixed wait for
// each answer), drives the real validator-tap to the real validator-sim while the simulator
// misbehaves on purpose. Whatever their software waits, and whatever the tap is told it waits,
// the tap's flags are what the simulator says it did, and nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/message_set.h"
#include "tests/support/named_rows.h"
#include "tests/tap/tap_support.h"

namespace vc::tap::testing {
namespace {

using std::chrono::milliseconds;
using vc::testing::PrintTo;

// Their software: the tap's line opened as a serial port, put in raw mode, each command sent and
// its answer (one byte, four for Get Status) waited for until it is whole or the wait is over.
class TheirSoftware {
 public:
  TheirSoftware(const std::string& path, milliseconds wait)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)), wait_(wait) {
    termios tio{};
    if (fd_ >= 0 && ::tcgetattr(fd_, &tio) == 0) {
      ::cfmakeraw(&tio);
      tio.c_cc[VMIN] = 0;
      tio.c_cc[VTIME] = 0;
      raw_ = ::tcsetattr(fd_, TCSANOW, &tio) == 0;
    }
  }
  TheirSoftware(const TheirSoftware&) = delete;
  TheirSoftware& operator=(const TheirSoftware&) = delete;
  ~TheirSoftware() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ready() const { return fd_ >= 0 && raw_; }

  bool Ask(uint8_t command) {
    if (::write(fd_, &command, 1) != 1) return false;
    Read(command == cmd::kGetStatus ? kStatusReplyLength : 1, wait_);
    return true;
  }
  // Takes `count` bytes the validator sent of its own, within `bound`.
  std::size_t Take(std::size_t count, Clock::duration bound) { return Read(count, bound); }

 private:
  std::size_t Read(std::size_t count, Clock::duration wait) {
    const auto deadline = Clock::now() + wait;
    std::size_t got = 0;
    while (got < count) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, int(left)) <= 0) continue;
      uint8_t buffer[64];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) got += std::size_t(n);
    }
    return got;
  }

  int fd_;
  milliseconds wait_;
  bool raw_ = false;
};

// "133 (Inhibit Channel 3)", "7": a code as the tap's flags name what their software sent.
std::string Sent(int code) {
  const std::string words = CommandWords(uint8_t(code));
  return std::to_string(code) + (words.empty() ? "" : " (" + words + ")");
}

// What the simulator's standard output says it did: each command it received and what became
// of its answer, and the bytes it sent of its own.
struct AnswerAccount {
  int command = 0;
  bool none = false;  // ignored (busy-for) or its echo left out (drop-echo)
  std::optional<int> garbledTo;
  std::optional<int> shortTo;  // bytes of a status reply cut short
  long long heldMs = 0;        // how long it was held back before it went out
};

struct SimAccount {
  std::vector<AnswerAccount> answers;
  std::vector<int> noise;
};

// The number that follows `lead` in `text`, if `lead` is there.
std::optional<int> NumberAfter(const std::string& text, const std::string& lead) {
  const std::size_t at = text.find(lead);
  if (at == std::string::npos) return std::nullopt;
  return std::stoi(text.substr(at + lead.size()));
}

SimAccount ReadAccount(const std::string& output) {
  SimAccount account;
  // The answers still to go out, oldest first, and how many of their bytes.
  std::deque<std::pair<std::size_t, int>> pending;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // "HH:MM:SS.mmm " before each line of the byte's and the notices.
    if (line.size() < 13 || line[2] != ':' || line[8] != '.') continue;
    const std::string text = line.substr(13);
    if (text.rfind("<- ", 0) == 0) {
      const int code = std::stoi(text.substr(3));
      account.answers.emplace_back().command = code;
      if (text.find("(ignored: busy-for)") != std::string::npos)
        account.answers.back().none = true;
      else
        pending.push_back({account.answers.size() - 1, code == cmd::kGetStatus ? 4 : 1});
    } else if (text.rfind("-> ", 0) == 0) {
      const std::string words = text.substr(text.find("  ") + 2);
      if (words == "noise") {
        account.noise.push_back(std::stoi(text.substr(3)));
      } else if (words.find("busy-for") == std::string::npos && !pending.empty() &&
                 --pending.front().second == 0) {
        pending.pop_front();
      }
    } else if (text.find(" left out (drop-echo") != std::string::npos) {
      account.answers.back().none = true;
      pending.pop_back();
    } else if (const auto garbled = NumberAfter(text, " changed to ")) {
      account.answers.back().garbledTo = *garbled;
    } else if (const auto bytes = NumberAfter(text, "status reply to 182 cut short: ")) {
      account.answers.back().shortTo = *bytes;
      pending.back().second = *bytes;
    } else if (const auto held = NumberAfter(text, " goes out ")) {
      if (!pending.empty()) account.answers[pending.front().first].heldMs = *held;
    }
  }
  return account;
}

// The flags the tap must raise for that account, each as the start of its text, when their
// software waits `timeout` for an answer; and those it may raise, for an answer held so close to
// a deadline that the few milliseconds between the simulator's clock and the tap's decide.
struct Expected {
  std::vector<std::string> must;
  std::vector<std::string> may;
};

Expected ExpectedFlags(const SimAccount& account, long long timeout) {
  constexpr long long kNear = 100;
  Expected expected;
  for (const AnswerAccount& answer : account.answers) {
    const int code = answer.command;
    const bool status = code == cmd::kGetStatus;
    const bool echo = !status && !CommandWords(uint8_t(code)).empty();
    const std::string missing = status ? "no status reply to 182" : "no echo of " + Sent(code);
    if (answer.none) {
      if (echo || status) expected.must.push_back(missing);
      continue;
    }
    if (answer.garbledTo)
      expected.must.push_back("wrong echo: " + Sent(code) + " was sent, " +
                              std::to_string(*answer.garbledTo) + " (" +
                              EventWords(uint8_t(*answer.garbledTo)) + ") came back");
    if (answer.shortTo)
      expected.must.push_back("short status reply: " + std::to_string(*answer.shortTo) +
                              " of 4 bytes");
    const std::string late = status ? "late status reply: "
                             : echo ? "late echo of " + Sent(code) + ", "
                                    : "late Command Error answering " + Sent(code) + ", ";
    const long long held = answer.heldMs;
    if (held >= 2 * timeout - kNear) {
      // Given up, or only just not: what follows is no row's business.
      expected.may.insert(expected.may.end(), {late, missing, "unasked "});
    } else if (held > timeout + kNear) {
      expected.must.push_back(late);
    } else if (held >= timeout - kNear) {
      expected.may.push_back(late);
    }
  }
  for (const int byte : account.noise) {
    const auto code = uint8_t(byte);
    const std::string words = EventWords(code);
    const bool event =
        code != evt::kCommandError && CommandWords(code).empty() && words != "unknown";
    if (!event)
      expected.must.push_back("unasked " + std::to_string(byte) +
                              (words == "unknown" ? "" : " (" + words + ")") +
                              " from the validator");
  }
  return expected;
}

// One thing the test does: type a line at the simulator and wait for its answer, or have their
// software ask, or have it take the bytes the simulator sends of its own.
struct Move {
  enum Kind { Type, Ask, Take } kind;
  std::string line;  // Type: the line; then waits for the `said` text once more
  std::string said;
  int number = 0;  // Ask: the command; Take: how many bytes
};
Move TypeLine(std::string line, std::string said) {
  return {Move::Type, std::move(line), std::move(said)};
}
Move AskFor(int command) { return {Move::Ask, {}, {}, command}; }
Move TakeOwn(int count) { return {Move::Take, {}, {}, count}; }

// Each fault of the simulator as a run of moves, for software that waits `wait` and a tap told
// `timeout`: the durations are set from those so that what is late is clearly late.
struct FaultRun {
  std::function<std::vector<Move>(long long wait, long long timeout)> moves;
};

// Commands whose changed echo is never one of the other answers owed (182 or 255).
const std::vector<int> kCommands = {133, 182, 170, 134, 184, 182, 171, 135, 152, 182};

std::vector<Move> Asking(std::vector<Move> moves, const std::vector<int>& commands) {
  for (const int command : commands) moves.push_back(AskFor(command));
  return moves;
}

std::string Ms(long long ms) { return std::to_string(ms) + "ms"; }

const FaultRun kDropEcho{[](long long, long long) {
  return Asking({TypeLine("drop-echo 50", "drop-echo: 50%")}, kCommands);
}};
const FaultRun kGarbleEcho{[](long long, long long) {
  return Asking({TypeLine("garble-echo 50", "garble-echo: 50%")}, kCommands);
}};
const FaultRun kShortStatus{[](long long, long long) {
  std::vector<Move> moves;
  for (const int bytes : {1, 2, 3}) {
    moves.push_back(TypeLine("short-status " + std::to_string(bytes), "short-status: the next"));
    moves = Asking(std::move(moves), {182, 133 + bytes});
  }
  return moves;
}};
// Held back between one and two timeouts; the commands sent meanwhile wait behind it.
const FaultRun kLateStatus{[](long long, long long timeout) {
  return Asking({AskFor(133), TypeLine("late-status " + Ms(timeout * 17 / 10), "late-status:")},
                {182, 133, 170, 134, 182});
}};
const FaultRun kNoise{[](long long, long long) {
  std::vector<Move> moves{AskFor(133)};
  for (const int command : {182, 170, 134}) {
    moves.push_back(TypeLine("noise 12", "-> "));
    moves.push_back(TakeOwn(12));
    moves.push_back(AskFor(command));
  }
  return moves;
}};
// Long enough for several commands to be ignored, whatever the wait.
const FaultRun kBusyFor{[](long long wait, long long) {
  return Asking({TypeLine("busy-for " + Ms(wait * 5 / 2), "(busy-for ")},
                {133, 182, 170, 134, 184});
}};
// Every answer late, a Command Error among them.
const FaultRun kDelay{[](long long, long long timeout) {
  return Asking({TypeLine("delay " + Ms(timeout * 3 / 2), "delay: every command")},
                {133, 182, 7, 170});
}};

struct TheirSoftwareCase {
  std::string name;
  FaultRun fault;
  long long wait;     // their software's wait for each answer
  long long timeout;  // what the tap is told it is; 1000 is its default, not given
};

class TheirSoftwareThroughTheTap : public ::testing::TestWithParam<TheirSoftwareCase> {
 protected:
  ScratchDir dir_{"vc-tap-theirs"};
  std::string simLine_ = dir_ / "sim";
  std::string link_ = dir_ / "com1";
};

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

TEST_P(TheirSoftwareThroughTheTap, FlagsWhatTheSimulatorSaysItDidAndNothingElse) {
  const TheirSoftwareCase& c = GetParam();
  Sim sim(simLine_, dir_ / "sim.out", {"--seed", "1"});
  ASSERT_TRUE(sim.WaitReady()) << sim.Output();
  std::vector<std::string> args{"--device", simLine_, "--link", link_};
  if (c.timeout != 1000) args.insert(args.end(), {"--timeout", std::to_string(c.timeout)});
  Tap tap(args);
  ASSERT_TRUE(tap.WaitErr("validator-tap: ready: ")) << tap.Shown();
  TheirSoftware software(link_, milliseconds(c.wait));
  ASSERT_TRUE(software.ready()) << "cannot open " << link_ << " raw";
  ASSERT_TRUE(tap.WaitOut("# your software opened its line")) << tap.Shown();

  for (const Move& move : c.fault.moves(c.wait, c.timeout)) {
    switch (move.kind) {
      case Move::Type: {
        const std::size_t before = Occurrences(sim.Output(), move.said);
        ASSERT_TRUE(sim.Type(move.line));
        ASSERT_TRUE(WaitFor([&] { return Occurrences(sim.Output(), move.said) > before; }))
            << move.line << "\n"
            << sim.Output();
        break;
      }
      case Move::Ask:
        ASSERT_TRUE(software.Ask(uint8_t(move.number))) << move.number;
        break;
      case Move::Take:
        ASSERT_EQ(software.Take(std::size_t(move.number), kDeadline), std::size_t(move.number));
        break;
    }
  }
  // Until whatever is still owed is answered or given up.
  std::this_thread::sleep_for(milliseconds(2 * c.timeout + 500));
  ASSERT_EQ(tap.End(SIGTERM), 0) << tap.Shown();

  const SimAccount account = ReadAccount(sim.Output());
  Expected expected = ExpectedFlags(account, c.timeout);
  std::vector<std::string> flags, unexpected;
  for (const std::string& text : tap.Texts())
    if (text.rfind("# flag: ", 0) == 0) flags.push_back(text.substr(8));
  for (const std::string& flag : flags) {
    const auto starts = [&](const std::string& lead) { return flag.rfind(lead, 0) == 0; };
    if (const auto must = std::find_if(expected.must.begin(), expected.must.end(), starts);
        must != expected.must.end())
      expected.must.erase(must);
    else if (std::none_of(expected.may.begin(), expected.may.end(), starts))
      unexpected.push_back(flag);
  }
  const auto shown = [&] {
    std::string text = "\n--- the simulator's account:\n" + sim.Output() + tap.Shown();
    return text;
  };
  EXPECT_TRUE(expected.must.empty())
      << "not flagged: " << ::testing::PrintToString(expected.must) << shown();
  EXPECT_TRUE(unexpected.empty()) << "false flags: " << ::testing::PrintToString(unexpected)
                                  << shown();
  // The row did what it was for.
  EXPECT_FALSE(flags.empty()) << shown();
}

// Each fault, with software that waits less than the tap's default, as long, and longer; and
// with the tap told their software's own wait.
std::vector<TheirSoftwareCase> Rows() {
  const std::pair<const char*, FaultRun> faults[] = {{"DropEcho", kDropEcho},
                                                     {"GarbleEcho", kGarbleEcho},
                                                     {"ShortStatus", kShortStatus},
                                                     {"LateStatus", kLateStatus},
                                                     {"Noise", kNoise},
                                                     {"BusyFor", kBusyFor},
                                                     {"Delay", kDelay}};
  const std::pair<long long, long long> timings[] = {
      {500, 1000}, {1000, 1000}, {2000, 1000}, {500, 500}, {2000, 2000}};
  std::vector<TheirSoftwareCase> rows;
  for (const auto& [name, fault] : faults)
    for (const auto& [wait, timeout] : timings)
      rows.push_back(
          {std::string(name) + "_Waits" + std::to_string(wait) + "_Tap" + std::to_string(timeout),
           fault, wait, timeout});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Faults, TheirSoftwareThroughTheTap, ::testing::ValuesIn(Rows()),
                         vc::testing::RowName());

}  // namespace
}  // namespace vc::tap::testing
