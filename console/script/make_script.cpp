#include "console/script/make_script.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "console/main_window/main_window_model.h"
#include "console/script/captions.h"
#include "console/script/script.h"
#include "protocol/message_set.h"
#include "protocol/printable.h"

namespace vc::script {
namespace {

using Kind = RecordEntry::Kind;
using Part = RecordEntry::StatusPart;

enum class Box { Unknown, Ticked, Clear };
enum class Maybe { Unknown, Yes, No };

// The main window as the made script's own run leaves it: what its steps did and what the
// replies and events it expects did.
struct Window {
  // Set by the start-up query from the validator: not known until a reply the script sees.
  std::array<Box, kChannels> channels;
  Box escrow = Box::Unknown;
  Box validator = Box::Ticked;
  Box escrowTimeout = Box::Clear;
  bool channelsEnabled = true;
  // BUSY greys Enable Validator, Enable Escrow and Check Status until READY.
  bool lockedOut = false;
  // Accept and Reject follow Enable Escrow, and BUSY and READY.
  Maybe acceptReject = Maybe::Unknown;

  Window() { channels.fill(Box::Unknown); }

  // Enable Escrow's handler sets Accept and Reject, but only on a change of its value.
  void SetEscrow(Box now) {
    const Box before = escrow;
    escrow = now;
    if (before == now) return;
    const Maybe follows = now == Box::Ticked ? Maybe::Yes : Maybe::No;
    acceptReject = before != Box::Unknown || acceptReject == follows ? follows : Maybe::Unknown;
  }
  void Lockout(bool enabled) {
    channelsEnabled = enabled;
    lockedOut = !enabled;
    acceptReject = enabled ? Maybe::Yes : Maybe::No;
  }
};

std::string CaptionOf(const std::string& caption) { return CaptionKey(caption); }

// What the script does for one byte sent.
struct Action {
  std::string step;
  std::string sendLine;  // the line the console writes for it
  std::string special;   // why a special code, when the byte has a control; empty otherwise
  bool checkStatus = false;
};

Action Special(uint8_t code, std::string why) {
  const std::string number = std::to_string(code);
  return {"special " + number, "Send " + number, std::move(why)};
}

Action Control(std::string step, uint8_t code) { return {std::move(step), SendLine(code), {}}; }

// A check box whose value sends `code` when the click leaves it at `to`.
Action BoxAction(Box& box, Box to, bool enabled, const std::string& caption, uint8_t code) {
  if (!enabled) return Special(code, caption + " is greyed then");
  if (box == to)
    return Special(code, caption + (to == Box::Ticked ? " is ticked" : " is clear") + " already");
  box = to;
  return Control((to == Box::Ticked ? "tick " : "untick ") + caption, code);
}

Action Choose(uint8_t code, bool typed, Window& window) {
  using C = MainWindowCaptions;
  if (typed) return Special(code, "the special-code box sent it");
  if (kInhibitCodes.Contains(code) || kEnableCodes.Contains(code)) {
    const bool inhibit = kInhibitCodes.Contains(code);
    const int index = inhibit ? kInhibitCodes.IndexOf(code) : kEnableCodes.IndexOf(code);
    return BoxAction(window.channels[std::size_t(index)], inhibit ? Box::Ticked : Box::Clear,
                     window.channelsEnabled, CaptionOf(C::Channel(index)), code);
  }
  switch (code) {
    case cmd::kEnableEscrow:
    case cmd::kDisableEscrow: {
      Box escrow = window.escrow;
      Action action = BoxAction(escrow, code == cmd::kEnableEscrow ? Box::Ticked : Box::Clear,
                                !window.lockedOut, CaptionOf(C::kEnableEscrow), code);
      window.SetEscrow(escrow);
      return action;
    }
    case cmd::kAcceptEscrow:
    case cmd::kRejectEscrow: {
      const std::string caption = CaptionOf(code == cmd::kAcceptEscrow ? C::kAccept : C::kReject);
      if (window.acceptReject == Maybe::No) return Special(code, caption + " is greyed then");
      return Control("click " + caption, code);
    }
    case cmd::kGetStatus: {
      const std::string caption = CaptionOf(C::kCheckStatus);
      if (window.lockedOut) return Special(code, caption + " is greyed then");
      Action action = Control("click " + caption, code);
      action.checkStatus = true;
      return action;
    }
    case cmd::kEnableValidator:
    case cmd::kDisableValidator: {
      const bool enable = code == cmd::kEnableValidator;
      Action action = BoxAction(window.validator, enable ? Box::Ticked : Box::Clear,
                                !window.lockedOut, CaptionOf(C::kEnableValidator), code);
      if (action.special.empty()) window.channelsEnabled = enable;
      return action;
    }
    case cmd::kDisableEscrowTimeout:
    case cmd::kEnableEscrowTimeout:
      return BoxAction(window.escrowTimeout,
                       code == cmd::kDisableEscrowTimeout ? Box::Ticked : Box::Clear, true,
                       CaptionOf(C::kDisableEscrowTimeout), code);
    default:
      return Special(code, {});
  }
}

// How the console in the made script's run shows a byte from the validator.
enum class Reading {
  Event,     // a Receive line of its own (the decoder's)
  Status,    // a line of the status reply it belongs to
  Timeout,   // a NoReply line: the query's timeout
  Unplayed,  // a NoReply line of a query the script does not make
};

std::string StatusLineOf(Part part, uint8_t byte) {
  switch (part) {
    case Part::Echo:
      return EchoLine(byte);
    case Part::HighInhibit:
      return HighInhibitLine(byte);
    case Part::LowInhibit:
      return LowInhibitLine(byte);
    default:
      return EscrowStatusLine(byte);
  }
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

constexpr int64_t kDay = 24 * 3600 * 1000;

// "05:51:07.870": the record's clock; its date is in the record.
std::string ClockText(int64_t milliseconds) {
  const int64_t of = (milliseconds % kDay + kDay) % kDay;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", int(of / 3'600'000),
                int(of / 60'000 % 60), int(of / 1000 % 60), int(of % 1000));
  return text;
}

std::string Milliseconds(int64_t count) { return std::to_string(count) + "ms"; }

// The recorded delay and the margin, in whole tenths of a second, never under the default.
Duration Within(int64_t delay) {
  const int64_t wanted = std::max<int64_t>(delay, 0) + kMadeMargin.count();
  const int64_t tenths = (wanted + 99) / 100 * 100;
  return std::clamp(Duration(tenths), kDefaultWithin, kLongestDuration);
}

class Maker {
 public:
  Maker(const ReadRecord& record, std::string_view name)
      : record_(record),
        entries_(record.entries),
        readings_(entries_.size(), Reading::Event),
        givenUpAt_(entries_.size()),
        timed_(record.writer == "validator-tap") {
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].kind == Kind::NoReply) readings_[i] = Reading::Unplayed;
    Header(name);
  }

  MadeScript Make() {
    if (entries_.empty()) return {};
    since_ = {entries_.front().line, entries_.front().milliseconds};
    pauseFrom_ = entries_.front().milliseconds;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const RecordEntry& entry = entries_[i];
      switch (entry.kind) {
        case Kind::Note:
          Note(entry);
          break;
        case Kind::FromSoftware:
          Sent(i);
          break;
        case Kind::FromValidator:
          Received(i);
          break;
        case Kind::NoReply:
          NoReply(i);
          break;
      }
    }
    return made_;
  }

 private:
  // Where the time of an expectation counts from: the last action, else the start.
  struct Since {
    int line = 0;
    int64_t milliseconds = 0;
  };

  void Line(const std::string& text) { made_.text += text + "\n"; }

  void Header(std::string_view name) {
    std::string who = "a record";
    if (record_.writer == "validator-tap")
      who =
          "a record of validator-tap: the software's bytes are played as the console's "
          "actions, each 182 as Check Status";
    else if (!record_.writer.empty())
      who = "a record of " + Printable(record_.writer);
    Line("# Made by validator-console --make-script from " + Printable(name) + ",");
    Line("# " + who + ".");
    Line("# Each byte sent is played by the control that sends it, or as a special code where");
    Line("# none would; each line from the validator is expected within the time the record");
    Line("# shows after the action before it plus " + DurationText(kMadeMargin) +
         ", and at least " + DurationText(kDefaultWithin) + ";");
    Line("# pauses of " + DurationText(kShortestPause) + " or more before an action are waits.");
  }

  std::string Where(const RecordEntry& entry) const {
    return "# line " + std::to_string(entry.line) + ", " + ClockText(entry.milliseconds);
  }

  void Expect(const std::string& line, int64_t at) {
    const int64_t delay = at - since_.milliseconds;
    Line("expect line " + TrimRight(line) + " within " + DurationText(Within(delay)));
    ++made_.expectations;
  }

  // The time of a line, after the one it counts from, for its comment.
  void Comment(const RecordEntry& entry, int64_t at, const std::string& more = {}) {
    const std::string after = since_.line != entry.line
                                  ? ", " + Milliseconds(at - since_.milliseconds) + " after line " +
                                        std::to_string(since_.line)
                                  : "";
    Line(Where(entry) + after + more);
  }

  void Note(const RecordEntry& entry) {
    Line(Where(entry) + ", a note: " + Printable(entry.text.substr(2)));
    // Another run of the console or the tap began here: the time between the two means nothing.
    if (entry.text.rfind("# validator-", 0) == 0 &&
        entry.text.find(" started", 0) != std::string::npos && &entry != &entries_.front()) {
      Line("# (the script goes on in the one run of the console it has)");
      since_ = {entry.line, entry.milliseconds};
      pauseFrom_ = entry.milliseconds;
    }
  }

  void Sent(std::size_t index) {
    const RecordEntry& entry = entries_[index];
    const Action action = Choose(entry.byte, entry.typed, window_);
    const int64_t pause = entry.milliseconds - pauseFrom_;
    std::string comment = Where(entry) + ": " + TrimRight(entry.text);
    if (!action.special.empty()) comment += "; " + action.special + ", so it is a special code";
    Line(comment);
    if (pause >= kShortestPause.count())
      Line("wait " + DurationText(std::min(Duration(pause), kLongestDuration)));
    Line(action.step);
    ++made_.actions;
    since_ = {entry.line, entry.milliseconds};
    pauseFrom_ = entry.milliseconds;
    Line("expect line " + action.sendLine + " within " + DurationText(kDefaultWithin));
    ++made_.expectations;
    if (action.checkStatus) ReadReply(index);
  }

  // The lines after a Check Status that the console shows as its reply: four status lines,
  // all within its wait, or its timeout; what does not make a whole reply comes as events.
  void ReadReply(std::size_t index) {
    const RecordEntry& sent = entries_[index];
    std::vector<std::size_t> parts;
    constexpr std::array kOrder{Part::Echo, Part::HighInhibit, Part::LowInhibit, Part::Escrow};
    for (std::size_t j = index + 1; j < entries_.size() && parts.size() < kOrder.size(); ++j) {
      const RecordEntry& entry = entries_[j];
      if (entry.kind == Kind::FromSoftware) break;
      if (entry.kind == Kind::NoReply) {
        readings_[j] = Reading::Timeout;
        return;
      }
      if (entry.kind != Kind::FromValidator) continue;
      if (entry.part != kOrder[parts.size()]) break;
      parts.push_back(j);
    }
    const bool whole = parts.size() == kOrder.size() &&
                       (!timed_ || entries_[parts.back()].milliseconds - sent.milliseconds <
                                       kStatusReplyWait.count());
    if (whole) {
      for (const std::size_t j : parts) readings_[j] = Reading::Status;
      return;
    }
    // A tap's record shows the bytes as they came; the console gives up first and shows them
    // as events after its timeout.
    const int64_t timeout = sent.milliseconds + kStatusReplyWait.count();
    Line("# the console's wait for the reply ends before " +
         std::string(parts.empty() ? "any byte of it came"
                                   : std::to_string(parts.size()) + " of its 4 bytes had come"));
    Expect(std::string(kTimeoutLine), timeout);
    for (const std::size_t j : parts) givenUpAt_[j] = timeout;
  }

  void Received(std::size_t index) {
    const RecordEntry& entry = entries_[index];
    int64_t at = entry.milliseconds;
    if (givenUpAt_[index]) at = std::max(at, *givenUpAt_[index]);
    Comment(entry, at);
    if (readings_[index] == Reading::Status) {
      Expect(StatusLineOf(entry.part, entry.byte), at);
      Apply(entry.part, entry.byte);
    } else {
      const ReceivedEvent event = ClassifyEvent(entry.byte);
      Expect(event.line, at);
      if (event.kind == EventKind::Busy) window_.Lockout(false);
      if (event.kind == EventKind::Ready) window_.Lockout(true);
    }
    pauseFrom_ = entry.milliseconds;
  }

  void NoReply(std::size_t index) {
    const RecordEntry& entry = entries_[index];
    if (readings_[index] == Reading::Unplayed) {
      Line(Where(entry) + ": " + TrimRight(entry.text) +
           "; the script makes no status query that this ends");
      return;
    }
    Comment(entry, entry.milliseconds);
    Expect(std::string(kTimeoutLine), entry.milliseconds);
    pauseFrom_ = entry.milliseconds;
  }

  // A status reply sets the boxes as the console does, bit 0 of each inhibit byte first.
  void Apply(Part part, uint8_t byte) {
    if (part == Part::Escrow) {
      window_.SetEscrow(EscrowEnabled(byte) ? Box::Ticked : Box::Clear);
      return;
    }
    if (part != Part::HighInhibit && part != Part::LowInhibit) return;
    const InhibitByte which = part == Part::HighInhibit ? InhibitByte::High : InhibitByte::Low;
    for (int bit = 0; bit < 8; ++bit)
      window_.channels[std::size_t(ChannelIndexOfBit(which, bit))] =
          (byte >> bit) & 1 ? Box::Ticked : Box::Clear;
  }

  const ReadRecord& record_;
  const std::vector<RecordEntry>& entries_;
  std::vector<Reading> readings_;
  // Per entry: for a byte of a reply the console gave up on, when it did.
  std::vector<std::optional<int64_t>> givenUpAt_;
  // A tap's record: how long a reply took is read from its times.
  bool timed_;
  Window window_;
  MadeScript made_;
  Since since_;
  int64_t pauseFrom_ = 0;
};

}  // namespace

MadeScript MakeScript(const ReadRecord& record, std::string_view name) {
  if (!record.ok()) return {.error = record.error};
  const bool anyByte = std::any_of(record.entries.begin(), record.entries.end(),
                                   [](const RecordEntry& e) { return e.kind != Kind::Note; });
  if (!anyByte)
    return {.error = record.entries.empty()
                         ? "it is empty"
                         : "it holds notes only, no byte that passed on the line"};
  return Maker(record, name).Make();
}

MadeScript MakeScriptFromText(std::string_view recordText, std::string_view name) {
  return MakeScript(ReadRecordText(recordText), name);
}

}  // namespace vc::script
