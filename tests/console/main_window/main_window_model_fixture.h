#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/main_window_model_builder.h"

namespace vc::testing {

// The main window model over the builder's fakes, with its log read back as lines and a
// validator that answers the status query.
class MainFixture : public ::testing::Test, public MainWindowModelBuilder {
 protected:
  // The log's lines, newest first, without the empty part after the last line end.
  std::vector<std::string> Lines() const {
    const MonitorLog& log = main.monitor.Log;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i + 1 < log.PartCount(); ++i) lines.push_back(log.Part(i));
    return lines;
  }

  // The validator answers 182 with these bytes, arriving in the next dispatch.
  void ReplyWith(std::vector<int> reply) {
    port.onWrite = [this, reply](uint8_t code) {
      if (code != 182) return;
      dispatch.script.push_front([this, reply] {
        for (int b : reply) port.buffer.push_back(static_cast<uint8_t>(b));
      });
    };
  }

  MainWindowModel main{Platform()};
};

}  // namespace vc::testing
