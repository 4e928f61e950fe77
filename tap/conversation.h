#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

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

// The console waits this long for a reply (its one-second timer), and so does the tap before
// it says an answer is missing.
inline constexpr std::chrono::milliseconds kAnswerTimeout{1000};
// How many of the oldest debts a byte from the validator may pay: far more commands than any
// software sends without waiting for their echoes.
inline constexpr std::size_t kLookahead = 64;

// What has passed on the line, counted for the summary.
struct Counts {
  long long fromSoftware = 0;
  long long notPassedOn = 0;  // from their software while the device was away
  long long fromValidator = 0;
  long long commands = 0;    // bytes from their software that are commands the console knows
  long long otherCodes = 0;  // any other byte from their software
  long long echoes = 0;      // echoes that came as they should, on time
  long long echoesMissing = 0;
  long long echoesWrong = 0;
  long long echoesLate = 0;
  long long statusAsked = 0;
  long long statusOnTime = 0;
  long long statusLate = 0;
  long long statusShort = 0;  // some bytes, never four
  long long statusNone = 0;
  long long commandErrors = 0;  // Command Error answering a code no command has
  long long events = 0;         // bytes from the validator that answer nothing
  long long flags = 0;
  long long owedAtEnd = 0;  // answers not yet due when the tap ended

  bool operator==(const Counts&) const = default;
};

// The conversation between an engineer's own software and the validator, followed byte by byte:
// what each byte means in the console's words, and what the validator owes and whether it pays.
// Pure: bytes and the moments they passed go in, lines come out; the caller owns the clock.
//
// Every command the console knows is owed its echo, Get Status its four-byte reply, any other
// code a Command Error (255), each within kAnswerTimeout, in the order they were sent. A byte
// from the validator answers the oldest debt, except that one of the validator's own events
// (a vend, busy, ready, a note rejected...) arriving while an echo is owed is taken as the
// event it is, not as a wrong echo. The four bytes after a 182 are its reply whatever they are,
// as the console reads them. A debt not paid by its deadline is flagged then; what comes within
// another kAnswerTimeout is still matched to it and flagged late, after that it is given up.
// A byte is matched against the first kLookahead debts at most, so a flood costs no more per
// byte than a conversation does.
class Conversation {
 public:
  explicit Conversation(std::chrono::milliseconds timeout = kAnswerTimeout) : timeout_(timeout) {}

  // A byte from their software; `passedOn` false when it went nowhere (the device away): it is
  // written as sent but owed nothing.
  void FromSoftware(uint8_t byte, Moment at, bool passedOn = true);
  void FromValidator(uint8_t byte, Moment at);
  // Flags what is owed past its deadline at `now`, and gives up what is past its second.
  void Tick(Moment now);
  // The end of the line: what is past its deadline is given up as missing, what is not yet due
  // is counted as still owed.
  void Finish(Moment now);
  // The next moment Tick has something to do; nullopt when nothing is owed.
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> NextDeadline() const;

  // The lines written since the last call, oldest first.
  [[nodiscard]] std::vector<Entry> TakeEntries();
  // Appends the lines written since the last call to `into` and forgets them.
  void MoveEntriesTo(std::vector<Entry>& into);
  const Counts& counts() const { return counts_; }

  // The summary as note texts (without "# "), for the end.
  [[nodiscard]] std::vector<std::string> SummaryTexts() const;

 private:
  enum class Debt { Echo, StatusReply, CommandError };
  struct Owed {
    Debt debt;
    uint8_t command;
    std::chrono::steady_clock::time_point sent;
    int received = 0;  // bytes of a status reply so far
    bool overdue = false;
  };

  void Write(Moment at, std::string text);
  void Flag(Moment at, const std::string& text);
  // Matches one byte from the validator to what is owed; false when it answers nothing.
  bool Answer(uint8_t byte, Moment at);
  void StatusByte(Owed& owed, uint8_t byte, Moment at);
  void GiveUp(const Owed& owed);
  // Removes the first `count` debts, keeping the counts of overdue ones.
  void DropFront(std::size_t count);
  long long MillisecondsSince(const Owed& owed, Moment at) const;

  std::chrono::milliseconds timeout_;
  // In the order sent, so deadlines only grow along it: the overdue debts are always its first
  // `overdue_`, and the next deadline is found at the front, however much is owed.
  std::deque<Owed> owed_;
  std::size_t overdue_ = 0;
  std::size_t overdueStatusReplies_ = 0;
  std::vector<Entry> entries_;
  Counts counts_;
};

}  // namespace vc::tap
