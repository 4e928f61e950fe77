/*
 * Turns code bytes into the text shown for them. Codes being sent go through SendLine, received
 * ones through ClassifyEvent, which also gives the event kind and, for a vend, the channel. Both
 * look codes up in constant tables and work out the channel codes by arithmetic, and both still
 * produce a line for a code they don't know. The bytes of a status reply have formatters of their
 * own. Nothing here keeps state, so the functions can be called in any order.
 */
#include "link/message_set.h"

#include <array>
#include <string>

namespace vc {
namespace {

// In kGroupASuffixes the text is only the part after the code; in the other two tables it is the
// whole line, number included, so a changed code there needs its text changed too.
struct FixedLine {
  uint8_t code;
  const char* text;
};

// Fixed Send lines of the commands sent from controls and the status query.
constexpr std::array kFixedSendLines{
    FixedLine{cmd::kEnableEscrow, "Send 170  - Enable Escrow"},
    FixedLine{cmd::kDisableEscrow, "Send 171  - Disable Escrow"},
    FixedLine{cmd::kAcceptEscrow, "Send 172  - Accept Escrow"},
    FixedLine{cmd::kRejectEscrow, "Send 173  - Reject Escrow"},
    FixedLine{cmd::kGetStatus, "Send 182  - Get Status"},
    FixedLine{cmd::kEnableValidator, "Send 184  - Enable Validator"},
    FixedLine{cmd::kDisableValidator, "Send 185  - Disable Validator"},
    FixedLine{cmd::kDisableEscrowTimeout, "Send 190  - Disable Escrow timeout"},
    FixedLine{cmd::kEnableEscrowTimeout, "Send 191  - Enable Escrow timeout"},
};

// Events whose line is "Receive " + code + suffix (besides vends and the channel echoes).
constexpr std::array kGroupASuffixes{
    FixedLine{20, "  - Note not Recognised"},     FixedLine{30, "  - Mechanism running slow"},
    FixedLine{40, "  - Strimming attempted"},     FixedLine{50, "  - Channel 5 note rejected"},
    FixedLine{60, "  - Stacker or note jammed"},  FixedLine{80, "  - Note taken to clear jam?"},
    FixedLine{190, "  - Disable escrow timeout"}, FixedLine{191, "  - Enable escrow timeout"},
};

// Events with a whole fixed line; each ends in one blank.
constexpr std::array kGroupBLines{
    FixedLine{70, "Receive 70  - Abort Escrow "},
    FixedLine{evt::kBusy, "Receive 120  - Validator Busy "},
    FixedLine{evt::kReady, "Receive 121  - Validator Ready "},
    FixedLine{170, "Receive 170  - Enable Escrow "},
    FixedLine{171, "Receive 171  - Disable Escrow "},
    FixedLine{172, "Receive 172  - Accept Escrow "},
    FixedLine{173, "Receive 173  - Reject Escrow "},
    FixedLine{184, "Receive 184  - Validator Enabled "},
    FixedLine{185, "Receive 185  - Validator Disabled "},
    FixedLine{evt::kCommandError, "Receive 255  - Command Error "},
};

// A linear search in which the first matching row wins. The pointer refers to a string literal, so
// it stays valid; null means the code has no row, which callers use to move on to their next case.
template <class Table>
const char* Find(const Table& table, uint8_t code) {
  for (const auto& entry : table)
    if (entry.code == code) return entry.text;
  return nullptr;
}

bool InRange(int code, int first, int last) { return code >= first && code <= last; }

std::string ReceivePrefix(uint8_t code) { return "Receive " + std::to_string(code); }

}  // namespace

std::string SendLine(uint8_t code) {
  if (const char* fixed = Find(kFixedSendLines, code)) return fixed;
  const std::string head = "Send " + std::to_string(code);
  // The offset makes channel numbers start at 1: 133 - 130 gives "Send 133  - Inhibit Channel 3".
  if (InRange(code, 131, 146)) return head + "  - Inhibit Channel " + std::to_string(code - 130);
  if (InRange(code, 151, 166)) return head + "  - Enable Channel " + std::to_string(code - 150);
  return head;
}

ReceivedEvent ClassifyEvent(uint8_t code) {
  // The vend codes are the channel numbers themselves, so 5 gives channel 5.
  if (InRange(code, 1, 16))
    return {EventKind::Vend, code, ReceivePrefix(code) + "  - Vend Channel " + std::to_string(code)};
  if (const char* suffix = Find(kGroupASuffixes, code))
    return {EventKind::LogOnly, 0, ReceivePrefix(code) + suffix};
  // Busy and Ready are picked out before the general kGroupBLines lookup below, which would return
  // them as LogOnly. Their rows must stay in that table: the result of Find becomes a std::string
  // here without a null test.
  if (code == evt::kBusy) return {EventKind::Busy, 0, Find(kGroupBLines, code)};
  if (code == evt::kReady) return {EventKind::Ready, 0, Find(kGroupBLines, code)};
  // An echoed channel command names its channel in the text only; the channel field stays 0, as it
  // is set for vends alone.
  if (InRange(code, 131, 146))
    return {EventKind::LogOnly, 0,
            ReceivePrefix(code) + "  - Inhibit Channel " + std::to_string(code - 130)};
  if (InRange(code, 151, 166))
    return {EventKind::LogOnly, 0,
            ReceivePrefix(code) + "  - Enable Channel " + std::to_string(code - 150)};
  if (const char* line = Find(kGroupBLines, code)) return {EventKind::LogOnly, 0, line};
  // Whatever is left, such as 0 or 200, is still logged with its number.
  return {EventKind::LogOnly, 0, ReceivePrefix(code) + "  - unknown"};
}

std::string BitChars(uint8_t byte) {
  std::string bits(8, '0');
  // Bit k lands at position 7 - k, so 5 (bits 2 and 0) reads "00000101".
  for (int k = 0; k < 8; ++k)
    if (byte & (1u << k)) bits[7 - k] = '1';
  return bits;
}

std::string EchoLine(uint8_t echo) {
  return (echo == cmd::kGetStatus ? "Receive Get Status " : "Receive Error ") +
         std::to_string(echo);
}
std::string HighInhibitLine(uint8_t byte) { return "High Inhibit " + BitChars(byte); }
// The second blank makes this heading as long as the High Inhibit one, so the bits of both lines
// stand in the same columns.
std::string LowInhibitLine(uint8_t byte) { return "Low Inhibit  " + BitChars(byte); }
std::string EscrowStatusLine(uint8_t byte) { return "Escrow Status " + std::to_string(byte); }

}  // namespace vc
