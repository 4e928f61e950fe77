#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "protocol/record_reader.h"
#include "sim/virtual_validator.h"

namespace vc::sim {

// The longest record read for a replay: a million lines and more.
inline constexpr std::size_t kLongestRecord = std::size_t{64} << 20;
// The fastest a record is played: --speed is 0 (at once) or up to this.
inline constexpr double kFastestSpeed = 1000;

// Where the software and a record part ways.
struct Departure {
  enum class Kind {
    OtherByte,  // the software sent another byte where the record has one
    Missing,    // a byte of the record never came
    OneMore,    // a byte the record does not have
  };
  Kind kind;
  int line = 0;      // the record's line it is at
  std::string text;  // "line 12: ...", in words

  bool operator==(const Departure&) const = default;
};

// The validator's side of a session record, played back to the software in turn: each byte the
// software sends is matched to the record's next Send line and answered with what the validator
// sent after it there (an echo, a status reply, events, or nothing), each byte at its recorded
// time after the byte it followed, divided by the speed. A byte the record does not have at that
// point is a departure, told at once with the record's line and answered as a validator would
// (a VirtualValidator that has seen every byte of the software's). A console's record leaves out
// the console's silent status queries (the one it sends as its window comes up above all): a 182
// the record has no place for is answered as a validator would and is no departure there.
//
// No I/O and no clock, like the validator itself: the caller says what time it is.
class Replay {
 public:
  using Clock = VirtualValidator::Clock;

  // `record` read without error; `speed` 0 (every byte at once) or more; `outside` outlives the
  // replay.
  Replay(const ReadRecord& record, double speed, LineAndTerminal& outside);
  Replay(const Replay&) = delete;
  Replay& operator=(const Replay&) = delete;

  // The software has opened its port: the bytes the record has before its first Send line start
  // their clock. A console's record begins again with its silent start-up query.
  void PortOpened(Clock::time_point now);
  void OnByte(uint8_t code, Clock::time_point now);
  // Sends the recorded bytes that are due at `now`.
  void Tick(Clock::time_point now);
  [[nodiscard]] std::optional<Clock::time_point> NextDue() const;

  // Every Send line of the record has come, and every byte of the validator's has gone.
  [[nodiscard]] bool PlayedOut() const;
  // The end: what the software has not sent of the record yet is missing. The departures, in
  // the order of the record; none when the software matched it.
  [[nodiscard]] std::vector<Departure> Finish();
  [[nodiscard]] const std::vector<Departure>& Departures() const { return departures_; }

  int CommandCount() const { return int(exchanges_.size()); }
  int ValidatorByteCount() const { return validatorBytes_; }
  bool FromConsole() const { return fromConsole_; }

 private:
  // A byte of the validator's as recorded, and when after the byte it followed.
  struct Recorded {
    uint8_t byte;
    int line;
    Clock::duration after;
    std::string text;
  };
  // One Send line and what the validator sent after it, up to the next Send line.
  struct Exchange {
    uint8_t byte;
    int line;
    std::string text;
    std::vector<Recorded> answer;
  };
  // Of no exchange: before the first Send line.
  static constexpr std::size_t kOpening = std::size_t(-1);
  struct Due {
    Clock::time_point when;
    std::vector<Recorded>::const_iterator byte;
    std::size_t exchange;
  };

  // Passes what the shadow validator does on only while it answers for the record.
  class Gate : public LineAndTerminal {
   public:
    explicit Gate(LineAndTerminal& outside) : outside_(outside) {}
    void Send(const std::vector<uint8_t>& bytes, const std::vector<std::string>& words) override;
    void Flood(int, const std::function<std::vector<uint8_t>()>&) override {}
    void Received(uint8_t, const std::string&) override {}
    void Notice(const std::string& text) override;
    void Print(const std::string&) override {}
    std::string PortState() const override { return outside_.PortState(); }
    bool live = false;

   private:
    LineAndTerminal& outside_;
  };

  void Play(std::size_t index, Clock::time_point now);
  void Schedule(std::size_t exchange, Clock::time_point from);
  // Sends every scheduled byte due by `now`, or all of them.
  void SendDue(std::optional<Clock::time_point> now);
  void AnswerAsValidator(uint8_t code, Clock::time_point now);
  // A console's status query its record leaves out, answered as a validator would.
  void AnswerSilentQuery(Clock::time_point now);
  void Depart(Departure::Kind kind, int line, std::string text, const std::string& after);
  // The pending byte is settled as sent in place of the record's next one.
  void SettlePendingAsOther();
  Clock::duration Scaled(int64_t milliseconds) const;

  double speed_;
  LineAndTerminal& outside_;
  Gate gate_;
  VirtualValidator shadow_;
  bool fromConsole_ = false;
  int lastLine_ = 0;
  int validatorBytes_ = 0;

  std::vector<Recorded> opening_;  // before the first Send line
  bool openingPlayed_ = false;
  std::vector<Exchange> exchanges_;
  std::size_t next_ = 0;
  // A byte that is not the record's next one, and not found a little further on: sent in its
  // place, or one more before it, as the next byte shows.
  struct Pending {
    uint8_t byte;
    std::size_t departure;  // its entry in departures_
  };
  std::optional<Pending> pending_;
  // A byte found further on in the record, the Send lines before it taken as left out: when the
  // next byte is the first of those, the one found was one more instead.
  struct Skip {
    uint8_t byte;
    std::size_t from, to;
    std::size_t departures;  // how many there were before the left-out ones
  };
  std::optional<Skip> skip_;
  // The first byte after the port opens is a console's silent query, when it is 182.
  bool firstAfterOpen_ = false;

  std::deque<Due> due_;
  std::vector<Departure> departures_;
};

// Reads the record at `path` for a replay; false with the reason in `error` ("cannot play back
// the record PATH: line 3: ...") when it cannot be read or has no byte to play.
[[nodiscard]] bool LoadRecord(const std::string& path, ReadRecord& record, std::string& error);

// "133 (Inhibit Channel 3)", or "42" for a byte no control sends.
[[nodiscard]] std::string SoftwareByteText(uint8_t code);

}  // namespace vc::sim
