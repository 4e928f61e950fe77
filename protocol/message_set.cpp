/*
 * Gives codes their wording and builds the log lines around it. CommandWords and EventWords hold
 * the choice of words; SendLine and MakeEvent add the prefix, the number and the separator.
 * ClassifyEvent serves received bytes from a table that MakeEvent fills on the first call. The
 * remaining functions format the bytes of a status reply.
 */
#include "protocol/message_set.h"

#include <array>
#include <string>

namespace vc {
namespace {

// Holds the bare words, without number or separator, so that they can be used both alone and
// inside a line.
struct Words {
  uint8_t code;
  const char* words;
};

// Commands sent from a control or by the status query, besides the channel codes.
constexpr std::array kCommandWords{
    Words{cmd::kEnableEscrow, "Enable Escrow"},
    Words{cmd::kDisableEscrow, "Disable Escrow"},
    Words{cmd::kAcceptEscrow, "Accept Escrow"},
    Words{cmd::kRejectEscrow, "Reject Escrow"},
    Words{cmd::kGetStatus, "Get Status"},
    Words{cmd::kEnableValidator, "Enable Validator"},
    Words{cmd::kDisableValidator, "Disable Validator"},
    Words{cmd::kDisableEscrowTimeout, "Disable Escrow timeout"},
    Words{cmd::kEnableEscrowTimeout, "Enable Escrow timeout"},
};

// Events whose line is "Receive " + code + "  - " + words, besides vends and channel echoes.
constexpr std::array kPlainEvents{
    Words{20, "Note not Recognised"},     Words{30, "Mechanism running slow"},
    Words{40, "Strimming attempted"},     Words{50, "Channel 5 note rejected"},
    Words{60, "Stacker or note jammed"},  Words{80, "Note taken to clear jam?"},
    Words{190, "Disable escrow timeout"}, Words{191, "Enable escrow timeout"},
};

// Events whose whole line ends in one blank after the words.
constexpr std::array kBlankEndedEvents{
    Words{70, "Abort Escrow"},
    Words{evt::kBusy, "Validator Busy"},
    Words{evt::kReady, "Validator Ready"},
    Words{170, "Enable Escrow"},
    Words{171, "Disable Escrow"},
    Words{172, "Accept Escrow"},
    Words{173, "Reject Escrow"},
    Words{184, "Validator Enabled"},
    Words{185, "Validator Disabled"},
    Words{evt::kCommandError, "Command Error"},
};

constexpr const char* kUnknownWords = "unknown";

// Returns the words of the first row with this code, or null when the table has none.
template <class Table>
const char* Find(const Table& table, uint8_t code) {
  for (const auto& entry : table)
    if (entry.code == code) return entry.words;
  return nullptr;
}

// The code must lie in the given run, as IndexOf only subtracts: for enable code 153, 153 - 151 +
// 1 gives "Enable Channel 3".
std::string ChannelWords(const char* verb, const ChannelCodes& codes, uint8_t code) {
  return std::string(verb) + " Channel " + std::to_string(codes.IndexOf(code) + 1);
}

}  // namespace

std::string CommandWords(uint8_t code) {
  if (const char* words = Find(kCommandWords, code)) return words;
  if (kInhibitCodes.Contains(code)) return ChannelWords("Inhibit", kInhibitCodes, code);
  if (kEnableCodes.Contains(code)) return ChannelWords("Enable", kEnableCodes, code);
  // Empty words are the signal by which SendLine leaves out the separator.
  return {};
}

std::string SendLine(uint8_t code) {
  const std::string words = CommandWords(code);
  const std::string head = "Send " + std::to_string(code);
  return words.empty() ? head : head + "  - " + words;
}

// Commands and events have separate tables because the same code can read differently: 184 is
// "Enable Validator" when sent and "Validator Enabled" when received.
std::string EventWords(uint8_t code) {
  if (kVendCodes.Contains(code)) return ChannelWords("Vend", kVendCodes, code);
  if (const char* words = Find(kPlainEvents, code)) return words;
  if (kInhibitCodes.Contains(code)) return ChannelWords("Inhibit", kInhibitCodes, code);
  if (kEnableCodes.Contains(code)) return ChannelWords("Enable", kEnableCodes, code);
  if (const char* words = Find(kBlankEndedEvents, code)) return words;
  // The fallback means the result is never empty, so MakeEvent can add the separator without a
  // test.
  return kUnknownWords;
}

namespace {

ReceivedEvent MakeEvent(uint8_t code) {
  std::string line = "Receive " + std::to_string(code) + "  - " + EventWords(code);
  // The blank belongs to the log line only and is kept out of EventWords: code 70 gives "Receive
  // 70  - Abort Escrow " while code 20 ends right after its words.
  if (Find(kBlankEndedEvents, code)) line += ' ';
  // IndexOf counts from 0 and the channel field from 1, hence the + 1. The other kinds carry 0.
  if (kVendCodes.Contains(code))
    return {EventKind::Vend, kVendCodes.IndexOf(code) + 1, std::move(line)};
  if (code == evt::kBusy) return {EventKind::Busy, 0, std::move(line)};
  if (code == evt::kReady) return {EventKind::Ready, 0, std::move(line)};
  return {EventKind::LogOnly, 0, std::move(line)};
}

}  // namespace

const ReceivedEvent& ClassifyEvent(uint8_t code) {
  // A function-local static is initialised once, even when threads make the first call together.
  // It lasts until the program exits, so callers may keep the returned reference.
  static const std::array<ReceivedEvent, 256> events = [] {
    std::array<ReceivedEvent, 256> made;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int c = 0; c < 256; ++c) made[std::size_t(c)] = MakeEvent(uint8_t(c));
    return made;
  }();
  // A uint8_t cannot exceed 255, so with 256 entries the index needs no check.
  return events[code];
}

std::string BitChars(uint8_t byte) {
  std::string bits(8, '0');
  // Bit 0 goes to the last character: 129 (bits 7 and 0) reads "10000001".
  for (int k = 0; k < 8; ++k)
    if (byte & (1u << k)) bits[7 - k] = '1';
  return bits;
}

std::string EchoLine(uint8_t echo) {
  // Anything but the Get Status code counts as an error and is shown by number, so an echo of 0
  // reads "Receive Error 0".
  return (echo == cmd::kGetStatus ? "Receive Get Status " : "Receive Error ") +
         std::to_string(echo);
}
std::string HighInhibitLine(uint8_t byte) { return "High Inhibit " + BitChars(byte); }
// Padded with a second blank to the width of the High Inhibit heading, so the two bit patterns
// line up.
std::string LowInhibitLine(uint8_t byte) { return "Low Inhibit  " + BitChars(byte); }
std::string EscrowStatusLine(uint8_t byte) { return "Escrow Status " + std::to_string(byte); }

}  // namespace vc
