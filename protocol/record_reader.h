#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vc {

// A session record read back: the console's --log and the tap's output and --log write the same
// lines (protocol/record_line.h), each byte of the line in the console's words. What passed on
// the line, in order, with when each line was written.
struct RecordEntry {
  enum class Kind {
    FromSoftware,   // "Send 133  - Inhibit Channel 3": a byte sent to the validator
    FromValidator,  // "Receive 133  - ...", a status reply's lines: a byte the validator sent
    NoReply,        // "Timeout - no reply ": the console's status query had no whole answer
    Note,           // "# ...": the writer's notes (the start, the port, a tap's flag...)
  };
  // Which byte of a status reply a FromValidator line stands for, as its writer read it by its
  // place after the 182 ("High Inhibit 00000100" is the second); None for any other byte.
  enum class StatusPart { None, Echo, HighInhibit, LowInhibit, Escrow };
  int line = 0;  // in the record, from 1
  // The local wall clock of the line, in milliseconds from an arbitrary day: only differences
  // between lines mean anything (a change of summer time shows as an hour's jump).
  int64_t milliseconds = 0;
  Kind kind = Kind::Note;
  uint8_t byte = 0;  // FromSoftware, FromValidator
  StatusPart part = StatusPart::None;
  // FromSoftware: "Send 133" without the words its code has: the console's special-code box sent
  // it, not the control whose code it is.
  bool typed = false;
  std::string text;  // the line's text, as it was written
};

struct ReadRecord {
  std::vector<RecordEntry> entries;
  // Who wrote it, from its first note: "validator-console", "validator-tap"; empty when the
  // record does not say.
  std::string writer;
  // The first line that is no line of a record, "line 12: ..." with the line shown as Printable
  // shows it; empty when every line read. Nothing is kept of a record with a bad line.
  std::string error;

  [[nodiscard]] bool ok() const { return error.empty(); }
};

// Lines end in LF or CR LF. A line the monitor writes must be exactly one the program writes for
// some byte (blanks at its end apart, which an editor may have taken off).
[[nodiscard]] ReadRecord ReadRecordText(std::string_view text);

// What the text of one line says of a byte, when it says one: the byte and who sent it.
struct LineByte {
  RecordEntry::Kind kind;
  uint8_t byte = 0;
  RecordEntry::StatusPart part = RecordEntry::StatusPart::None;
  bool typed = false;
};
[[nodiscard]] std::optional<LineByte> ByteOfLine(std::string_view text);

}  // namespace vc
