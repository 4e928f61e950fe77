#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "protocol/line_settings.h"

namespace vc::tap {

// When something happened: the steady clock for the deadlines, the wall clock for the line.
struct Moment {
  std::chrono::steady_clock::time_point steady;
  std::chrono::system_clock::time_point wall;
};

// One line of what the tap writes: a byte in the console's words, or a note ("# ...").
struct Entry {
  std::chrono::system_clock::time_point wall;
  std::string text;
  bool flag = false;  // a note that something went wrong on the line

  bool operator==(const Entry&) const = default;
};

// The console waits this long for a reply (its one-second timer), and so does the tap unless it
// is told their software waits otherwise.
inline constexpr std::chrono::milliseconds kAnswerTimeout{1000};
// How many of the oldest debts a byte from the validator may pay: far more commands than any
// software sends without waiting for their echoes.
inline constexpr std::size_t kLookahead = 64;
// What the system between the validator and the tap adds to the gaps between bytes that left
// the validator back to back: a USB adapter hands them over in batches up to 16 ms apart, and a
// busy machine reads them late.
inline constexpr std::chrono::milliseconds kHostSlack{50};

// How long the line may fall quiet between the bytes of a status reply before the reply is
// taken as cut short: twice what its four bytes take at the line's speed, and kHostSlack more
// (59 ms at 9600,n,8,1).
[[nodiscard]] std::chrono::milliseconds ReplyQuietGap(const LineSettings& settings);

struct Timing {
  // How long an answer may take: their software's wait.
  std::chrono::milliseconds timeout = kAnswerTimeout;
  std::chrono::milliseconds quiet = ReplyQuietGap(LineSettings{.baud = 9600});
};

// One kind of answer the validator owes, counted for the summary.
struct AnswerCounts {
  long long owed = 0;  // asked for
  long long onTime = 0;
  long long late = 0;      // after the timeout, before it was given up
  long long wrong = 0;     // something else came in its place
  long long cutShort = 0;  // a status reply whose bytes stopped before the fourth
  long long missing = 0;
  long long owedAtEnd = 0;  // not yet due when the tap ended

  bool operator==(const AnswerCounts&) const = default;
};

// How long the validator took to answer, in whole milliseconds from the command to the answer's
// last byte: what an engineer sets their own software's wait from.
class AnswerTimes {
 public:
  void Add(long long milliseconds);
  [[nodiscard]] long long count() const { return count_; }
  // The shortest time that at least `share` (above 0, up to 1) of the answers took no longer
  // than; 0 when there are none.
  [[nodiscard]] long long AtShare(double share) const;
  [[nodiscard]] long long Min() const { return times_.empty() ? 0 : times_.begin()->first; }
  [[nodiscard]] long long Max() const { return times_.empty() ? 0 : times_.rbegin()->first; }

 private:
  // How many answers took each time: a device answers in a few distinct times, so a session of
  // any length keeps only a few of these.
  std::map<long long, long long> times_;
  long long count_ = 0;
};

// What has passed on the line, counted for the summary.
struct Counts {
  long long fromSoftware = 0;
  long long notPassedOn = 0;  // from their software while the device was away
  long long fromValidator = 0;
  long long commands = 0;    // bytes from their software that are commands the console knows
  long long otherCodes = 0;  // any other byte from their software
  AnswerCounts echoes;
  AnswerCounts statusReplies;
  AnswerCounts commandErrors;  // owed for a code no command has
  long long events = 0;        // the validator's own events
  long long unasked = 0;       // bytes from the validator that answer nothing and are no event
  long long flags = 0;

  bool operator==(const Counts&) const = default;
};

// The conversation between an engineer's own software and the validator, followed byte by byte:
// what each byte means in the console's words, and what the validator owes and whether it pays.
// Pure: bytes and the moments they passed go in, lines come out; the caller owns the clock.
//
// Every command the console knows is owed its echo, Get Status its reply (the 182 and the three
// bytes after it), any other code a Command Error (255), each within the timeout, in the order
// sent. What is read depends on the validator's bytes and when they came, never on when their
// software moved on:
// - A byte pays the oldest debt it answers. The debts before it were skipped by the validator,
//   which answers in order: each is settled then as missing (or as wrong, when a byte came in
//   its place), never as answered wrongly by the byte that answers a later one.
// - A byte that answers nothing owed is one of the validator's own events (a vend, busy...), or
//   stands in place of the oldest answer owed that is still on time: taken as that answer
//   changed on the line, unless the answer itself still comes. One of the validator's events is
//   taken so only when it is the echo with one bit turned. Anything else is unasked.
// - A byte that pays a later debt while an earlier one is still owed on time could be the
//   earlier answer changed on the line: it is read once the bytes after it (or the line falling
//   quiet) show which reading needs the fewer faults, and a wrong answer so read says so.
// - A status reply's bytes are read together once it is whole and nothing could read them
//   otherwise, or once the line falls quiet after them (Timing::quiet), or a few bytes later:
//   of the ways to read them (a whole reply, one cut short followed by the next answers), the one
//   the validator most likely meant, with the fewest faults, is taken.
// - An answer that comes after the timeout is late; a debt is given up, as missing, once another
//   timeout has passed. Either is flagged once, when it is settled.
// A byte is matched against the first kLookahead debts at most, so a flood costs no more per
// byte than a conversation does.
class Conversation {
 public:
  explicit Conversation(Timing timing = {}) : timing_(timing) {}

  // A byte from their software; `passedOn` false when it went nowhere (the device away): it is
  // written as sent but owed nothing.
  void FromSoftware(uint8_t byte, Moment at, bool passedOn = true);
  void FromValidator(uint8_t byte, Moment at);
  // Reads a status reply the line has fallen quiet after, and gives up what is past its
  // second timeout.
  void Tick(Moment now);
  // The end of the line: what is held is read, what is past its deadline is given up as
  // missing, what is not yet due is counted as still owed.
  void Finish(Moment now);
  // The next moment Tick has something to do; nullopt when nothing is owed.
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> NextDeadline() const;

  // A note ("# " + text) of the caller's own, after every line written so far.
  void Note(Moment at, const std::string& text);
  // The lines written since the last call, oldest first; a status reply's lines wait until its
  // bytes are read, and the lines after them with them.
  [[nodiscard]] std::vector<Entry> TakeEntries();
  // Appends those lines to `into` and forgets them.
  void MoveEntriesTo(std::vector<Entry>& into);
  const Counts& counts() const { return counts_; }
  const AnswerTimes& echoTimes() const { return echoTimes_; }
  const AnswerTimes& statusTimes() const { return statusTimes_; }
  const AnswerTimes& commandErrorTimes() const { return commandErrorTimes_; }

  // The summary as note texts (without "# "), for the end.
  [[nodiscard]] std::vector<std::string> SummaryTexts() const;

 private:
  using Steady = std::chrono::steady_clock;
  enum class Debt { Echo, StatusReply, CommandError };
  // A byte from the validator that answers nothing owed, kept with the answer it may stand for.
  struct InPlace {
    uint8_t byte;
    bool event;  // one of the validator's own events, one bit from the echo
    // The other way it could have been read: the answer to a later command.
    std::string insteadOf;
  };
  struct Owed {
    Debt debt;
    uint8_t command;
    Steady::time_point sent;
    std::optional<InPlace> inPlace;
  };
  // A byte from the validator whose reading waits, and its line.
  struct Held {
    uint8_t byte;
    Moment at;
    std::size_t line;
  };
  // One way to read the held bytes: the first `length` of them the status reply.
  struct Reading {
    std::size_t length = 0;
    int faults = 0;
    int events = 0;
    int paid = 0;
  };

  [[nodiscard]] static bool Pays(const Owed& owed, uint8_t byte);
  void Write(Moment at, std::string text);
  void Flag(Moment at, const std::string& text);
  // Reads what is held once the line is quiet, then gives up what is past its second timeout.
  void Advance(Moment now);
  void Expire(Moment now);
  // A byte from the validator: held while a status reply is being read, else read at once.
  void Take(const Held& held, bool mayBeginReply = true);
  // `decided`: the byte's reading was weighed already (Decide), it is read as it comes.
  void Read(const Held& held, bool mayBeginReply, bool decided = false);
  // The first debt before `paid` still waiting on time for its answer, that `byte` could have
  // come in place of.
  [[nodiscard]] std::optional<std::size_t> OpenBefore(std::size_t paid,
                                                      Steady::time_point at) const;
  // The doubtful byte read the way that, with the bytes after it, needs the fewer faults.
  void Decide();
  // Reads the doubtful `first` and the bytes after it, `first` in place of the answer `before`
  // owes or as the answer to the later command it pays.
  void ReadDoubt(const Held& first, const std::vector<Held>& rest, bool inPlace,
                 std::size_t before);
  // The first debt `byte` answers, as it arrived at `at`; nullopt for none.
  [[nodiscard]] std::optional<std::size_t> FirstPaidBy(uint8_t byte, Steady::time_point at) const;
  // The first debt still waiting on time for its answer with nothing in its place.
  [[nodiscard]] std::optional<std::size_t> FirstOpen(Steady::time_point at,
                                                     bool withFrontStatusReply) const;
  // Whether held bytes could be read otherwise than as one whole reply.
  [[nodiscard]] bool CouldBeReadOtherwise() const;
  void TryToRead();
  void ReadHeld(bool quiet, Moment at);
  [[nodiscard]] Reading Score(std::size_t length, bool quiet) const;
  void SettleReply(const Owed& owed, const std::vector<Held>& reply, const Held* next, Moment at);
  void Pay(const Owed& owed, const Held& answer);
  // Settles a debt no answer paid: wrong when a byte came in its place, else missing; `because`
  // says why it is settled.
  void Unanswered(const Owed& owed, Moment at, const std::string& because);
  void Unasked(const Held& held);
  AnswerCounts& CountsOf(Debt debt);
  AnswerTimes& TimesOf(Debt debt);

  Timing timing_;
  // In the order sent, so deadlines only grow along it and the next one is at the front.
  std::deque<Owed> owed_;
  // The bytes of the status reply being read, the front debt's; its first is the reply's.
  std::vector<Held> held_;
  // A byte that pays a later command's answer while an earlier one is still owed on time, and
  // the bytes after it, until it is clear which it was (the same answer coming again, say).
  std::vector<Held> doubt_;
  // A copy that weighs a reading: it reads every byte as it comes.
  bool trial_ = false;
  std::vector<Entry> entries_;
  std::chrono::system_clock::time_point lastWall_{};
  Counts counts_;
  AnswerTimes echoTimes_;
  AnswerTimes statusTimes_;
  AnswerTimes commandErrorTimes_;
};

}  // namespace vc::tap
