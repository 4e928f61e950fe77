#include "sim/replay.h"

#include <algorithm>
#include <utility>

#include "host/text_file.h"
#include "protocol/message_set.h"
#include "protocol/printable.h"
#include "sim/words.h"

namespace vc::sim {
namespace {

using Kind = RecordEntry::Kind;

// How far on in the record a byte is looked for before it is taken as one the record lacks: the
// Send lines it passes on the way never came.
constexpr std::size_t kLookahead = 8;

constexpr const char* kAsValidator = "; answered as a validator would";

bool IsSoftwareOpening(const RecordEntry& entry) {
  return entry.kind == Kind::Note && entry.text == "# your software opened its line";
}

}  // namespace

bool LoadRecord(const std::string& path, ReadRecord& record, std::string& error) {
  const std::string shown = Printable(path);
  const TextFile file = ReadTextFile(path, kLongestRecord);
  if (!file.error.empty()) {
    error = "cannot read the record " + shown + ": " + file.error;
    return false;
  }
  record = ReadRecordText(file.text);
  if (!record.ok()) {
    error = "cannot play back the record " + shown + ": " + record.error;
    return false;
  }
  const bool anyByte = std::any_of(record.entries.begin(), record.entries.end(), [](auto& entry) {
    return entry.kind == Kind::FromSoftware || entry.kind == Kind::FromValidator;
  });
  if (!anyByte) {
    error = "cannot play back the record " + shown +
            ": it has no line of a byte the software or the validator sent";
    return false;
  }
  return true;
}

std::string SoftwareByteText(uint8_t code) {
  const std::string words = CommandWords(code);
  return std::to_string(code) + (words.empty() ? "" : " (" + words + ")");
}

void Replay::Gate::Send(const std::vector<uint8_t>& bytes, const std::vector<std::string>& words) {
  if (live) outside_.Send(bytes, words);
}

void Replay::Gate::Notice(const std::string& text) {
  if (live) outside_.Notice(text);
}

Replay::Replay(const ReadRecord& record, double speed, LineAndTerminal& outside)
    : speed_(speed), outside_(outside), gate_(outside), shadow_(0, gate_) {
  fromConsole_ = record.writer == "validator-console";
  // The clock of the bytes before the first Send line starts where the software came: the tap
  // says when; a console's record begins as its port opens.
  int64_t reference = record.entries.empty() ? 0 : record.entries.front().milliseconds;
  int64_t from = reference;
  for (const RecordEntry& entry : record.entries) {
    lastLine_ = entry.line;
    if (entry.kind == Kind::FromSoftware) {
      exchanges_.push_back({entry.byte, entry.line, entry.text, {}});
      from = entry.milliseconds;
      continue;
    }
    if (exchanges_.empty() && IsSoftwareOpening(entry)) reference = from = entry.milliseconds;
    if (entry.kind != Kind::FromValidator) continue;
    ++validatorBytes_;
    std::vector<Recorded>& into = exchanges_.empty() ? opening_ : exchanges_.back().answer;
    // A clock set back between two lines never makes a byte go before the one above it.
    Clock::duration after = Scaled(std::max<int64_t>(0, entry.milliseconds - from));
    if (!into.empty()) after = std::max(after, into.back().after);
    into.push_back({entry.byte, entry.line, after, entry.text});
  }
}

Replay::Clock::duration Replay::Scaled(int64_t milliseconds) const {
  if (speed_ <= 0) return Clock::duration::zero();
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double, std::milli>(double(milliseconds) / speed_));
}

void Replay::PortOpened(Clock::time_point now) {
  firstAfterOpen_ = fromConsole_;
  if (openingPlayed_) return;
  openingPlayed_ = true;
  Schedule(kOpening, now);
}

void Replay::Schedule(std::size_t exchange, Clock::time_point from) {
  const std::vector<Recorded>& bytes =
      exchange == kOpening ? opening_ : exchanges_[exchange].answer;
  for (auto it = bytes.begin(); it != bytes.end(); ++it)
    due_.push_back({from + it->after, it, exchange});
}

void Replay::Tick(Clock::time_point now) { SendDue(now); }

std::optional<Replay::Clock::time_point> Replay::NextDue() const {
  if (due_.empty()) return std::nullopt;
  return due_.front().when;
}

void Replay::SendDue(std::optional<Clock::time_point> now) {
  std::vector<uint8_t> bytes;
  std::vector<std::string> words;
  while (!due_.empty() && (!now || due_.front().when <= *now)) {
    const Recorded& recorded = *due_.front().byte;
    due_.pop_front();
    bytes.push_back(recorded.byte);
    words.push_back("line " + std::to_string(recorded.line) + ": " + recorded.text);
  }
  if (!bytes.empty()) outside_.Send(bytes, words);
}

bool Replay::PlayedOut() const { return next_ == exchanges_.size() && !pending_ && due_.empty(); }

void Replay::Play(std::size_t index, Clock::time_point now) {
  // What the record has before this exchange goes before its answer, however early it comes.
  SendDue(std::nullopt);
  const Exchange& exchange = exchanges_[index];
  outside_.Received(exchange.byte, ReceivedWords(exchange.byte) + " (as line " +
                                       std::to_string(exchange.line) + ")");
  shadow_.OnByte(exchange.byte, now);
  const auto& answer = exchange.answer;
  // A status reply recorded in full is the state of the validator the record was made with.
  if (exchange.byte == cmd::kGetStatus && answer.size() >= std::size_t(kStatusReplyLength) &&
      answer[0].byte == cmd::kGetStatus)
    shadow_.Restore(uint16_t(answer[1].byte << 8 | answer[2].byte), EscrowEnabled(answer[3].byte));
  Schedule(index, now);
  SendDue(now);
  next_ = index + 1;
}

void Replay::AnswerAsValidator(uint8_t code, Clock::time_point now) {
  gate_.live = true;
  shadow_.OnByte(code, now);
  shadow_.Tick(now);
  gate_.live = false;
}

void Replay::AnswerSilentQuery(Clock::time_point now) {
  outside_.Received(cmd::kGetStatus,
                    ReceivedWords(cmd::kGetStatus) + " (a silent query the record leaves out)");
  AnswerAsValidator(cmd::kGetStatus, now);
}

void Replay::Depart(Departure::Kind kind, int line, std::string text, const std::string& after) {
  outside_.Notice("departure: " + text + after);
  departures_.push_back({kind, line, std::move(text)});
}

void Replay::SettlePendingAsOther() {
  pending_.reset();
  ++next_;
}

void Replay::OnByte(uint8_t code, Clock::time_point now) {
  const bool firstAfterOpen = std::exchange(firstAfterOpen_, false);
  if (const std::optional<Skip> skip = std::exchange(skip_, std::nullopt);
      skip && exchanges_[skip->from].byte == code &&
      !(next_ < exchanges_.size() && exchanges_[next_].byte == code)) {
    // Nothing was left out: the byte found further on was one more than the record has here.
    // What the record has after that byte is played when it comes again.
    departures_.resize(skip->departures);
    std::erase_if(due_, [&](const Due& due) { return due.exchange == skip->to; });
    const Exchange& here = exchanges_[skip->from];
    const std::string text = "line " + std::to_string(here.line) + ": the software sent " +
                             SoftwareByteText(skip->byte) + " before " +
                             SoftwareByteText(here.byte) + ", one more than the record has";
    outside_.Notice("departure: " + text + " (so nothing was left out)");
    departures_.push_back({Departure::Kind::OneMore, here.line, text});
    Play(skip->from, now);
    return;
  }
  if (pending_) {
    const Departure& told = departures_[pending_->departure];
    if (next_ < exchanges_.size() && exchanges_[next_].byte == code) {
      // The record's byte came after all: the one before it was one more than the record has.
      const Exchange& here = exchanges_[next_];
      const std::string text = "line " + std::to_string(here.line) + ": the software sent " +
                               SoftwareByteText(pending_->byte) + " before " +
                               SoftwareByteText(here.byte) + ", one more than the record has";
      outside_.Notice("departure: " + text + " (so it was not in place of it)");
      departures_[pending_->departure] = {Departure::Kind::OneMore, told.line, text};
      pending_.reset();
      Play(next_, now);
      return;
    }
    // A console's silent query in between says nothing of the byte before it.
    if (fromConsole_ && code == cmd::kGetStatus) {
      AnswerSilentQuery(now);
      return;
    }
    SettlePendingAsOther();
  }
  if (next_ < exchanges_.size() && exchanges_[next_].byte == code &&
      !(firstAfterOpen && code == cmd::kGetStatus)) {
    Play(next_, now);
    return;
  }
  // A console's silent status query is not in its record: the first byte after its port opens,
  // or any 182 where the record has another byte.
  if (fromConsole_ && code == cmd::kGetStatus) {
    AnswerSilentQuery(now);
    return;
  }
  outside_.Received(code, ReceivedWords(code) + " (not in the record here)");
  if (next_ == exchanges_.size()) {
    Depart(Departure::Kind::OneMore, lastLine_,
           "after line " + std::to_string(lastLine_) + ": the software sent " +
               SoftwareByteText(code) + " after the record's last line, one more than it has",
           kAsValidator);
    AnswerAsValidator(code, now);
    return;
  }
  // A status query is the byte software sends most often of its own accord (polling): an
  // extra one is never taken for the record's next query with the commands before it left out.
  const std::size_t reach =
      code == cmd::kGetStatus ? 0 : std::min(exchanges_.size(), next_ + 1 + kLookahead);
  for (std::size_t ahead = next_ + 1; ahead < reach; ++ahead) {
    if (exchanges_[ahead].byte != code) continue;
    skip_ = Skip{code, next_, ahead, departures_.size()};
    for (std::size_t skipped = next_; skipped < ahead; ++skipped) {
      const Exchange& left = exchanges_[skipped];
      Depart(Departure::Kind::Missing, left.line,
             "line " + std::to_string(left.line) + ": the software left out " +
                 SoftwareByteText(left.byte) + " (it sent " + SoftwareByteText(code) + " of line " +
                 std::to_string(exchanges_[ahead].line) + " next)",
             "");
    }
    Play(ahead, now);
    return;
  }
  const Exchange& here = exchanges_[next_];
  Depart(Departure::Kind::OtherByte, here.line,
         "line " + std::to_string(here.line) + ": the software sent " + SoftwareByteText(code) +
             " where the record has " + SoftwareByteText(here.byte),
         kAsValidator);
  pending_ = Pending{code, departures_.size() - 1};
  AnswerAsValidator(code, now);
}

std::vector<Departure> Replay::Finish() {
  if (pending_) SettlePendingAsOther();
  if (next_ < exchanges_.size()) {
    const Exchange& first = exchanges_[next_];
    const std::size_t left = exchanges_.size() - next_;
    std::string text = "line " + std::to_string(first.line) + ": the software never sent " +
                       SoftwareByteText(first.byte);
    if (left > 1)
      text += " nor the " + std::to_string(left - 1) + " byte" + (left > 2 ? "s" : "") +
              " of the software's after it, to line " + std::to_string(exchanges_.back().line);
    Depart(Departure::Kind::Missing, first.line, text, "");
    next_ = exchanges_.size();
  }
  std::stable_sort(departures_.begin(), departures_.end(),
                   [](const Departure& a, const Departure& b) { return a.line < b.line; });
  return departures_;
}

}  // namespace vc::sim
