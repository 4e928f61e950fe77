// LoadSettings over any bytes in prog.cfg: the file is either applied or reported in one stop box
// under one of the two context texts, never a crash or a hang. A plain reading of the file of its
// own (lines, keys, the later line winning) says which of the three it must be, and what the
// window and the port must hold afterwards.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "console/form/number.h"
#include "console/settings/settings_file.h"
#include "console/settings/settings_format.h"
#include "protocol/line_settings.h"
#include "tests/support/fakes.h"

namespace {

using vc::testing::FakePort;
using vc::testing::FakeSettingsWindow;
using vc::testing::RecordingBoxes;

// One prog.cfg per process, in a directory of its own, removed at exit.
class ScratchFile {
 public:
  ScratchFile() {
    // Memory-backed where there is such a place: a file is written for every input.
    const std::filesystem::path shm = "/dev/shm";
    const bool inMemory = std::filesystem::is_directory(shm) && access(shm.c_str(), W_OK) == 0;
    std::string pattern =
        (inMemory ? shm : std::filesystem::temp_directory_path()) / "vc-settings-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    path_ = (dir_ / vc::kSettingsFileName).string();
  }
  ~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::string& Write(std::string_view bytes) const {
    // A new file each time: rewriting a truncated one makes some file systems flush on close.
    std::remove(path_.c_str());
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0)
      std::abort();
    return path_;
  }

 private:
  std::filesystem::path dir_;
  std::string path_;
};

// Lines as a hand-edited file may end them: CR LF, a lone LF or a lone CR. No more than the
// first eleven; a last line without an end counts; an overlong line keeps its start.
std::vector<std::string> ReferenceLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < bytes.size() && lines.size() < vc::kMaxSettingsLines; ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
      open = false;
      continue;
    }
    open = true;
    if (line.size() < vc::kMaxSettingsLineLength) line.push_back(c);
  }
  if (open && lines.size() < vc::kMaxSettingsLines) lines.push_back(line);
  return lines;
}

enum class Outcome { FileRefused, PortRefused, Opened };

struct Expectation {
  Outcome outcome = Outcome::Opened;
  int16_t windowState = 0;  // applied unless the file was refused
  int16_t commPort = vc::kInitialCommPort;
  std::string settings = vc::kInitialSettings;
};

// The port's rules are those of FakePort: numbers 1 to 255, the line settings the real port
// takes.
Expectation Expect(std::string_view bytes) {
  Expectation e;
  int16_t comm = 0;
  std::string settings;
  for (const std::string& line : ReferenceLines(bytes)) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "SETTINGS") settings = value;
    if (key != "COMM" && key != "INIT_STATE") continue;
    const vc::Expected<int16_t> number = vc::NumberFromText(value);
    if (!number) return {.outcome = Outcome::FileRefused};
    (key == "COMM" ? comm : e.windowState) = number.value();
  }
  if (e.windowState < 0 || e.windowState > 2) return {.outcome = Outcome::FileRefused};
  if (comm <= 0) return e;  // port 1 at 300 baud
  if (comm > 255) {
    e.outcome = Outcome::PortRefused;
    return e;
  }
  e.commPort = comm;
  if (!vc::ParseLineSettings(settings)) {
    e.outcome = Outcome::PortRefused;
    return e;
  }
  e.settings = settings;
  return e;
}

[[noreturn]] void Fail(std::string_view bytes, const char* what) {
  std::fprintf(stderr, "settings_fuzz: %s\n  file (%zu bytes): \"", what, bytes.size());
  for (unsigned char c : bytes.substr(0, 2000)) {
    if (c >= 32 && c < 127 && c != '"' && c != '\\')
      std::fputc(c, stderr);
    else
      std::fprintf(stderr, "\\x%02x", c);
  }
  std::fprintf(stderr, "\"\n");
  std::abort();
}

bool StartsWith(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const ScratchFile scratch;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  FakePort port;
  FakeSettingsWindow window;
  RecordingBoxes boxes;
  vc::LoadSettings(scratch.Write(bytes), port, window, boxes);

  // The invariants every file must keep.
  if (boxes.shown.size() > 1) Fail(bytes, "more than one message box");
  if (boxes.shown.empty() && !port.PortOpen()) Fail(bytes, "no message, yet the port is closed");
  if (!boxes.shown.empty()) {
    const vc::testing::ShownBox& box = boxes.shown.front();
    if (box.caption != vc::kAppTitle) Fail(bytes, "box caption is not the application title");
    if (box.icon != vc::MessageIcon::Stop) Fail(bytes, "box without the stop icon");
    if (!StartsWith(box.text, std::string(vc::kLoadFileContext) + "\r\nError No.: ") &&
        !StartsWith(box.text, std::string(vc::kOpenPortContext) + "\r\nError No.: "))
      Fail(bytes, "box text does not start with a context text");
    if (port.PortOpen()) Fail(bytes, "a failure, yet the port is open");
  }

  // What this file in particular must do.
  const Expectation e = Expect(bytes);
  switch (e.outcome) {
    case Outcome::FileRefused:
      if (boxes.shown.empty() || !StartsWith(boxes.shown.front().text, vc::kLoadFileContext))
        Fail(bytes, "expected the load failure");
      if (window.applied) Fail(bytes, "window state set from a refused file");
      if (!port.calls.empty()) Fail(bytes, "port touched after a refused file");
      return 0;
    case Outcome::PortRefused:
      if (boxes.shown.empty() || !StartsWith(boxes.shown.front().text, vc::kOpenPortContext))
        Fail(bytes, "expected the port failure");
      break;
    case Outcome::Opened:
      if (!boxes.shown.empty()) Fail(bytes, "expected the port to open without a message");
      break;
  }
  if (window.applied != e.windowState) Fail(bytes, "window state not the one the file names");
  if (port.CommPort() != e.commPort) Fail(bytes, "port number not the one the file names");
  if (port.Settings() != e.settings) Fail(bytes, "port settings not the ones the file names");
  return 0;
}
