/*
 * Runs the simulator and the tap as child processes and lets tests wait on what they print. Sim's
 * output goes to a file that is read again on each look, while Tap's two pipes are drained into
 * out_ and err_ only when a test waits or ends it. Waits are bounded, so a silent program fails a
 * test instead of hanging it.
 */
#include "tests/tap/tap_support.h"

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "protocol/record_line.h"

namespace vc::tap::testing {

namespace {

// A non-empty VC_BUILD_DIR wins over the directory compiled in; one set but empty counts as unset.
std::string BuildDir() {
  const char* dir = std::getenv("VC_BUILD_DIR");
  return dir && *dir ? dir : VC_BUILD_ROOT;
}

}  // namespace

std::string TapPath() { return BuildDir() + "/validator-tap"; }
std::string SimPath() { return BuildDir() + "/validator-sim"; }

// A file that cannot be opened reads as empty text, so polling may begin before it exists.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WaitFor(const std::function<bool()>& done, Clock::duration timeout) {
  const auto deadline = Clock::now() + timeout;
  // The condition is tested before the clock, so it is tried at least once even with a zero
  // timeout.
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

Sim::Sim(const std::string& link, const std::string& outputPath, std::vector<std::string> args)
    : link_(link), outputPath_(outputPath), child_([&] {
        std::vector<std::string> argv{SimPath(), "--link", link};
        argv.insert(argv.end(), args.begin(), args.end());
        return ChildProcess::Launch{.argv = argv, .outputPath = outputPath, .stdinPipe = true};
      }()) {}

bool Sim::WaitReady() { return WaitOutput("validator-sim: ready ->"); }

bool Sim::WaitOutput(const std::string& text) const {
  return WaitFor([&] { return Output().find(text) != std::string::npos; });
}

std::vector<int> Sim::Received() const {
  std::vector<int> codes;
  // The two blanks after the number are required, so a line still being written, cut off at "<-
  // 13", is not taken as code 13.
  static const std::regex kReceived(R"(^\d\d:\d\d:\d\d\.\d{3} <- (\d+)  )");
  std::istringstream lines(Output());
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, kReceived)) codes.push_back(std::stoi(match[1]));
  }
  return codes;
}

Tap::Tap(std::vector<std::string> args)
    : child_([&] {
        args.insert(args.begin(), TapPath());
        return ChildProcess::Launch{.argv = args, .pipeOutput = true};
      }()) {}

void Tap::Pump(Clock::duration wait) {
  // Only standard output gets time to wait; standard error's deadline is already now.
  child_.ReadSome(ChildProcess::Stream::Out, out_, Clock::now() + wait);
  child_.ReadSome(ChildProcess::Stream::Err, err_, Clock::now());
}

bool Tap::WaitIn(const std::string& stream, const std::string& text) {
  // A reference, so the loop sees what Pump adds. The search covers everything read so far: text
  // that came earlier satisfies the wait at once.
  const std::string& in = stream == "out" ? out_ : err_;
  const auto deadline = Clock::now() + kDeadline;
  while (in.find(text) == std::string::npos) {
    if (Clock::now() >= deadline) return false;
    Pump(std::chrono::milliseconds(20));
  }
  return true;
}

bool Tap::WaitOut(const std::string& text) { return WaitIn("out", text); }
bool Tap::WaitErr(const std::string& text) { return WaitIn("err", text); }

std::optional<int> Tap::End(int signo) {
  child_.Signal(signo);
  // Both drains share this deadline; the wait for the exit status then has its own.
  const auto deadline = Clock::now() + kDeadline;
  while (child_.ReadSome(ChildProcess::Stream::Out, out_, deadline)) {
  }
  while (child_.ReadSome(ChildProcess::Stream::Err, err_, deadline)) {
  }
  return child_.WaitShellStatus(kDeadline);
}

std::vector<std::string> RecordTexts(const std::string& record, bool* wellFormed) {
  if (wellFormed) *wellFormed = true;
  std::vector<std::string> texts;
  std::istringstream lines(record);
  for (std::string line; std::getline(lines, line);) {
    const std::optional<RecordLine> read = ReadRecordLine(line);
    if (!read && wellFormed) *wellFormed = false;
    // A line without a readable stamp is kept whole, so there is one text per line.
    texts.emplace_back(read ? read->text : std::string_view(line));
  }
  return texts;
}

std::vector<std::string> Tap::Texts(bool* wellFormed) const {
  return RecordTexts(out_, wellFormed);
}

}  // namespace vc::tap::testing
