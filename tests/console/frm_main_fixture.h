/*
 * Builds a real main window over fake port, timer, dispatch and dialogs, so that tests can act on
 * it and read back what it did. Time passes only through the scripted dispatch, whose steps run
 * while the window waits. The settings file lives in a directory made for the test and removed
 * after it.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "console/frm_main.h"
#include "settings/settings_file.h"
#include "tests/support/fakes.h"

namespace vc::testing {

class FakeDialogs : public Dialogs {
 public:
  void ShowOptions() override {
    ++options;
    if (onOptions) onOptions();
  }
  void ShowAbout() override {
    ++about;
    if (onAbout) onAbout();
  }
  int options = 0, about = 0;
  std::function<void()> onOptions, onAbout;
};

class FakeEnd : public ProgramEnd {
 public:
  void EndProgram() override { ++ends; }
  int ends = 0;
};

// A main window over scripted I/O, with prog.cfg in a directory of its own.
class MainFixture : public ::testing::Test {
 protected:
  static std::filesystem::path MakeDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto dir = std::filesystem::temp_directory_path() /
               (std::string("vc-main-") + info->test_suite_name() + "-" + info->name());
    // The name is the same on every run, so leftovers of an aborted run are removed first.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
  }
  ~MainFixture() override { std::filesystem::remove_all(dir); }

  std::string Cfg() const { return (dir / "prog.cfg").string(); }

  std::vector<std::string> Lines() const {
    const MonitorLog& log = main.txtLog.Log;
    std::vector<std::string> lines;
    // The log text ends with a line break, so its last part is empty and is left out. Writing i +
    // 1 keeps the unsigned comparison right even for zero parts.
    for (std::size_t i = 0; i + 1 < log.PartCount(); ++i) lines.push_back(log.Part(i));
    return lines;
  }

  // The validator answers 182 with these bytes, arriving in the next dispatch.
  void ReplyWith(std::vector<int> reply) {
    port.onWrite = [this, reply](uint8_t code) {
      if (code != 182) return;
      // Pushed to the front so that the reply arrives before any step a test has already queued.
      dispatch.script.push_front([this, reply] {
        for (int b : reply) port.buffer.push_back(static_cast<uint8_t>(b));
      });
    };
  }

  // Members are built in this order: settings needs dir, and main needs everything above it. Being
  // last, main is also destroyed first, while the objects it was given still exist.
  std::filesystem::path dir = MakeDir();
  FakePort port;
  FakeTimer timer{true};
  ScriptedDispatch dispatch{timer};
  RecordingBoxes boxes;
  FakeSystemInfo sysInfo;
  FakeDialogs dialogs;
  FakeEnd end;
  FileSettingsStore settings{(dir / "prog.cfg").string(), boxes};
  frmMain main{MainPlatform{port, timer, dispatch, boxes, sysInfo, dialogs, end, settings}};
};

}  // namespace vc::testing
