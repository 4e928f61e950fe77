/*
 * Runs a simulated validator behind a pseudo-terminal, in a loop built around ppoll. Run sets up
 * the terminal and its link, then repeats Turn until it yields an exit status. A Turn sends what
 * is due, runs commands (the script's before standard input's), then sleeps until a descriptor or
 * the nearest deadline wakes it. Bytes from the software go to the replay when there is one,
 * otherwise to the validator; answers come back through Send into pending_, which Flush writes as
 * the terminal takes them. portOpen_, kept by UpdatePortState, decides whether output is queued or
 * dropped.
 */
#include "sim/simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <sstream>

#include "command_line/usage.h"
#include "host/files_folder.h"
#include "host/signal_pipe.h"
#include "host/text_file.h"
#include "protocol/printable.h"
#include "sim/words.h"

namespace vc::sim {
namespace {

using namespace std::chrono_literals;

// While nobody has the slave open the master reports a hang-up on every poll, so it leaves the
// poll set and is looked at again after this long.
constexpr auto kClosedRecheck = 20ms;
// After quit, bytes already sent get this long to be read before the master closes: closing it
// hangs up the slave and throws away whatever the reader has not taken yet.
constexpr auto kQuitLinger = 2s;
// The pty moves written bytes to the reader's queue a moment after the write; an empty queue
// only means "all read" once this has passed since the last write.
constexpr auto kSettle = 50ms;
// Without a way to look at the reader's queue, the linger after the last write.
constexpr auto kBlindLinger = 300ms;
// Bounds the unfinished input line ReadStdin keeps between reads, so input without a newline
// cannot grow the buffer without end.
constexpr std::size_t kMaxLineLength = 1 << 20;
// A replay played out ends once nothing has come or gone for this long.
constexpr auto kReplayQuiet = 5s;
// The verdict lists this many departures, then counts the rest.
constexpr std::size_t kListedDepartures = 100;
// The longest script file read, as for the console's scripts.
constexpr std::size_t kLongestScript = 1 << 20;

void PrintLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
}

// The vc:: is needed: this one-argument function hides the two-argument one from an unqualified
// call.
void PrintError(const std::string& text) { vc::PrintError(kSimName, text); }

}  // namespace

// Parses the whole file even after a bad line, so one run reports the errors of all its lines. On
// failure `commands` may still hold the lines that parsed, so the caller must go by the result.
bool LoadScript(const std::string& path, std::vector<Action>& commands,
                std::vector<std::string>& errors) {
  const std::string shown = Printable(path);
  const TextFile file = ReadTextFile(path, kLongestScript);
  if (!file.error.empty()) {
    errors.push_back("cannot read the script " + shown + ": " + file.error);
    return false;
  }
  std::string_view text = file.text;
  for (int number = 1; !text.empty(); ++number) {
    const std::size_t end = text.find('\n');
    const SimLine parsed = ParseCommandLine(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!parsed.ok())
      errors.push_back(shown + ":" + std::to_string(number) + ": " + parsed.error);
    else if (parsed.action)
      commands.push_back(parsed.action);
  }
  return errors.empty();
}

// validator_ is built from seed_, so seed_ must be declared before it in the class: members are
// initialized in declaration order, whatever the order here.
Simulator::Simulator(Options options, std::vector<Action> script, const ReadRecord* record)
    : options_(std::move(options)),
      script_(script.begin(), script.end()),
      seed_(options_.seed.value_or(std::random_device{}())),
      validator_(seed_, *this) {
  if (record)
    replay_ =
        std::make_unique<Replay>(*record, options_.speed, static_cast<LineAndTerminal&>(*this));
}

Simulator::~Simulator() {
  if (inspectFd_ >= 0) close(inspectFd_);
}

// Exit status: 2 when set-up or polling fails, 0 after a quit, 128 plus the number for a signal
// (SIGINT, 2, gives 130). With a replay, a quit or a signal gives the verdict instead: 0 matched,
// 1 departed.
int Simulator::Run() {
  if (!SetUp()) return 2;
  std::optional<int> exitStatus;
  while (!exitStatus) exitStatus = Turn();
  link_->Remove();
  std::fflush(stdout);
  return *exitStatus;
}

bool Simulator::SetUp() {
  std::string error;
  if (!signals_.Installed()) {
    PrintError("cannot create the signal pipe");
    return false;
  }
  SurviveFailedWrites();
  std::optional<PseudoTerminal> pty = PseudoTerminal::Open(error);
  if (!pty) {
    PrintError(error);
    return false;
  }
  pty_.emplace(std::move(*pty));
  const bool byPort = options_.linkPath.empty();
  std::string linkPath = options_.linkPath;
  if (byPort) {
    // The console looks in the same folder; an installed copy's may not exist yet.
    const FilesFolder folder = OwnFilesFolder();
    if (error = MakeFolder(folder.path); !error.empty()) {
      PrintError(error);
      return false;
    }
    linkPath = ComEntryPath(folder.path, options_.port);
  }
  std::optional<SymbolicLink> link = SymbolicLink::Make(linkPath, pty_->slavePath(), error);
  if (!link) {
    PrintError(error);
    return false;
  }
  link_.emplace(std::move(*link));
  UpdatePortState();
  PrintLine("validator-sim: " + (byPort ? "port " + std::to_string(options_.port) : "ready") +
            " -> " + pty_->slavePath() + " (link " + linkPath + ")");
  const std::string seed = std::to_string(seed_);
  PrintLine("validator-sim: random seed " + seed + " (--seed " + seed +
            " repeats this run's random choices)");
  if (replay_) {
    std::ostringstream speed;
    speed << options_.speed;
    PrintLine("validator-sim: replaying " + Printable(options_.replayPath) +
              (replay_->FromConsole() ? " (a console's record)" : "") + ": " +
              std::to_string(replay_->CommandCount()) + " bytes from the software, " +
              std::to_string(replay_->ValidatorByteCount()) + " from the validator, at speed " +
              speed.str());
  }
  std::fflush(stdout);
  return true;
}

std::optional<int> Simulator::Turn() {
  // What is already due goes out before commands run, so a command cannot overtake an answer whose
  // time has come.
  validator_.Tick(Clock::now());
  if (replay_) replay_->Tick(Clock::now());
  RunCommands();
  // If the replay already ended by going quiet, EndReplay only hands back the status it stored
  // then.
  if (quitting_ && LingerDone()) return replay_ ? EndReplay("quit") : 0;
  if (const auto end = QuietEnd(); end && !quitting_ && Clock::now() >= *end) {
    EndReplay("the record is played out and nothing has come for " +
              std::to_string(std::chrono::seconds(kReplayQuiet).count()) + " s");
    // The verdict is out, but the loop goes on through the ordinary quit, so the last recorded
    // bytes get the same time to be read as after a quit command.
    Execute([](VirtualValidator&, Clock::time_point) { return Next{Next::Step::Quit}; });
  }

  std::vector<pollfd> fds;
  fds.push_back({signals_.ReadEnd(), POLLIN, 0});
  // The index stays -1 while the port is closed and the master is left out of the set. POLLOUT is
  // asked for only with bytes waiting: a master with room is always writable and would wake ppoll
  // at once, turn after turn.
  const int portIndex = portOpen_ ? int(fds.size()) : -1;
  if (portOpen_)
    fds.push_back({pty_->master(), short(POLLIN | (PendingCount() > 0 ? POLLOUT : 0)), 0});
  // Input is read only once the script is done and no hold is running; until then it waits in the
  // pipe or terminal instead of piling up here.
  const bool readStdin = stdinOpen_ && ReadyForCommands() && stdinLines_.empty();
  const int stdinIndex = readStdin ? int(fds.size()) : -1;
  if (readStdin) fds.push_back({STDIN_FILENO, POLLIN, 0});

  // A stdout that is not a terminal is buffered in blocks, so without this the lines of this turn
  // could stay unseen for as long as ppoll sleeps.
  std::fflush(stdout);
  // To the nanosecond, not rounded to a millisecond: a replay keeps the record's times, and a
  // held answer goes when it is due.
  const std::optional<Clock::duration> timeout = PollTimeout();
  timespec wait{};
  if (timeout) {
    // Splits the wait as timespec demands, with tv_nsec below one second: 1.25 s becomes 1 and
    // 250000000. PollTimeout never gives a negative wait.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(*timeout);
    wait.tv_sec = time_t(seconds.count());
    wait.tv_nsec = long(std::chrono::nanoseconds(*timeout - seconds).count());
  }
  const int ready = ppoll(fds.data(), fds.size(), timeout ? &wait : nullptr, nullptr);
  // An interrupted ppoll is no failure: it falls through to the signal check below, and the
  // descriptors are skipped because `ready` is not positive.
  if (ready < 0 && errno != EINTR) {
    PrintError("poll failed");
    return 2;
  }
  if (const std::vector<int> signals = signals_.Take(); !signals.empty()) {
    if (replay_) return EndReplay("signal " + std::to_string(signals.front()));
    return 128 + signals.front();
  }
  if (ready > 0) {
    if (portIndex >= 0 && fds[portIndex].revents != 0) ServicePort(fds[portIndex].revents);
    if (stdinIndex >= 0 && fds[stdinIndex].revents != 0) ReadStdin();
  }
  // A closed port is not in the poll set, so its opening is noticed only by this probe.
  if (!portOpen_ || quitting_) UpdatePortState();
  if (replay_ && softwareClosed_ && !replayStatus_)
    return EndReplay("the software closed the port");
  return std::nullopt;
}

bool Simulator::ReadyForCommands() const {
  return !quitting_ && !waitUntil_ && !waitingForOpen_ && script_.empty();
}

// The nearest of all deadlines, or nothing when only a descriptor can wake the loop. A deadline
// already past counts as zero. With an answer due in 300 ms and the port closed, the result is 20
// ms, the recheck interval.
std::optional<Simulator::Clock::duration> Simulator::PollTimeout() const {
  auto timeout = Clock::duration::max();
  const auto now = Clock::now();
  const auto until = [&](Clock::time_point when) {
    timeout = std::min<Clock::duration>(timeout, std::max(Clock::duration::zero(), when - now));
  };
  if (waitUntil_) until(*waitUntil_);
  if (const auto due = validator_.NextDue()) until(*due);
  if (replay_) {
    if (const auto due = replay_->NextDue()) until(*due);
    if (const auto end = QuietEnd()) until(*end);
  }
  if (!portOpen_ || quitting_) timeout = std::min<Clock::duration>(timeout, kClosedRecheck);
  if (timeout == Clock::duration::max()) return std::nullopt;
  return timeout;
}

// Runs commands one after another until one holds, waits for the port or quits, or none are left.
// A bad line from standard input is reported and passed over; it does not end the run.
void Simulator::RunCommands() {
  while (!quitting_) {
    if (waitUntil_) {
      if (Clock::now() < *waitUntil_) return;
      waitUntil_.reset();
    }
    if (waitingForOpen_) {
      UpdatePortState();
      if (!portOpen_) return;
      waitingForOpen_ = false;
    }
    Action action;
    if (!script_.empty()) {
      action = std::move(script_.front());
      script_.pop_front();
    } else if (!stdinLines_.empty()) {
      const std::string line = std::move(stdinLines_.front());
      stdinLines_.pop_front();
      SimLine parsed = ParseCommandLine(line);
      if (!parsed.ok()) {
        PrintError(parsed.error);
        continue;
      }
      action = std::move(parsed.action);
    } else {
      return;
    }
    if (action) Execute(action);
  }
}

void Simulator::Execute(const Action& action) {
  const Next next = action(validator_, Clock::now());
  switch (next.step) {
    case Next::Step::Go:
      break;
    case Next::Step::Hold:
      // The hold is counted from the end of the action, not from the time the action was given.
      waitUntil_ = Clock::now() + next.hold;
      break;
    case Next::Step::HoldUntilOpen:
      waitingForOpen_ = true;
      break;
    case Next::Step::Quit:
      // Quit only starts the linger; Turn returns once LingerDone agrees, or at this deadline.
      quitting_ = true;
      quitDeadline_ = Clock::now() + kQuitLinger;
      // Looking at the reader's queue needs a descriptor on the slave.
      if (portOpen_) inspectFd_ = open(pty_->slavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
      break;
  }
}

void Simulator::ReadStdin() {
  char buffer[4096];
  const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (count > 0) {
    // A read may end anywhere in a line: after "ab" and then "c\nd", "abc" is queued and "d" stays
    // for the next read.
    stdinPartial_.append(buffer, std::size_t(count));
    std::size_t start = 0;
    for (std::size_t end; (end = stdinPartial_.find('\n', start)) != std::string::npos;
         start = end + 1)
      stdinLines_.push_back(stdinPartial_.substr(start, end - start));
    stdinPartial_.erase(0, start);
    if (stdinPartial_.size() > kMaxLineLength) {
      PrintError("input line longer than " + std::to_string(kMaxLineLength) + " characters");
      stdinPartial_.clear();
    }
    return;
  }
  // End of input (or an unreadable stdin): a last line without its newline still counts.
  if (!stdinPartial_.empty()) stdinLines_.push_back(std::move(stdinPartial_));
  // A moved-from string has no specified content, hence the explicit clear.
  stdinPartial_.clear();
  // A stdin at its end stays readable, so it must leave the poll set or ppoll would return at once
  // each time.
  stdinOpen_ = false;
  Notice("standard input closed; still serving the port (SIGINT, SIGTERM or SIGHUP ends)");
}

void Simulator::ServicePort(short revents) {
  // Reading comes before the hang-up check, so bytes the software wrote just before closing still
  // reach the replay or the validator. A failed read gives a negative count and the loop does
  // nothing.
  if (revents & POLLIN) {
    uint8_t buffer[4096];
    const ssize_t count = read(pty_->master(), buffer, sizeof buffer);
    for (ssize_t i = 0; i < count; ++i) {
      lastActivity_ = Clock::now();
      if (replay_)
        replay_->OnByte(buffer[i], lastActivity_);
      else
        validator_.OnByte(buffer[i], lastActivity_);
    }
  }
  if (revents & POLLOUT) Flush();
  if (revents & (POLLHUP | POLLERR)) UpdatePortState();
}

// `words` needs an entry for each byte. The port is probed first, so the printed lines tell truly
// whether the bytes were dropped; bytes for a closed port are never queued, and the next program
// to open it does not get them.
void Simulator::Send(const std::vector<uint8_t>& bytes, const std::vector<std::string>& words) {
  UpdatePortState();
  for (std::size_t i = 0; i < bytes.size(); ++i)
    PrintByte(true, bytes[i], words[i] + (portOpen_ ? "" : " (port closed, dropped)"));
  if (!portOpen_) return;
  lastActivity_ = Clock::now();
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  Flush();
}

void Simulator::Flood(int count, const std::function<std::vector<uint8_t>()>& draw) {
  UpdatePortState();
  if (!options_.quiet)
    PrintLine(TimestampNow() + " -> flood of " + std::to_string(count) + " random bytes" +
              (portOpen_ ? "" : " (port closed, dropped)"));
  if (!portOpen_) return;
  // Drawn only with the port open: a dropped flood does not call `draw`.
  const std::vector<uint8_t> bytes = draw();
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  Flush();
}

// Writes what the port takes now; the rest waits for POLLOUT, so a reader that stops reading
// never stalls the loop.
void Simulator::Flush() {
  // Written bytes are passed over by moving pendingStart_, not erased from the front. If 6 of 10
  // bytes are taken, pendingStart_ moves on by 6 and the next write offers the other 4.
  while (PendingCount() > 0) {
    const ssize_t written = write(pty_->master(), pending_.data() + pendingStart_, PendingCount());
    if (written > 0) {
      pendingStart_ += std::size_t(written);
      lastWrite_ = Clock::now();
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    // EAGAIN means the terminal is full and the bytes stay queued. Another error may be a hang-up,
    // and the probe then drops them.
    if (written < 0 && errno != EAGAIN) UpdatePortState();
    break;
  }
  if (PendingCount() == 0) {
    pending_.clear();
    pendingStart_ = 0;
  }
}

// Probes without blocking: POLLHUP on the master means nobody has the slave open. It acts only on
// a change, so calling it often is cheap and each change is announced once.
void Simulator::UpdatePortState() {
  pollfd probe{pty_->master(), POLLIN, 0};
  if (poll(&probe, 1, 0) < 0) return;
  const bool open = !(probe.revents & POLLHUP);
  if (open == portOpen_) return;
  portOpen_ = open;
  if (open) {
    Notice("port opened");
    lastActivity_ = Clock::now();
    if (replay_) replay_->PortOpened(lastActivity_);
    return;
  }
  softwareClosed_ = true;
  // Counted before the drop, for the notice.
  const std::size_t dropped = PendingCount();
  DropPending();
  Notice("port closed" +
         (dropped ? ", " + std::to_string(dropped) + " unsent bytes dropped" : std::string()));
}

void Simulator::DropPending() {
  pending_.clear();
  pendingStart_ = 0;
}

// Done at the deadline, when the port has closed, or when the reader's queue is empty. Bytes not
// yet written always mean waiting on. An empty queue 30 ms after the last write is not believed
// yet; from 50 ms on it is.
bool Simulator::LingerDone() {
  const auto now = Clock::now();
  if (now >= quitDeadline_ || !portOpen_) return true;
  if (PendingCount() > 0) return false;
  if (inspectFd_ < 0) return now - lastWrite_ >= kBlindLinger;
  if (now - lastWrite_ < kSettle) return false;
  int unread = 0;
  if (ioctl(inspectFd_, FIONREAD, &unread) != 0) return true;
  return unread == 0;
}

std::string Simulator::PortState() const {
  return portOpen_ ? "open, " + std::to_string(PendingCount()) + " bytes waiting to go out"
                   : std::string("closed");
}

// Quiet silences the lines for bytes and floods; notices, errors and the replay's verdict are
// still printed.
void Simulator::PrintByte(bool sent, uint8_t code, const std::string& words) {
  if (!options_.quiet) PrintLine(ByteLine(TimestampNow(), sent, code, words));
}

void Simulator::Received(uint8_t code, const std::string& words) { PrintByte(false, code, words); }

void Simulator::Notice(const std::string& text) { PrintLine(TimestampNow() + " " + text); }

void Simulator::Print(const std::string& text) { std::fputs(text.c_str(), stdout); }

}  // namespace vc::sim

namespace vc::sim {

// The time a replay may end by itself: with the last byte at 12 s it is 17 s, and each byte
// received or sent moves it on. There is none while the port is closed, bytes wait to go out, or
// the replay has something left to play or settle.
std::optional<Simulator::Clock::time_point> Simulator::QuietEnd() const {
  if (!replay_ || !portOpen_ || !replay_->PlayedOut() || PendingCount() > 0) return std::nullopt;
  return lastActivity_ + kReplayQuiet;
}

// Prints the verdict once and stores its status. Several paths in Turn can lead here, and a later
// call returns the first result without printing or finishing the replay again.
int Simulator::EndReplay(const std::string& how) {
  if (replayStatus_) return *replayStatus_;
  Notice("replay over: " + how);
  const std::vector<Departure> departures = replay_->Finish();
  const std::string record = Printable(options_.replayPath);
  if (departures.empty()) {
    PrintLine("validator-sim: replay matched " + record + ": its " +
              std::to_string(replay_->CommandCount()) +
              " bytes from the software came in order and were answered as recorded");
    replayStatus_ = 0;
  } else {
    const std::size_t count = departures.size();
    PrintLine("validator-sim: replay departed from " + record + " in " + std::to_string(count) +
              (count == 1 ? " place:" : " places:"));
    for (std::size_t i = 0; i < count && i < kListedDepartures; ++i)
      PrintLine("  " + departures[i].text);
    // With 130 departures, 100 are listed and this line says 30 more.
    if (count > kListedDepartures)
      PrintLine("  ... and " + std::to_string(count - kListedDepartures) + " more");
    replayStatus_ = 1;
  }
  std::fflush(stdout);
  return *replayStatus_;
}

}  // namespace vc::sim
