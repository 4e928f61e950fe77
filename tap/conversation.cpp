#include "tap/conversation.h"

#include <algorithm>

#include "protocol/message_set.h"
#include "protocol/record_line.h"

namespace vc::tap {
namespace {

// A code their software sent, as the flags name it: "133 (Inhibit Channel 3)".
std::string Sent(uint8_t code) {
  const std::string words = CommandWords(code);
  return std::to_string(code) + (words.empty() ? "" : " (" + words + ")");
}

// A code the validator sent: "5 (Vend Channel 5)".
std::string Received(uint8_t code) { return std::to_string(code) + " (" + EventWords(code) + ")"; }

// One of the validator's own events, which it may send at any moment, even between a command
// and its echo: anything with a meaning that is not a command's echo nor a Command Error.
bool OwnEvent(uint8_t code) {
  return code != evt::kCommandError && CommandWords(code).empty() && EventWords(code) != "unknown";
}

std::string StatusLine(int index, uint8_t byte) {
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

}  // namespace

void Conversation::Write(Moment at, std::string text) {
  entries_.push_back({at.wall, std::move(text), false});
}

void Conversation::Flag(Moment at, const std::string& text) {
  ++counts_.flags;
  entries_.push_back({at.wall, NoteText("flag: " + text), true});
}

long long Conversation::MillisecondsSince(const Owed& owed, Moment at) const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.steady - owed.sent).count();
}

void Conversation::FromSoftware(uint8_t byte, Moment at, bool passedOn) {
  ++counts_.fromSoftware;
  const bool command = !CommandWords(byte).empty();
  ++(command ? counts_.commands : counts_.otherCodes);
  Write(at, SendLine(byte));
  if (!passedOn) {
    ++counts_.notPassedOn;
    return;
  }
  // Their software has moved on from a status reply the console would have given up on: what
  // the validator sends next belongs to what comes after it.
  if (overdueStatusReplies_ > 0) {
    for (std::size_t i = 0; i < overdue_;) {
      if (owed_[i].debt != Debt::StatusReply) {
        ++i;
        continue;
      }
      GiveUp(owed_[i]);
      owed_.erase(owed_.begin() + std::ptrdiff_t(i));
      --overdue_;
      --overdueStatusReplies_;
    }
  }
  const Debt debt = byte == cmd::kGetStatus ? Debt::StatusReply
                    : command               ? Debt::Echo
                                            : Debt::CommandError;
  if (debt == Debt::StatusReply) ++counts_.statusAsked;
  owed_.push_back({debt, byte, at.steady});
}

void Conversation::FromValidator(uint8_t byte, Moment at) {
  ++counts_.fromValidator;
  // The byte's own line comes first, then what it says about the conversation; a status reply
  // byte's line is rewritten by its position in the reply.
  Write(at, ClassifyEvent(byte).line);
  if (!Answer(byte, at)) ++counts_.events;
}

bool Conversation::Answer(uint8_t byte, Moment at) {
  const std::size_t lineIndex = entries_.size() - 1;
  for (;;) {
    if (owed_.empty()) return false;
    Owed& front = owed_.front();
    if (front.debt == Debt::StatusReply) {
      entries_[lineIndex].text = StatusLine(front.received, byte);
      StatusByte(front, byte, at);
      return true;
    }
    // The debt this byte pays exactly, up to the next status reply, whose bytes are read by
    // position; debts before it were skipped by the validator.
    std::size_t paid = owed_.size();
    const std::size_t reach = std::min(owed_.size(), kLookahead);
    for (std::size_t i = 0; i < reach && owed_[i].debt != Debt::StatusReply; ++i) {
      const Owed& owed = owed_[i];
      if ((owed.debt == Debt::Echo && owed.command == byte) ||
          (owed.debt == Debt::CommandError && byte == evt::kCommandError)) {
        paid = i;
        break;
      }
    }
    if (paid < owed_.size()) {
      for (std::size_t i = 0; i < paid; ++i) {
        const Owed& skipped = owed_[i];
        if (skipped.debt == Debt::Echo && !skipped.overdue)
          Flag(at, "no echo of " + Sent(skipped.command) + ": the validator answered " +
                       Sent(owed_[paid].command) + ", sent after it");
        GiveUp(skipped);
      }
      const Owed owed = owed_[paid];
      DropFront(paid + 1);
      if (owed.debt == Debt::CommandError) {
        ++counts_.commandErrors;
      } else if (owed.overdue) {
        ++counts_.echoesLate;
        Flag(at, "late echo of " + Sent(owed.command) + ", " +
                     std::to_string(MillisecondsSince(owed, at)) + " ms after it was sent");
      } else {
        ++counts_.echoes;
      }
      return true;
    }
    if (OwnEvent(byte)) return false;
    // Not the answer to anything owed: a debt already past its deadline is not waiting for it,
    // a fresh echo is answered wrongly by it.
    if (front.overdue || front.debt == Debt::CommandError) {
      GiveUp(front);
      DropFront(1);
      continue;
    }
    ++counts_.echoesWrong;
    Flag(at, "wrong echo: " + Sent(front.command) + " was sent, " + Received(byte) + " came back");
    DropFront(1);
    return true;
  }
}

void Conversation::StatusByte(Owed& owed, uint8_t byte, Moment at) {
  if (owed.received == 0 && byte != cmd::kGetStatus)
    Flag(at, "wrong status reply: it begins with " + Received(byte) + ", not 182");
  if (++owed.received < kStatusReplyLength) return;
  if (owed.overdue) {
    ++counts_.statusLate;
    Flag(at, "late status reply: its 4 bytes complete " +
                 std::to_string(MillisecondsSince(owed, at)) + " ms after the 182 (the console " +
                 "gives up after " + std::to_string(timeout_.count()) + " ms)");
  } else {
    ++counts_.statusOnTime;
  }
  DropFront(1);
}

void Conversation::DropFront(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (owed_[i].overdue) {
      --overdue_;
      if (owed_[i].debt == Debt::StatusReply) --overdueStatusReplies_;
    }
  }
  owed_.erase(owed_.begin(), owed_.begin() + std::ptrdiff_t(count));
}

void Conversation::GiveUp(const Owed& owed) {
  switch (owed.debt) {
    case Debt::Echo:
      ++counts_.echoesMissing;
      break;
    case Debt::StatusReply:
      ++(owed.received > 0 ? counts_.statusShort : counts_.statusNone);
      break;
    case Debt::CommandError:
      break;
  }
}

void Conversation::Tick(Moment now) {
  for (; overdue_ < owed_.size() && now.steady >= owed_[overdue_].sent + timeout_; ++overdue_) {
    Owed& owed = owed_[overdue_];
    owed.overdue = true;
    const std::string within = " within " + std::to_string(timeout_.count()) + " ms";
    if (owed.debt == Debt::Echo) {
      Flag(now, "no echo of " + Sent(owed.command) + within);
    } else if (owed.debt == Debt::StatusReply) {
      ++overdueStatusReplies_;
      Flag(now, owed.received == 0 ? "no status reply to 182" + within
                                   : "short status reply: " + std::to_string(owed.received) +
                                         " of 4 bytes" + within);
    }
  }
  std::size_t over = 0;
  while (over < overdue_ && now.steady >= owed_[over].sent + 2 * timeout_) GiveUp(owed_[over++]);
  DropFront(over);
}

void Conversation::Finish(Moment now) {
  Tick(now);
  for (const Owed& owed : owed_) {
    if (owed.overdue)
      GiveUp(owed);
    else if (owed.debt != Debt::CommandError)
      ++counts_.owedAtEnd;
  }
  DropFront(owed_.size());
}

std::optional<std::chrono::steady_clock::time_point> Conversation::NextDeadline() const {
  std::optional<std::chrono::steady_clock::time_point> next;
  if (overdue_ < owed_.size()) next = owed_[overdue_].sent + timeout_;
  if (overdue_ > 0) {
    const auto givenUp = owed_.front().sent + 2 * timeout_;
    if (!next || givenUp < *next) next = givenUp;
  }
  return next;
}

std::vector<Entry> Conversation::TakeEntries() {
  std::vector<Entry> taken;
  taken.swap(entries_);
  return taken;
}

void Conversation::MoveEntriesTo(std::vector<Entry>& into) {
  into.insert(into.end(), std::make_move_iterator(entries_.begin()),
              std::make_move_iterator(entries_.end()));
  entries_.clear();
}

std::vector<std::string> Conversation::SummaryTexts() const {
  const Counts& c = counts_;
  const auto n = [](long long value) { return std::to_string(value); };
  return {
      "summary: bytes from your software " + n(c.fromSoftware) + " (not passed on, the device " +
          "away: " + n(c.notPassedOn) + "), from the validator " + n(c.fromValidator),
      "summary: commands " + n(c.commands) + ", other codes " + n(c.otherCodes) +
          "; echoes on time " + n(c.echoes) + ", late " + n(c.echoesLate) + ", wrong " +
          n(c.echoesWrong) + ", missing " + n(c.echoesMissing) + "; Command Errors " +
          n(c.commandErrors),
      "summary: status replies asked " + n(c.statusAsked) + ": on time " + n(c.statusOnTime) +
          ", late " + n(c.statusLate) + ", short " + n(c.statusShort) + ", none " + n(c.statusNone),
      "summary: events " + n(c.events) + "; flags " + n(c.flags) + "; still owed at the end " +
          n(c.owedAtEnd),
  };
}

}  // namespace vc::tap
