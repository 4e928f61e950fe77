#include "tap/tap.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "command_line/usage.h"
#include "command_line/version.h"
#include "host/files_folder.h"
#include "host/record_target.h"
#include "host/serial_device.h"
#include "host/signal_pipe.h"
#include "protocol/printable.h"

namespace vc::tap {
namespace {

using namespace std::chrono_literals;

// While their software has its line closed the master reports a hang-up on every poll, so it
// leaves the poll set and is looked at again after this long.
constexpr auto kClosedRecheck = 20ms;
// A device that went away is looked for twice a second, as the console does.
constexpr auto kLookAgain = 500ms;
// The lines go to the writers at most this often while bytes stream, so a byte does not cost a
// wake-up of each writer; the line itself never waits for them.
constexpr auto kHandOverEvery = 50ms;
// A deadline of the conversation is looked at up to this long after it passed, so that the
// deadlines of a run of commands cost one wake-up, not one each; a flag says the deadline it
// missed, not the moment it was seen.
constexpr auto kDeadlineGather = 20ms;
// After a read, a side is read again once this has passed: a byte that comes alone (a command,
// its echo, an event) is passed on the moment it comes, but a stream of them is taken a few at
// a time, so that the tap wakes a few hundred times a second at line rate instead of once a
// byte. A byte of a stream waits this long at most.
constexpr auto kGatherWindow = 1ms;
// At the end, what is still on its way to the device and the lines still waiting get this long.
constexpr auto kEndBound = 2s;
// What the tap does once its output or its record cannot be written.
constexpr const char* kGoesOn = "the tap goes on passing bytes without it";

void PrintError(const std::string& text) { vc::PrintError(kTapName, text); }

// True when `a` and `b` name the same file or the same device, links followed.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
  if (S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode)) return first.st_rdev == second.st_rdev;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

Tap::Tap(Options options)
    : options_(std::move(options)),
      conversation_(Timing{options_.timeout, ReplyQuietGap(options_.settings)}) {}

Tap::~Tap() { CloseSerialDevice(device_); }

Moment Tap::Now() { return {Steady::now(), std::chrono::system_clock::now()}; }

int Tap::Run() {
  if (!SetUp()) return 2;
  std::optional<int> status;
  while (!status) status = Turn();
  return *status;
}

std::string Tap::LinkPath(std::string& error) const {
  if (!options_.linkPath.empty()) return options_.linkPath;
  // Where the console looks for port N; an installed copy's folder may not exist yet.
  const FilesFolder folder = OwnFilesFolder();
  error = MakeFolder(folder.path);
  return ComEntryPath(folder.path, options_.port);
}

bool Tap::SetUp() {
  if (!signals_.Installed()) {
    PrintError("cannot create the signal pipe");
    return false;
  }
  SurviveFailedWrites();
  std::string error;
  if (!options_.logPath.empty()) {
    // The writer has a thread of its own, so its writes may wait for a slow reader.
    const RecordTarget log = OpenRecordTarget(options_.logPath, RecordWrites::Wait);
    if (log.fd < 0) {
      PrintError("cannot open the session record " + Printable(options_.logPath) + ": " +
                 log.error);
      return false;
    }
    log_ = std::make_unique<BackgroundWriter>(
        log.fd, kTapName, "the session record " + Printable(options_.logPath), kGoesOn, true);
  }
  out_ = std::make_unique<BackgroundWriter>(STDOUT_FILENO, kTapName, "standard output", kGoesOn,
                                            false);

  const std::string linkPath = LinkPath(error);
  if (!error.empty()) {
    PrintError(Printable(error));
    return false;
  }
  const std::string shownLink = Printable(linkPath);
  const std::string shownDevice = Printable(options_.devicePath);
  if (SameFile(linkPath, options_.devicePath)) {
    PrintError(shownLink + " already leads to the device " + shownDevice +
               "; link your software's line elsewhere (--port N or --link PATH) and point "
               "your software at it");
    return false;
  }
  std::optional<PseudoTerminal> pty = PseudoTerminal::Open(error);
  if (!pty) {
    PrintError(Printable(error));
    return false;
  }
  pty_.emplace(std::move(*pty));
  std::optional<SymbolicLink> link = SymbolicLink::Make(linkPath, pty_->slavePath(), error);
  if (!link) {
    PrintError(Printable(error));
    return false;
  }
  link_.emplace(std::move(*link));
  // The device last: a link or log that cannot be had leaves the device as it was.
  device_ = OpenSerialDevice(options_.devicePath, options_.settings);
  if (device_.fd < 0) {
    PrintError(device_.error);
    return false;
  }

  const std::string settings = LineSettingsText(options_.settings);
  Note(NameAndVersion(kTapName) + " started: your software's line " + pty_->slavePath() +
       " (link " + shownLink + ") <-> device " + shownDevice + " at " + settings);
  // Their software may have opened the line as soon as the link was there.
  UpdateSoftwareState();
  HandOver(true);
  PrintError("ready: your software's line " + pty_->slavePath() + " (link " + shownLink +
             ") <-> device " + shownDevice + " at " + settings);
  return true;
}

std::optional<int> Tap::Turn() {
  const auto now = Steady::now();
  if (device_.fd < 0 && now >= nextLook_) LookForDevice(now);

  pollfd fds[3];
  nfds_t count = 0;
  fds[count++] = {signals_.ReadEnd(), POLLIN, 0};
  const auto events = [now](Steady::time_point rest, const std::string& pending) {
    return short((now >= rest ? POLLIN : 0) | (pending.empty() ? 0 : POLLOUT));
  };
  int deviceIndex = -1;
  if (const short wanted = events(deviceRest_, toDevice_); device_.fd >= 0 && wanted) {
    deviceIndex = int(count);
    fds[count++] = {device_.fd, wanted, 0};
  }
  int softwareIndex = -1;
  if (const short wanted = events(softwareRest_, toSoftware_); softwareOpen_ && wanted) {
    softwareIndex = int(count);
    fds[count++] = {pty_->master(), wanted, 0};
  }

  // What was noted since the last hand-over goes into text_, so that the wait ends in time to
  // hand it over: a note left in the conversation would wait for the next byte.
  TakeLines();
  // To the microsecond, not the millisecond poll() counts in: a resting side's window is short.
  const auto timeout = PollTimeout(now);
  timespec wait{};
  if (timeout) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*timeout).count();
    wait = {time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
  }
  const int ready = ppoll(fds, count, timeout ? &wait : nullptr, nullptr);
  if (ready < 0 && errno != EINTR) {
    PrintError(std::string("poll failed: ") + std::strerror(errno));
    End("poll failed");
    return 1;
  }
  if (ready > 0 && (fds[0].revents & POLLIN)) {
    if (const std::vector<int> signals = signals_.Take(); !signals.empty()) {
      End(SignalName(signals.front()));
      return 0;
    }
  }
  if (ready > 0) {
    if (deviceIndex >= 0 && fds[deviceIndex].revents) ServiceDevice(fds[deviceIndex].revents);
    if (softwareIndex >= 0 && fds[softwareIndex].revents)
      ServiceSoftware(fds[softwareIndex].revents);
  }
  if (!softwareOpen_) UpdateSoftwareState();
  conversation_.Tick(Now());
  HandOver(false);
  return std::nullopt;
}

std::optional<Tap::Steady::duration> Tap::PollTimeout(Steady::time_point now) const {
  auto until = Steady::time_point::max();
  if (const auto deadline = conversation_.NextDeadline())
    until = std::min(until, *deadline + kDeadlineGather);
  if (device_.fd < 0) until = std::min(until, nextLook_);
  if (device_.fd >= 0 && now < deviceRest_) until = std::min(until, deviceRest_);
  if (softwareOpen_ && now < softwareRest_) until = std::min(until, softwareRest_);
  if (!softwareOpen_) until = std::min(until, now + kClosedRecheck);
  if (!text_.empty()) until = std::min(until, lastHandOver_ + kHandOverEvery);
  if (until == Steady::time_point::max()) return std::nullopt;
  return std::max(Steady::duration::zero(), until - now);
}

bool Tap::Flush(int fd, std::string& pending) {
  std::size_t done = 0;
  while (done < pending.size()) {
    const ssize_t written = write(fd, pending.data() + done, pending.size() - done);
    if (written > 0) {
      done += std::size_t(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      pending.erase(0, done);
      return written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  pending.clear();
  return true;
}

void Tap::ServiceDevice(short revents) {
  if (revents & POLLIN) {
    uint8_t buffer[4096];
    const ssize_t count = read(device_.fd, buffer, sizeof buffer);
    if (count > 0) {
      const Moment at = Now();
      deviceRest_ = at.steady + kGatherWindow;
      // Their software may have opened its line since the last look: the closed line is only
      // looked at every kClosedRecheck, and a first command's answer must not be lost to that.
      if (!softwareOpen_) UpdateSoftwareState();
      if (softwareOpen_) {
        toSoftware_.append(reinterpret_cast<const char*>(buffer), std::size_t(count));
        if (!Flush(pty_->master(), toSoftware_)) UpdateSoftwareState();
      } else if (!droppedSaid_) {
        droppedSaid_ = true;
        Note("your software has its line closed: what the validator sends goes nowhere");
      }
      for (ssize_t i = 0; i < count; ++i) conversation_.FromValidator(buffer[i], at);
      return;
    }
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
    return DeviceLost(count == 0 || errno == EIO ? "the device disappeared" : std::strerror(errno));
  }
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) return DeviceLost("the device disappeared");
  if ((revents & POLLOUT) && !Flush(device_.fd, toDevice_))
    DeviceLost(std::string("writing failed: ") + std::strerror(errno));
}

void Tap::ServiceSoftware(short revents) {
  if (revents & POLLIN) {
    uint8_t buffer[4096];
    const ssize_t count = read(pty_->master(), buffer, sizeof buffer);
    if (count > 0) {
      const Moment at = Now();
      softwareRest_ = at.steady + kGatherWindow;
      const bool passOn = device_.fd >= 0;
      if (passOn) {
        toDevice_.append(reinterpret_cast<const char*>(buffer), std::size_t(count));
        if (!Flush(device_.fd, toDevice_))
          DeviceLost(std::string("writing failed: ") + std::strerror(errno));
      } else if (!notPassedOnSaid_) {
        notPassedOnSaid_ = true;
        Note("the device is away: what your software sends goes nowhere until it is back");
      }
      for (ssize_t i = 0; i < count; ++i) conversation_.FromSoftware(buffer[i], at, passOn);
      return;
    }
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
    return UpdateSoftwareState();
  }
  if (revents & (POLLHUP | POLLERR)) return UpdateSoftwareState();
  if ((revents & POLLOUT) && !Flush(pty_->master(), toSoftware_)) UpdateSoftwareState();
}

void Tap::UpdateSoftwareState() {
  pollfd probe{pty_->master(), POLLIN, 0};
  if (poll(&probe, 1, 0) < 0) return;
  const bool open = !(probe.revents & POLLHUP);
  if (open == softwareOpen_) return;
  softwareOpen_ = open;
  if (open) {
    droppedSaid_ = false;
    Note("your software opened its line");
    return;
  }
  toSoftware_.clear();
  Note("your software closed its line");
}

void Tap::DeviceLost(const std::string& reason) {
  CloseSerialDevice(device_);
  toDevice_.clear();
  notPassedOnSaid_ = false;
  nextLook_ = Steady::now() + kLookAgain;
  const std::string text = "device " + Printable(options_.devicePath) + " lost: " + reason;
  Note(text);
  PrintError(text);
}

void Tap::LookForDevice(Steady::time_point now) {
  nextLook_ = now + kLookAgain;
  OpenedDevice device = OpenSerialDevice(options_.devicePath, options_.settings);
  if (device.fd < 0) {
    // There but not to be taken (a shell's terminal under the number the line had): said once,
    // then looked for again like a device that is still away.
    if (device.refusal == DeviceRefusal::SessionTerminal && !refusalSaid_) {
      refusalSaid_ = true;
      const std::string text = "device " + Printable(options_.devicePath) +
                               " not reopened: " + device.error + "; still waiting for the line";
      Note(text);
      PrintError(text);
    }
    return;
  }
  device_ = std::move(device);
  refusalSaid_ = false;
  const std::string text = "device " + Printable(options_.devicePath) + " back: reopened at " +
                           LineSettingsText(options_.settings);
  Note(text);
  PrintError(text);
}

void Tap::End(const std::string& how) {
  // What their software sent last gets a bounded chance to reach the device.
  const auto deadline = Steady::now() + kEndBound;
  while (device_.fd >= 0 && !toDevice_.empty() && Steady::now() < deadline) {
    pollfd out{device_.fd, POLLOUT, 0};
    if (poll(&out, 1, 50) < 0 || !Flush(device_.fd, toDevice_)) break;
  }
  conversation_.Finish(Now());
  for (const std::string& text : conversation_.SummaryTexts()) Note(text);
  Note("end: " + how);
  HandOver(true);
  if (!out_->Drain(kEndBound)) PrintError("standard output did not take the last lines");
  if (log_ && !log_->Drain(kEndBound)) PrintError("the log did not take the last lines");
  link_->Remove();
}

void Tap::TakeLines() {
  conversation_.MoveEntriesTo(entries_);
  for (const Entry& entry : entries_) format_.Append(text_, entry.wall, entry.text);
  entries_.clear();
}

// Through the conversation, so that a note never comes before the lines of bytes that came
// before it and are still being read.
void Tap::Note(const std::string& text) { conversation_.Note(Now(), text); }

void Tap::HandOver(bool now) {
  TakeLines();
  if (text_.empty()) return;
  const auto steadyNow = Steady::now();
  if (!now && steadyNow < lastHandOver_ + kHandOverEvery) return;
  out_->Append(text_);
  if (log_) log_->Append(text_);
  text_.clear();
  lastHandOver_ = steadyNow;
}

}  // namespace vc::tap
