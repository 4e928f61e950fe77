#pragma once

// MainWindowModel wired to fakes of everything it talks to, with prog.cfg in a scratch directory of
// its own: the one way tests and fuzzers make the main window model.

#include <cstdint>
#include <functional>
#include <string>

#include "console/main_window/main_window_model.h"
#include "console/settings/settings_file.h"
#include "tests/support/fakes.h"
#include "tests/support/scratch_dir.h"

namespace vc::testing {

// Counts the dialogs the model opens; onOptions and onAbout run while one is up.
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

// Holds the fakes and hands out the platform the model is made from:
//
//   MainWindowModel main{builder.Platform()};
//
// A test that runs the model over real I/O hands its own port, timer, dispatch or program end
// in first (builder.UsePort(port).UseTimer(timer)...); the fakes it replaces stay unused.
class MainWindowModelBuilder {
 public:
  MainWindowModelBuilder& UsePort(SerialPort& real) {
    port_ = &real;
    return *this;
  }
  MainWindowModelBuilder& UseTimer(OneShotTimer& real) {
    timer_ = &real;
    return *this;
  }
  MainWindowModelBuilder& UseDispatch(EventDispatch& real) {
    dispatch_ = &real;
    return *this;
  }
  MainWindowModelBuilder& UseEnd(ProgramEnd& real) {
    end_ = &real;
    return *this;
  }

  MainPlatform Platform() {
    return MainPlatform{*port_, *timer_, *dispatch_, boxes, sysInfo, dialogs, *end_, settings};
  }
  // prog.cfg of the model, in `dir`.
  std::string CfgPath() const { return dir / "prog.cfg"; }

  ScratchDir dir{"vc-main"};
  FakePort port;
  FakeTimer timer{true};  // the line timer counts from the window's creation
  ScriptedDispatch dispatch{timer};
  RecordingBoxes boxes;
  FakeSystemInfo sysInfo;
  FakeDialogs dialogs;
  FakeEnd end;
  // The real prog.cfg in `dir`, its messages in `boxes`.
  FileSettingsStore settings{CfgPath(), boxes};

 private:
  SerialPort* port_ = &port;
  OneShotTimer* timer_ = &timer;
  EventDispatch* dispatch_ = &dispatch;
  ProgramEnd* end_ = &end;
};

}  // namespace vc::testing
