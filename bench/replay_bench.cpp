// How closely validator-sim --replay keeps a record's times: a tap's record of 100,000 lines
// (commands echoed 0 to 4 ms after them, status queries answered 1 to 10 ms after, special codes
// refused, vends and other events 1 to 10 ms after their exchange) is made, the real
// validator-sim plays it back at --speed 1, and the benchmark plays the software: it sends each
// recorded command once the bytes of the one before have all come, and takes the time every byte
// of the validator's arrives. The timing error of a byte is its arrival after the command, less
// the recorded delay divided by the speed; printed as p50, p99 and max in ms, with whether every
// byte came as recorded and the replay's own verdict.
//
//   replay_bench --sim EXE --tmp DIR [--lines N] [--speed X]
//
// Plain C++ and POSIX, with the tests' child process. The simulator dies with this program;
// every wait is bounded.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/console/common.h"
#include "bench/console/measure.h"
#include "command_line/options.h"
#include "harness/child_process.h"
#include "protocol/message_set.h"
#include "protocol/record_line.h"

namespace {

namespace fs = std::filesystem;

using vc::bench::Die;
using vc::bench::kMs;
using vc::bench::kSec;
using vc::bench::NowNs;
using vc::bench::Percentile;

struct Options {
  std::string sim;
  std::string tmp;
  std::size_t lines = 100'000;
  double speed = 1;
};

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: replay_bench --sim EXE --tmp DIR [--lines N] [--speed X (0.1..1000)]\n");
  std::exit(2);
}

Options Parse(int argc, char** argv) {
  static constexpr vc::OptionSpec kSpecs[] = {{"--sim", {}, "EXE"},
                                              {"--tmp", {}, "DIR"},
                                              {"--lines", {}, "N"},
                                              {"--speed", {}, "X"},
                                              {"--help", "-h"}};
  const vc::GivenOptions given = vc::ReadOptions({argv + 1, argv + argc}, kSpecs);
  if (!given.ok()) std::fprintf(stderr, "replay_bench: %s\n", given.error.c_str());
  if (!given.ok() || given.Has("--help")) Usage();
  Options options;
  options.sim = given.Value("--sim").value_or("");
  options.tmp = given.Value("--tmp").value_or("");
  if (const auto value = given.Value("--lines")) options.lines = std::stoul(*value);
  if (const auto value = given.Value("--speed")) options.speed = std::stod(*value);
  if (options.sim.empty() || options.tmp.empty() || options.lines < 10 || options.speed < 0.1 ||
      options.speed > 1000)
    Usage();
  return options;
}

// A byte of the validator's and its recorded delay after the command it followed.
struct Answer {
  uint8_t byte;
  double afterMs;
};
struct Exchange {
  uint8_t command;
  std::vector<Answer> answers;
};

struct Record {
  std::string text;
  std::vector<Exchange> exchanges;
  std::size_t lines = 0;
  std::size_t validatorBytes = 0;
};

// A tap's record of `lines` lines or a few more, the same every run.
Record MakeRecord(std::size_t lines) {
  using Clock = vc::RecordLineFormat::Clock;
  Record record;
  vc::RecordLineFormat format;
  std::mt19937 random(20261219);
  const auto pick = [&](int low, int high) {
    return low + int(random() % unsigned(high - low + 1));
  };
  auto now = Clock::time_point{} + std::chrono::hours(24 * 365 * 57);
  const auto write = [&](const std::string& text) {
    format.Append(record.text, now, text);
    ++record.lines;
  };
  write("# validator-tap 1.4.0 started: your software's line /dev/pts/0 (benchmark)");
  write("# your software opened its line");
  while (record.lines < lines) {
    now += std::chrono::milliseconds(pick(1, 3));
    Exchange exchange;
    const int kind = pick(0, 19);
    std::vector<uint8_t> bytes;
    std::vector<std::string> texts;
    int delay = pick(0, 4);
    if (kind == 0) {
      exchange.command = vc::cmd::kGetStatus;
      delay = pick(1, 10);
      const uint8_t high = uint8_t(random()), low = uint8_t(random()),
                    escrow = uint8_t(random() % 2);
      bytes = {vc::cmd::kGetStatus, high, low, escrow};
      texts = {vc::EchoLine(vc::cmd::kGetStatus), vc::HighInhibitLine(high),
               vc::LowInhibitLine(low), vc::EscrowStatusLine(escrow)};
    } else if (kind == 1) {
      exchange.command = 42;
      bytes = {vc::evt::kCommandError};
      texts = {vc::ClassifyEvent(vc::evt::kCommandError).line};
    } else {
      exchange.command =
          uint8_t(pick(0, 1) ? vc::InhibitCode(pick(0, 15)) : vc::EnableCode(pick(0, 15)));
      bytes = {exchange.command};
      texts = {vc::ClassifyEvent(exchange.command).line};
    }
    write(vc::SendLine(exchange.command));
    now += std::chrono::milliseconds(delay);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      write(texts[i]);
      exchange.answers.push_back({bytes[i], double(delay)});
    }
    if (pick(0, 9) == 0) {
      const int event = pick(1, 10);
      now += std::chrono::milliseconds(event);
      const uint8_t code = uint8_t(pick(0, 3) ? pick(1, 16) : 20);
      write(vc::ClassifyEvent(code).line);
      exchange.answers.push_back({code, double(delay + event)});
    }
    record.validatorBytes += exchange.answers.size();
    record.exchanges.push_back(std::move(exchange));
  }
  return record;
}

int OpenRaw(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) Die("cannot open " + path);
  termios mode{};
  ::tcgetattr(fd, &mode);
  ::cfmakeraw(&mode);
  ::tcsetattr(fd, TCSANOW, &mode);
  return fd;
}

bool WaitReadable(int fd, uint64_t until) {
  const uint64_t now = NowNs();
  if (now >= until) return false;
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, int((until - now + kMs - 1) / kMs)) > 0;
}

// The line's own delay, for comparison: the same commands to a validator-sim that answers them
// at once (no replay), each byte's arrival after its command.
std::vector<double> PlainDelays(const Options& options, const std::string& dir,
                                const Record& record) {
  vc::harness::ChildProcess sim({.argv = {options.sim, "--link", dir + "/plain", "--quiet"},
                                 .outputPath = dir + "/plain.out"});
  const uint64_t launched = NowNs();
  while (!fs::is_symlink(fs::symlink_status(dir + "/plain"))) {
    if (NowNs() - launched > 30 * kSec) Die("validator-sim did not offer its port");
    ::usleep(1000);
  }
  const int fd = OpenRaw(dir + "/plain");
  std::vector<double> delays;
  for (const Exchange& exchange : record.exchanges) {
    const std::size_t expected = exchange.command == vc::cmd::kGetStatus ? 4 : 1;
    const uint64_t sent = NowNs();
    if (::write(fd, &exchange.command, 1) != 1) Die("cannot write to the port");
    std::size_t got = 0;
    while (got < expected && WaitReadable(fd, sent + kSec)) {
      uint8_t buffer[64];
      const ssize_t count = ::read(fd, buffer, sizeof buffer);
      const uint64_t now = NowNs();
      for (ssize_t i = 0; i < count; ++i, ++got) delays.push_back(double(now - sent) / double(kMs));
    }
  }
  ::close(fd);
  sim.Signal(SIGTERM);
  (void)sim.WaitExit(std::chrono::seconds(10));
  return delays;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  ::signal(SIGPIPE, SIG_IGN);
  const std::string dir = options.tmp + "/replay-bench";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const Record record = MakeRecord(options.lines);
  vc::bench::WriteText(dir + "/record.log", record.text);
  std::printf(
      "validator-sim --replay: a tap's record of %zu lines (%zu bytes from the software, %zu from "
      "the validator), at --speed %g\n",
      record.lines, record.exchanges.size(), record.validatorBytes, options.speed);

  char speed[32];
  std::snprintf(speed, sizeof speed, "%g", options.speed);
  const uint64_t launched = NowNs();
  vc::harness::ChildProcess sim({.argv = {options.sim, "--link", dir + "/com1", "--replay",
                                          dir + "/record.log", "--speed", speed, "--quiet"},
                                 .outputPath = dir + "/sim.out"});
  while (!fs::is_symlink(fs::symlink_status(dir + "/com1"))) {
    if (NowNs() - launched > 30 * kSec) Die("validator-sim did not offer its port");
    ::usleep(1000);
  }
  const double readyMs = double(NowNs() - launched) / double(kMs);
  const int fd = OpenRaw(dir + "/com1");

  std::vector<double> errors, atOnce, held;
  errors.reserve(record.validatorBytes);
  std::size_t wrong = 0, missing = 0;
  const uint64_t start = NowNs();
  for (const Exchange& exchange : record.exchanges) {
    // Taken before the write: the simulator cannot have the byte any earlier.
    const uint64_t sent = NowNs();
    if (::write(fd, &exchange.command, 1) != 1) Die("cannot write to the port");
    std::size_t got = 0;
    // The longest recorded delay of an exchange is 20 ms; a second is plenty.
    const uint64_t giveUp = sent + kSec;
    while (got < exchange.answers.size() && WaitReadable(fd, giveUp)) {
      uint8_t buffer[64];
      const ssize_t count = ::read(fd, buffer, sizeof buffer);
      const uint64_t now = NowNs();
      for (ssize_t i = 0; i < count && got < exchange.answers.size(); ++i, ++got) {
        const Answer& answer = exchange.answers[got];
        if (buffer[i] != answer.byte) ++wrong;
        const double error = double(now - sent) / double(kMs) - answer.afterMs / options.speed;
        errors.push_back(error);
        (answer.afterMs == 0 ? atOnce : held).push_back(error);
      }
    }
    missing += exchange.answers.size() - got;
  }
  const double playedSeconds = double(NowNs() - start) / double(kSec);
  ::close(fd);
  std::string how;
  const auto status = sim.WaitExit(std::chrono::seconds(30), &how);
  const std::string output = vc::bench::ReadText(dir + "/sim.out");
  const bool matched = output.find("validator-sim: replay matched ") != std::string::npos;

  const std::vector<double> plain = PlainDelays(options, dir, record);
  std::printf("  record read and port offered in %.0f ms; played in %.1f s\n", readyMs,
              playedSeconds);
  std::printf(
      "  timing error per byte (arrival after its command, less the recorded delay): p50 %.3f ms, "
      "p99 %.3f ms, max %.3f ms (min %.3f ms)\n",
      Percentile(errors, 50), Percentile(errors, 99), Percentile(errors, 100),
      Percentile(errors, 0));
  std::printf(
      "    answered at once (recorded 0 ms, %zu bytes): p50 %.3f ms, p99 %.3f ms, max %.3f ms\n"
      "    held (recorded 1 ms or more, %zu bytes):     p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
      atOnce.size(), Percentile(atOnce, 50), Percentile(atOnce, 99), Percentile(atOnce, 100),
      held.size(), Percentile(held, 50), Percentile(held, 99), Percentile(held, 100));
  std::printf(
      "  the line's own delay (the same commands answered at once by a plain validator-sim): "
      "p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
      Percentile(plain, 50), Percentile(plain, 99), Percentile(plain, 100));
  std::printf("  %zu bytes as recorded, %zu other, %zu missing; verdict: %s, exit status %s\n",
              errors.size() - wrong, wrong, missing, matched ? "matched" : "NOT matched",
              status ? std::to_string(*status).c_str() : how.c_str());
  fs::remove_all(dir);
  return matched && wrong == 0 && missing == 0 && status == 0 ? 0 : 1;
}
