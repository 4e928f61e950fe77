// Build tool: writes into validator-console(1) the words a script writer needs, from the tables
// the console itself uses (protocol/message_set.h, MainWindowCaptions), so the page cannot tell
// a caption or a monitor line the program no longer has.
//
//   vc_man_words IN OUT   copies IN to OUT, each line `.\" generated: NAME` replaced by block NAME
//
// Every block must be asked for exactly once: a page that lost a marker fails the build rather
// than the reader.

#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console/script/captions.h"
#include "console/script/window_controls.h"
#include "protocol/message_set.h"

namespace {

using vc::script::ControlKind;

// One line as the program writes it, between quotes, for a no-fill block. Every blank is an
// unpaddable space and the closing quote follows the last one: a terminal drops blanks at the
// end of a line, and the monitor's lines have some there that a reader must see.
std::string Quoted(const std::string& text) {
  std::string roff = "\\(aq";
  for (const char c : text) {
    switch (c) {
      case ' ':
        roff += "\\ ";
        break;
      case '-':
        roff += "\\-";
        break;
      case '\\':
        roff += "\\e";
        break;
      case '\'':
        roff += "\\(aq";
        break;
      case '`':
        roff += "\\(ga";
        break;
      default:
        roff += c;
    }
  }
  return roff + "\\(aq";
}

std::string Block(const std::vector<std::string>& lines) {
  std::string roff = ".PP\n.RS\n.nf\n";
  for (const std::string& line : lines) roff += line + "\n";
  return roff + ".fi\n.RE\n";
}

std::string QuotedBlock(const std::vector<std::string>& texts) {
  std::vector<std::string> lines;
  for (const std::string& text : texts) lines.push_back(Quoted(text));
  return Block(lines);
}

std::string Captions(ControlKind kind) {
  std::vector<std::string> captions;
  for (const vc::script::Control& control : vc::script::MainWindowControls())
    if (control.kind == kind) captions.push_back(vc::script::ShownCaption(control.caption));
  return QuotedBlock(captions);
}

bool IsCommand(int code) { return !vc::CommandWords(uint8_t(code)).empty(); }

// The echo of Get Status opens the status reply, which the status query writes itself.
std::string EchoOf(uint8_t code) {
  return code == vc::cmd::kGetStatus ? vc::EchoLine(code) : vc::ClassifyEvent(code).line;
}

std::string CommandLines() {
  std::vector<std::string> lines;
  for (int code = 0; code < 256; ++code) {
    if (!IsCommand(code)) continue;
    lines.push_back(Quoted(vc::SendLine(uint8_t(code))));
    lines.push_back("\\ \\ " + Quoted(EchoOf(uint8_t(code))));
  }
  return Block(lines);
}

bool HasWords(int code) { return vc::EventWords(uint8_t(code)) != vc::EventWords(0); }

std::string EventLines() {
  std::vector<std::string> lines;
  for (int code = 0; code < 256; ++code)
    if (HasWords(code) && !IsCommand(code)) lines.push_back(vc::ClassifyEvent(uint8_t(code)).line);
  return QuotedBlock(lines);
}

// 0 has no words of its own: it stands for every code that has none.
std::string UnknownLine() { return QuotedBlock({vc::ClassifyEvent(0).line}); }

std::string StatusLines() {
  const vc::StatusReply reply = vc::EncodeStatusReply(1u << 2, false);
  return "For a validator with channel 3 inhibited and escrow off:\n" +
         QuotedBlock({vc::EchoLine(reply.echo), vc::HighInhibitLine(reply.high),
                      vc::LowInhibitLine(reply.low), vc::EscrowStatusLine(reply.escrow)}) +
         ".PP\nAn echo other than " + std::to_string(vc::cmd::kGetStatus) +
         " opens the reply with the byte that came instead, here 0:\n" +
         QuotedBlock({vc::EchoLine(0)});
}

std::string TimeoutLine() { return QuotedBlock({std::string(vc::kTimeoutLine)}); }

const std::map<std::string, std::function<std::string()>> kBlocks = {
    {"check-boxes", [] { return Captions(ControlKind::CheckBox); }},
    {"buttons", [] { return Captions(ControlKind::Button); }},
    {"command-lines", CommandLines},
    {"event-lines", EventLines},
    {"unknown-line", UnknownLine},
    {"status-lines", StatusLines},
    {"timeout-line", TimeoutLine},
};

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vc_man_words IN OUT\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "vc_man_words: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string marker = ".\\\" generated: ";
  std::map<std::string, int> used;
  std::ostringstream page;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(marker, 0) != 0) {
      page << line << '\n';
      continue;
    }
    const std::string name = line.substr(marker.size());
    const auto block = kBlocks.find(name);
    if (block == kBlocks.end()) {
      std::fprintf(stderr, "vc_man_words: %s asks for no block vc_man_words makes: %s\n", argv[1],
                   name.c_str());
      return 1;
    }
    ++used[name];
    page << block->second();
  }
  for (const auto& [name, make] : kBlocks)
    if (used[name] != 1) {
      std::fprintf(stderr, "vc_man_words: %s asks for block %s %d times, not once\n", argv[1],
                   name.c_str(), used[name]);
      return 1;
    }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << page.str();
  out.close();
  if (!out) {
    std::fprintf(stderr, "vc_man_words: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
