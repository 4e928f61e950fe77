#include "tap/conversation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <tuple>

#include "protocol/message_set.h"
#include "protocol/record_line.h"

namespace vc::tap {
namespace {

// Bytes read past a status reply's four before its reading is settled without the line falling
// quiet: enough to tell a reply cut short by the next answers from a whole one.
constexpr std::size_t kReplyLookahead = 3;

// A code their software sent, as the flags name it: "133 (Inhibit Channel 3)".
std::string Sent(uint8_t code) {
  const std::string words = CommandWords(code);
  return std::to_string(code) + (words.empty() ? "" : " (" + words + ")");
}

// A code the validator sent: "5 (Vend Channel 5)".
std::string Received(uint8_t code) { return std::to_string(code) + " (" + EventWords(code) + ")"; }

// A code the validator sent that means nothing: "68", else with its words.
std::string Named(uint8_t code) {
  const std::string words = EventWords(code);
  return std::to_string(code) + (words == "unknown" ? "" : " (" + words + ")");
}

// One of the validator's own events, which it may send at any moment, even between a command
// and its echo: anything with a meaning that is not a command's echo nor a Command Error.
bool OwnEvent(uint8_t code) {
  return code != evt::kCommandError && CommandWords(code).empty() && EventWords(code) != "unknown";
}

std::string StatusLine(std::size_t index, uint8_t byte) {
  switch (index) {
    case 0:
      return EchoLine(byte);
    case 1:
      return HighInhibitLine(byte);
    case 2:
      return LowInhibitLine(byte);
    default:
      return EscrowStatusLine(byte);
  }
}

// What the byte at `index` of a status reply is, as its line names it.
const char* StatusByteName(std::size_t index) {
  return index == 1 ? "High Inhibit" : index == 2 ? "Low Inhibit" : "Escrow Status";
}

long long Milliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

}  // namespace

std::chrono::milliseconds ReplyQuietGap(const LineSettings& settings) {
  // A character's bits on the line in tenths, for a stop bit and a half: start, data, parity and
  // stop bits.
  const long long stopTenths = settings.stopBits == LineStopBits::One          ? 10
                               : settings.stopBits == LineStopBits::OneAndHalf ? 15
                                                                               : 20;
  const long long tenths =
      10 + 10LL * settings.dataBits + (settings.parity == LineParity::None ? 0 : 10) + stopTenths;
  const long long baud = settings.baud > 0 ? settings.baud : 9600;
  const long long microseconds = 2 * kStatusReplyLength * tenths * 100'000 / baud;
  return std::chrono::milliseconds((microseconds + 999) / 1000) + kHostSlack;
}

void AnswerTimes::Add(long long milliseconds) {
  ++times_[milliseconds];
  ++count_;
}

long long AnswerTimes::AtShare(double share) const {
  const auto rank = std::max(1LL, (long long)std::ceil(share * double(count_)));
  long long seen = 0;
  for (const auto& [time, count] : times_)
    if ((seen += count) >= rank) return time;
  return Max();
}

void Conversation::Write(Moment at, std::string text) {
  lastWall_ = std::max(lastWall_, at.wall);
  entries_.push_back({lastWall_, std::move(text), false});
}

// A flag may be settled from bytes that came before lines already written (a status reply read
// once the line fell quiet): it never goes back before them.
void Conversation::Flag(Moment at, const std::string& text) {
  ++counts_.flags;
  lastWall_ = std::max(lastWall_, at.wall);
  entries_.push_back({lastWall_, NoteText("flag: " + text), true});
}

void Conversation::Note(Moment at, const std::string& text) { Write(at, NoteText(text)); }

AnswerCounts& Conversation::CountsOf(Debt debt) {
  return debt == Debt::Echo          ? counts_.echoes
         : debt == Debt::StatusReply ? counts_.statusReplies
                                     : counts_.commandErrors;
}

AnswerTimes& Conversation::TimesOf(Debt debt) {
  return debt == Debt::Echo          ? echoTimes_
         : debt == Debt::StatusReply ? statusTimes_
                                     : commandErrorTimes_;
}

void Conversation::FromSoftware(uint8_t byte, Moment at, bool passedOn) {
  Advance(at);
  ++counts_.fromSoftware;
  const bool command = !CommandWords(byte).empty();
  ++(command ? counts_.commands : counts_.otherCodes);
  Write(at, SendLine(byte));
  if (!passedOn) {
    ++counts_.notPassedOn;
    return;
  }
  const Debt debt = byte == cmd::kGetStatus ? Debt::StatusReply
                    : command               ? Debt::Echo
                                            : Debt::CommandError;
  ++CountsOf(debt).owed;
  owed_.push_back({debt, byte, at.steady, std::nullopt});
}

void Conversation::FromValidator(uint8_t byte, Moment at) {
  Advance(at);
  ++counts_.fromValidator;
  // The byte's own line comes first, then what it says about the conversation; a status reply
  // byte's line is rewritten by its position in the reply once the reply is read.
  Write(at, ClassifyEvent(byte).line);
  Take({byte, at, entries_.size() - 1});
}

void Conversation::Tick(Moment now) { Advance(now); }

void Conversation::Advance(Moment now) {
  for (;;) {
    if (!held_.empty() && now.steady - held_.back().at.steady >= timing_.quiet) {
      const Moment& last = held_.back().at;
      ReadHeld(true, {last.steady + timing_.quiet, last.wall + timing_.quiet});
    } else if (!doubt_.empty() && now.steady - doubt_.back().at.steady >= timing_.quiet) {
      Decide();
    } else {
      break;
    }
  }
  if (held_.empty() && doubt_.empty()) Expire(now);
}

void Conversation::Expire(Moment now) {
  while (!owed_.empty() && now.steady - owed_.front().sent >= 2 * timing_.timeout) {
    const Owed owed = owed_.front();
    owed_.pop_front();
    Unanswered(owed, now, " within " + std::to_string(timing_.timeout.count()) + " ms");
  }
}

void Conversation::Take(const Held& held, bool mayBeginReply) {
  if (!doubt_.empty()) {
    doubt_.push_back(held);
    if (doubt_.size() > kStatusReplyLength + kReplyLookahead) Decide();
    return;
  }
  if (!held_.empty()) {
    held_.push_back(held);
    TryToRead();
    return;
  }
  Expire(held.at);
  Read(held, mayBeginReply);
}

bool Conversation::Pays(const Owed& owed, uint8_t byte) {
  switch (owed.debt) {
    case Debt::Echo:
      return owed.command == byte;
    case Debt::StatusReply:
      return byte == cmd::kGetStatus;
    case Debt::CommandError:
      return byte == evt::kCommandError;
  }
  return false;
}

std::optional<std::size_t> Conversation::FirstPaidBy(uint8_t byte, Steady::time_point at) const {
  const std::size_t reach = std::min(owed_.size(), kLookahead);
  for (std::size_t i = 0; i < reach && owed_[i].sent <= at; ++i)
    if (Pays(owed_[i], byte)) return i;
  return std::nullopt;
}

std::optional<std::size_t> Conversation::FirstOpen(Steady::time_point at,
                                                   bool withFrontStatusReply) const {
  const std::size_t reach = std::min(owed_.size(), kLookahead);
  for (std::size_t i = 0; i < reach && owed_[i].sent <= at; ++i) {
    const Owed& owed = owed_[i];
    if (owed.inPlace || at - owed.sent > timing_.timeout) continue;
    // A status reply is recognised by its 182; a reply that begins otherwise is only thought
    // of when it is the next thing owed.
    if (owed.debt == Debt::StatusReply) {
      if (i == 0 && withFrontStatusReply) return i;
      continue;
    }
    return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> Conversation::OpenBefore(std::size_t paid, Steady::time_point at) const {
  for (std::size_t i = 0; i < paid; ++i) {
    const Owed& owed = owed_[i];
    if (owed.debt != Debt::StatusReply && !owed.inPlace && at - owed.sent <= timing_.timeout)
      return i;
  }
  return std::nullopt;
}

void Conversation::Decide() {
  std::vector<Held> bytes;
  bytes.swap(doubt_);
  const Held first = bytes.front();
  const std::vector<Held> rest(bytes.begin() + 1, bytes.end());
  const auto paid = FirstPaidBy(first.byte, first.at.steady);
  const auto before = paid ? OpenBefore(*paid, first.at.steady) : std::nullopt;
  bool inPlace = false;
  if (before) {
    // Each reading tried on a trial conversation, to the last byte held: the faults it needs, an
    // answer that has not come by then among them (the validator answers in order).
    const auto faults = [&](bool asInPlace) {
      // What the bytes may answer, not the whole conversation: a flood of commands costs no
      // more here than at a byte's matching.
      Conversation trial(timing_);
      trial.trial_ = true;
      trial.owed_.assign(owed_.begin(),
                         owed_.begin() + std::ptrdiff_t(std::min(owed_.size(), kLookahead)));
      trial.entries_ = entries_;
      trial.ReadDoubt(first, rest, asInPlace, *before);
      trial.Finish(bytes.back().at);
      long long count = trial.counts_.unasked;
      for (const AnswerCounts* kind :
           {&trial.counts_.echoes, &trial.counts_.statusReplies, &trial.counts_.commandErrors})
        count += kind->late + kind->wrong + kind->cutShort + kind->missing + kind->owedAtEnd;
      return count;
    };
    inPlace = faults(true) < faults(false);
  }
  ReadDoubt(first, rest, inPlace, before.value_or(0));
}

void Conversation::ReadDoubt(const Held& first, const std::vector<Held>& rest, bool inPlace,
                             std::size_t before) {
  if (inPlace) {
    const Owed& later = owed_[*FirstPaidBy(first.byte, first.at.steady)];
    owed_[before].inPlace = InPlace{
        first.byte, false,
        (later.debt == Debt::Echo          ? "the echo of " + Sent(later.command)
         : later.debt == Debt::StatusReply ? std::string("the status reply to 182")
                                           : "the Command Error answering " + Sent(later.command)) +
            ", sent after it"};
  } else {
    Read(first, true, true);
  }
  for (const Held& held : rest) Take(held);
}

void Conversation::Read(const Held& held, bool mayBeginReply, bool decided) {
  if (const auto paid = FirstPaidBy(held.byte, held.at.steady)) {
    // It may be the answer to an earlier command changed on the line: the bytes after it tell.
    if (!decided && !trial_ && *paid > 0 && OpenBefore(*paid, held.at.steady)) {
      doubt_.push_back(held);
      return;
    }
    const std::string because =
        ": the validator answered " + Sent(owed_[*paid].command) + ", sent after it";
    for (std::size_t i = 0; i < *paid; ++i) Unanswered(owed_[i], held.at, because);
    owed_.erase(owed_.begin(), owed_.begin() + std::ptrdiff_t(*paid));
    if (owed_.front().debt == Debt::StatusReply) {
      held_.push_back(held);
      return;
    }
    const Owed owed = owed_.front();
    owed_.pop_front();
    Pay(owed, held);
    return;
  }
  const bool event = OwnEvent(held.byte);
  if (const auto open = FirstOpen(held.at.steady, mayBeginReply && !event)) {
    Owed& owed = owed_[*open];
    if (owed.debt == Debt::StatusReply) {
      held_.push_back(held);
      return;
    }
    // An event of the validator's own stands for an echo only as the echo with one bit turned:
    // a vend may come while an echo is owed.
    if (!event ||
        (owed.debt == Debt::Echo && std::popcount(unsigned(owed.command ^ held.byte)) == 1)) {
      owed.inPlace = InPlace{held.byte, event, {}};
      return;
    }
  }
  if (event) {
    ++counts_.events;
    return;
  }
  Unasked(held);
}

void Conversation::Unasked(const Held& held) {
  ++counts_.unasked;
  Flag(held.at, "unasked " + Named(held.byte) + " from the validator");
}

void Conversation::Pay(const Owed& owed, const Held& answer) {
  const auto took = answer.at.steady - owed.sent;
  AnswerCounts& counts = CountsOf(owed.debt);
  TimesOf(owed.debt).Add(Milliseconds(took));
  if (took > timing_.timeout) {
    ++counts.late;
    Flag(answer.at, (owed.debt == Debt::Echo ? "late echo of " : "late Command Error answering ") +
                        Sent(owed.command) + ", " + std::to_string(Milliseconds(took)) +
                        " ms after it was sent");
  } else {
    ++counts.onTime;
  }
  // What came before the answer, in its place, was something else after all.
  if (!owed.inPlace) return;
  if (owed.inPlace->event)
    ++counts_.events;
  else
    Unasked({owed.inPlace->byte, answer.at, 0});
}

void Conversation::Unanswered(const Owed& owed, Moment at, const std::string& because) {
  AnswerCounts& counts = CountsOf(owed.debt);
  if (owed.inPlace) {
    ++counts.wrong;
    const InPlace& came = *owed.inPlace;
    const std::string reading =
        came.event ? ", read as the echo changed on the line, not as an event"
        : came.insteadOf.empty()
            ? std::string()
            : ", read as the answer changed on the line, not as " + came.insteadOf;
    if (owed.debt == Debt::Echo)
      Flag(at, "wrong echo: " + Sent(owed.command) + " was sent, " + Received(came.byte) +
                   " came back" + reading);
    else
      Flag(at, "wrong answer to " + Sent(owed.command) + ": " + Received(came.byte) +
                   " came back, not 255 (Command Error)" + reading);
    return;
  }
  ++counts.missing;
  // A code the console does not know may mean something to the device: no Command Error for it
  // is no fault.
  if (owed.debt == Debt::Echo)
    Flag(at, "no echo of " + Sent(owed.command) + because);
  else if (owed.debt == Debt::StatusReply)
    Flag(at, "no status reply to 182" + because);
}

bool Conversation::CouldBeReadOtherwise() const {
  if (held_.front().byte != cmd::kGetStatus) return true;
  for (std::size_t i = 1; i < held_.size() && i < kStatusReplyLength; ++i) {
    const std::size_t reach = std::min(owed_.size(), kLookahead);
    for (std::size_t j = 1; j < reach && owed_[j].sent <= held_[i].at.steady; ++j)
      if (Pays(owed_[j], held_[i].byte)) return true;
  }
  return false;
}

void Conversation::TryToRead() {
  if (held_.size() >= kStatusReplyLength + kReplyLookahead ||
      (held_.size() >= kStatusReplyLength && !CouldBeReadOtherwise()))
    ReadHeld(false, held_.back().at);
}

// The held bytes read the way that needs the fewest faults of the validator; of those, the one
// that lets the fewest of its own events into a reply's bytes, then the one that pays the most
// debts, then the longest reply.
void Conversation::ReadHeld(bool quiet, Moment at) {
  const bool begins = held_.front().byte == cmd::kGetStatus;
  const std::size_t most = std::min(held_.size(), std::size_t(kStatusReplyLength));
  std::optional<Reading> best;
  for (std::size_t length = begins ? 1 : 0; length <= most; ++length) {
    // A reply that does not begin with 182 is read as one only when it is whole.
    if (!begins && length != 0 && length != kStatusReplyLength) continue;
    const Reading reading = Score(length, quiet);
    const auto key = [](const Reading& r) {
      return std::make_tuple(r.faults, r.events, -r.paid, -(long long)r.length);
    };
    if (!best || key(reading) < key(*best)) best = reading;
  }

  std::vector<Held> bytes;
  bytes.swap(held_);
  std::vector<Held> rest(bytes.begin() + std::ptrdiff_t(best->length), bytes.end());
  if (best->length == 0) {
    // Its first byte was no reply's after all.
    const Held first = rest.front();
    rest.erase(rest.begin());
    Take(first, false);
  } else {
    const Owed owed = owed_.front();
    owed_.pop_front();
    const std::vector<Held> reply(bytes.begin(), bytes.begin() + std::ptrdiff_t(best->length));
    for (std::size_t i = 0; i < reply.size(); ++i)
      entries_[reply[i].line].text = StatusLine(i, reply[i].byte);
    SettleReply(owed, reply, rest.empty() ? nullptr : &rest.front(), at);
  }
  for (const Held& held : rest) Take(held);
}

Conversation::Reading Conversation::Score(std::size_t length, bool quiet) const {
  Reading reading;
  reading.length = length;
  if (held_.front().byte == cmd::kGetStatus) {
    reading.paid = 1;
    if (length < kStatusReplyLength) ++reading.faults;
  } else if (length > 0) {
    ++reading.faults;
  }
  // What is owed after the reply (with the reply itself when its first byte is read as no
  // reply's), as the rest of the bytes would settle it.
  struct Trial {
    const Owed* owed;
    bool open;
    bool settled = false;
  };
  std::vector<Trial> trials;
  const std::size_t first = length == 0 ? 0 : 1;
  for (std::size_t i = first; i < owed_.size() && i < first + kLookahead; ++i)
    trials.push_back({&owed_[i], !owed_[i].inPlace});
  std::size_t replyLeft = 0;
  for (std::size_t i = length; i < held_.size(); ++i) {
    const Held& held = held_[i];
    if (replyLeft > 0) {
      --replyLeft;
      continue;
    }
    std::optional<std::size_t> paid;
    for (std::size_t j = 0; j < trials.size() && trials[j].owed->sent <= held.at.steady; ++j) {
      if (!trials[j].settled && Pays(*trials[j].owed, held.byte)) {
        paid = j;
        break;
      }
    }
    if (paid) {
      for (std::size_t j = 0; j < *paid; ++j) {
        if (!trials[j].settled && trials[j].open) ++reading.faults;
        trials[j].settled = true;
      }
      trials[*paid].settled = true;
      ++reading.paid;
      if (trials[*paid].owed->debt == Debt::StatusReply) replyLeft = kStatusReplyLength - 1;
      continue;
    }
    if (OwnEvent(held.byte)) {
      ++reading.events;
      continue;
    }
    // Unasked, or in place of an answer still owed: a fault either way.
    ++reading.faults;
    for (Trial& trial : trials) {
      const Owed& owed = *trial.owed;
      if (owed.sent > held.at.steady) break;
      if (trial.settled || !trial.open || owed.debt == Debt::StatusReply ||
          held.at.steady - owed.sent > timing_.timeout)
        continue;
      trial.open = false;
      break;
    }
  }
  if (quiet) {
    // The line fell quiet: a reply of the rest stopped short, and what was asked before the last
    // byte and not answered by then was left out (the validator answers in order).
    if (replyLeft > 0) ++reading.faults;
    for (const Trial& trial : trials)
      if (!trial.settled && trial.open && trial.owed->sent <= held_.back().at.steady)
        ++reading.faults;
  }
  return reading;
}

void Conversation::SettleReply(const Owed& owed, const std::vector<Held>& reply, const Held* next,
                               Moment at) {
  AnswerCounts& counts = counts_.statusReplies;
  if (reply.front().byte != cmd::kGetStatus) {
    ++counts.wrong;
    Flag(at, "wrong status reply: it begins with " + Received(reply.front().byte) + ", not 182");
    return;
  }
  const auto took = reply.back().at.steady - owed.sent;
  const std::string after = std::to_string(Milliseconds(took)) + " ms after the 182 was sent";
  if (reply.size() == kStatusReplyLength) {
    statusTimes_.Add(Milliseconds(took));
    if (took > timing_.timeout) {
      ++counts.late;
      Flag(at, "late status reply: its 4 bytes complete " + after);
    } else {
      ++counts.onTime;
    }
    return;
  }
  ++counts.cutShort;
  std::string text = "short status reply: " + std::to_string(reply.size()) + " of 4 bytes";
  if (took > timing_.timeout) text += ", the last " + after;
  if (!next) {
    Flag(at, text + ", then the line fell quiet");
    return;
  }
  // The byte after a reply cut short could have been its next: say how it is read.
  std::string reading = "a byte apart from it";
  if (const auto paid = FirstPaidBy(next->byte, next->at.steady)) {
    const Owed& answered = owed_[*paid];
    reading = answered.debt == Debt::Echo ? "the echo of " + Sent(answered.command)
              : answered.debt == Debt::CommandError
                  ? "the Command Error answering " + Sent(answered.command)
                  : std::string("the start of the next status reply");
  } else if (OwnEvent(next->byte)) {
    reading = EventWords(next->byte);
  }
  Flag(at, text + "; the " + std::to_string(next->byte) + " after them is read as " + reading +
               ", not as the reply's " + StatusByteName(reply.size()));
}

void Conversation::Finish(Moment now) {
  Advance(now);
  while (!held_.empty() || !doubt_.empty()) {
    if (!doubt_.empty())
      Decide();
    else
      ReadHeld(true, now);
  }
  for (const Owed& owed : owed_) {
    if (owed.inPlace || now.steady - owed.sent > timing_.timeout)
      Unanswered(owed, now, " within " + std::to_string(timing_.timeout.count()) + " ms");
    else
      ++CountsOf(owed.debt).owedAtEnd;
  }
  owed_.clear();
}

std::optional<std::chrono::steady_clock::time_point> Conversation::NextDeadline() const {
  if (!held_.empty()) return held_.back().at.steady + timing_.quiet;
  if (!doubt_.empty()) return doubt_.back().at.steady + timing_.quiet;
  if (!owed_.empty()) return owed_.front().sent + 2 * timing_.timeout;
  return std::nullopt;
}

std::vector<Entry> Conversation::TakeEntries() {
  std::vector<Entry> taken;
  MoveEntriesTo(taken);
  return taken;
}

void Conversation::MoveEntriesTo(std::vector<Entry>& into) {
  const std::size_t ready = !held_.empty()    ? held_.front().line
                            : !doubt_.empty() ? doubt_.front().line
                                              : entries_.size();
  into.insert(into.end(), std::make_move_iterator(entries_.begin()),
              std::make_move_iterator(entries_.begin() + std::ptrdiff_t(ready)));
  entries_.erase(entries_.begin(), entries_.begin() + std::ptrdiff_t(ready));
  for (Held& held : held_) held.line -= ready;
  for (Held& held : doubt_) held.line -= ready;
}

std::vector<std::string> Conversation::SummaryTexts() const {
  const Counts& c = counts_;
  const auto n = [](long long value) { return std::to_string(value); };
  const auto kind = [&n](const std::string& name, const AnswerCounts& a, const AnswerTimes& t,
                         bool replies) {
    const std::string times =
        t.count() == 0 ? std::string("; answer times: none")
                       : "; answer times min " + n(t.Min()) + ", median " + n(t.AtShare(0.5)) +
                             ", p99 " + n(t.AtShare(0.99)) + ", max " + n(t.Max()) + " ms";
    return "summary: " + name + " owed " + n(a.owed) + ": on time " + n(a.onTime) + ", late " +
           n(a.late) + (replies ? ", short " + n(a.cutShort) : std::string()) + ", wrong " +
           n(a.wrong) + ", missing " + n(a.missing) + ", still owed " + n(a.owedAtEnd) + times;
  };
  return {
      "summary: bytes from your software " + n(c.fromSoftware) + " (not passed on, the device " +
          "away: " + n(c.notPassedOn) + "), from the validator " + n(c.fromValidator),
      kind("echoes", c.echoes, echoTimes_, false),
      kind("status replies", c.statusReplies, statusTimes_, true),
      kind("Command Errors", c.commandErrors, commandErrorTimes_, false),
      "summary: commands " + n(c.commands) + ", other codes " + n(c.otherCodes) + "; events " +
          n(c.events) + ", unasked " + n(c.unasked) + "; flags " + n(c.flags),
  };
}

}  // namespace vc::tap
