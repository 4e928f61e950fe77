/*
 * Turns the text of a session record back into entries, one per line, and gives up at the first
 * line it cannot account for. ReadRecordText cuts off a line, has ReadRecordLine part the stamp
 * from the text, and sorts the text into note, timeout or byte. For a byte, ByteOfLine reads the
 * number or the bits, builds the line the program writes for that value, and accepts the text only
 * if the two agree. The full wording thus stays with the functions that write it; only the leading
 * words are repeated here.
 */
#include "protocol/record_reader.h"

#include <charconv>

#include "protocol/message_set.h"
#include "protocol/printable.h"
#include "protocol/record_line.h"

namespace vc {
namespace {

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Both sides are trimmed, because an expected line can end in a blank of its own and would
// otherwise not match its trimmed copy.
bool Same(std::string_view written, const std::string& expected) {
  return TrimRight(written) == TrimRight(expected);
}

// The decimal number that starts `text` (0..255), and what follows it.
std::optional<std::pair<uint8_t, std::string_view>> TakeByte(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars takes a minus sign, so negative values need their own test. "300" is a number but
  // no byte, and is refused too.
  if (ec != std::errc() || end == text.data() || value < 0 || value > 255) return std::nullopt;
  return std::pair{uint8_t(value), text.substr(std::size_t(end - text.data()))};
}

std::optional<uint8_t> Bits(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  uint8_t byte = 0;
  for (const char c : text) {
    if (c != '0' && c != '1') return std::nullopt;
    // The leftmost character ends up as the highest bit: "00000100" gives 4.
    byte = uint8_t(byte << 1 | (c == '1'));
  }
  return byte;
}

bool StartsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so that a leap day comes last and January 1970 belongs to 1969.
  // For 1970-01-01 this gives era 4, year 369 of the era and day 306 of the year, hence 4 * 146097
  // + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

int Digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) value = value * 10 + (text[at + i] - '0');
  return value;
}

// "YYYY-MM-DD hh:mm:ss.mmm", already known to be made of digits where digits go.
int64_t StampMilliseconds(std::string_view stamp) {
  const int64_t days = DaysFromCivil(Digits(stamp, 0, 4), unsigned(Digits(stamp, 5, 2)),
                                     unsigned(Digits(stamp, 8, 2)));
  return ((days * 24 + Digits(stamp, 11, 2)) * 60 + Digits(stamp, 14, 2)) * 60000 +
         Digits(stamp, 17, 2) * 1000 + Digits(stamp, 20, 3);
}

}  // namespace

std::optional<LineByte> ByteOfLine(std::string_view text) {
  using Kind = RecordEntry::Kind;
  using Part = RecordEntry::StatusPart;
  if (StartsWith(text, "Send ")) {
    const auto number = TakeByte(text.substr(5));
    if (!number) return std::nullopt;
    if (Same(text, SendLine(number->first))) return LineByte{Kind::FromSoftware, number->first};
    // The special-code box writes every code without its words.
    if (Same(text, "Send " + std::to_string(number->first)))
      return LineByte{Kind::FromSoftware, number->first, Part::None, true};
    return std::nullopt;
  }
  // Has to come before the plain "Receive " below, which these lines begin with as well and which
  // expects a number right after it.
  if (StartsWith(text, "Receive Get Status ") || StartsWith(text, "Receive Error ")) {
    // The lengths of the two heads, told apart by the G of "Get" or the E of "Error" at index 8.
    const std::size_t head = text[8] == 'G' ? 19 : 14;
    const auto number = TakeByte(text.substr(head));
    if (number && Same(text, EchoLine(number->first)))
      return LineByte{Kind::FromValidator, number->first, Part::Echo};
    return std::nullopt;
  }
  if (StartsWith(text, "Receive ")) {
    const auto number = TakeByte(text.substr(8));
    if (number && Same(text, ClassifyEvent(number->first).line))
      return LineByte{Kind::FromValidator, number->first};
    return std::nullopt;
  }
  using LineOfByte = std::string (*)(uint8_t);
  struct InhibitLine {
    std::string_view head;
    LineOfByte line;
    Part part;
  };
  const InhibitLine inhibitLines[] = {{"High Inhibit ", HighInhibitLine, Part::HighInhibit},
                                      {"Low Inhibit  ", LowInhibitLine, Part::LowInhibit}};
  for (const auto& [head, line, part] : inhibitLines) {
    if (!StartsWith(text, head)) continue;
    // Bits wants exactly eight characters, so blanks at the end have to go first.
    const auto byte = Bits(TrimRight(text.substr(head.size())));
    if (byte && Same(text, line(*byte))) return LineByte{Kind::FromValidator, *byte, part};
    return std::nullopt;
  }
  if (StartsWith(text, "Escrow Status ")) {
    const auto number = TakeByte(text.substr(14));
    if (number && Same(text, EscrowStatusLine(number->first)))
      return LineByte{Kind::FromValidator, number->first, Part::Escrow};
  }
  return std::nullopt;
}

ReadRecord ReadRecordText(std::string_view text) {
  ReadRecord read;
  int number = 0;
  while (!text.empty()) {
    ++number;
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without LF has end at npos: the line is then all that remains, and emptying the
    // text ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Drops what was gathered so far, so a failed record carries nothing but its error.
    const auto fail = [&](const std::string& why) {
      read.entries.clear();
      read.writer.clear();
      read.error = "line " + std::to_string(number) + ": " + why + ": " + QuotedPrintable(line);
      return read;
    };
    const std::optional<RecordLine> parts = ReadRecordLine(line);
    // A blank line fails here too, being shorter than a stamp.
    if (!parts) return fail("no time stamp where a record's line begins");
    RecordEntry entry;
    entry.line = number;
    entry.milliseconds = StampMilliseconds(parts->stamp);
    entry.text = std::string(parts->text);
    if (StartsWith(parts->text, "# ")) {
      entry.kind = RecordEntry::Kind::Note;
      // Only a note on the record's very first line can name the writer, since every accepted line
      // adds an entry. "# validator-tap ..." gives "validator-tap".
      if (read.entries.empty()) {
        const std::string_view note = parts->text.substr(2);
        const std::size_t blank = note.find(' ');
        if (StartsWith(note, "validator-")) read.writer = std::string(note.substr(0, blank));
      }
    } else if (Same(parts->text, std::string(kTimeoutLine))) {
      entry.kind = RecordEntry::Kind::NoReply;
    } else if (const std::optional<LineByte> byte = ByteOfLine(parts->text)) {
      entry.kind = byte->kind;
      entry.byte = byte->byte;
      entry.part = byte->part;
      entry.typed = byte->typed;
    } else {
      return fail("no line the console or the tap writes");
    }
    read.entries.push_back(std::move(entry));
  }
  return read;
}

}  // namespace vc
