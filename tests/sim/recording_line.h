#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim/virtual_validator.h"

namespace vc::sim {

// The line and terminal of a validator under test, kept: every byte it sent, in order, with its
// words, and everything it told the operator.
class RecordingLine : public LineAndTerminal {
 public:
  using Bytes = std::vector<uint8_t>;

  void Send(const Bytes& bytes, const std::vector<std::string>& words) override {
    sent.insert(sent.end(), bytes.begin(), bytes.end());
    sentWords.insert(sentWords.end(), words.begin(), words.end());
  }
  void Flood(int count, const std::function<Bytes()>& draw) override {
    floods.push_back(count);
    if (!portOpen) return;
    const Bytes bytes = draw();
    sent.insert(sent.end(), bytes.begin(), bytes.end());
  }
  void Received(uint8_t code, const std::string& words) override {
    received.push_back(std::to_string(code) + "  " + words);
  }
  void Notice(const std::string& text) override { notices.push_back(text); }
  void Print(const std::string& text) override { printed += text; }
  std::string PortState() const override { return portOpen ? "open" : "closed"; }

  // What was sent since the last call.
  Bytes TakeSent() {
    sentWords.clear();
    return std::exchange(sent, {});
  }

  bool portOpen = true;
  Bytes sent;
  std::vector<std::string> sentWords;
  std::vector<int> floods;
  std::vector<std::string> received;
  std::vector<std::string> notices;
  std::string printed;
};

}  // namespace vc::sim
