// A session record read back, as the console and the tap write it: each line the byte it stands
// for and who sent it, its time, and the first line that is none refused with its number.
#include "protocol/record_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "protocol/message_set.h"
#include "tests/support/named_rows.h"

namespace vc {
namespace {

using Kind = RecordEntry::Kind;
using Part = RecordEntry::StatusPart;
using vc::testing::PrintTo;

// One line of a record and what it should read back as. Where kind is nullopt the test returns
// before it looks at byte, so the 0 in those rows means nothing.
struct LineCase {
  const char* name;
  std::string text;
  std::optional<Kind> kind;  // nullopt: no byte line
  int byte;
  Part part = Part::None;
  // True when a sent code has words of its own but the line shows only the number: "Send 133" is
  // typed, while "Send 42" is not, since 42 has no words to leave out.
  bool typed = false;
};

class ByteOfLineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(ByteOfLineTable, NamesTheByteAndWhoSentIt) {
  const auto read = ByteOfLine(GetParam().text);
  // An assertion, since the next lines dereference both optionals and rely on the two being
  // present or absent together.
  ASSERT_EQ(read.has_value(), GetParam().kind.has_value()) << GetParam().text;
  if (!read) return;
  EXPECT_EQ(read->kind, *GetParam().kind);
  EXPECT_EQ(read->byte, GetParam().byte);
  EXPECT_EQ(read->part, GetParam().part);
  EXPECT_EQ(read->typed, GetParam().typed);
}

// The words after a number must be those of that byte, so "Receive 133  - Vend Channel 3" is
// refused although 133 is a valid code. The one leniency shown is a missing trailing blank. Bit
// strings need all eight digits, read with the highest first: 10000001 is 0x81. The two status
// bytes for inhibits and the escrow byte have no code in their line, so part tells which of them
// it was.
INSTANTIATE_TEST_SUITE_P(
    Lines, ByteOfLineTable,
    ::testing::Values(
        LineCase{"Command", "Send 133  - Inhibit Channel 3", Kind::FromSoftware, 133},
        LineCase{"SpecialCode", "Send 42", Kind::FromSoftware, 42},
        // What Send Code writes for a code that also has a control of its own.
        LineCase{"CommandTypedAsASpecialCode", "Send 133", Kind::FromSoftware, 133, Part::None,
                 true},
        LineCase{"Echo", "Receive 133  - Inhibit Channel 3", Kind::FromValidator, 133},
        LineCase{"Vend", "Receive 5  - Vend Channel 5", Kind::FromValidator, 5},
        LineCase{"EventWithItsBlank", "Receive 255  - Command Error ", Kind::FromValidator, 255},
        LineCase{"BlankTakenOffByAnEditor", "Receive 255  - Command Error", Kind::FromValidator,
                 255},
        LineCase{"UnknownByte", "Receive 68  - unknown", Kind::FromValidator, 68},
        LineCase{"StatusEcho", "Receive Get Status 182", Kind::FromValidator, 182, Part::Echo},
        LineCase{"WrongStatusEcho", "Receive Error 0", Kind::FromValidator, 0, Part::Echo},
        LineCase{"HighInhibit", "High Inhibit 10000001", Kind::FromValidator, 0x81,
                 Part::HighInhibit},
        LineCase{"LowInhibit", "Low Inhibit  00000100", Kind::FromValidator, 4, Part::LowInhibit},
        LineCase{"Escrow", "Escrow Status 1", Kind::FromValidator, 1, Part::Escrow},
        // Words that are not the byte's own: some other text, never a byte.
        LineCase{"WrongWords", "Receive 133  - Vend Channel 3", std::nullopt, 0},
        LineCase{"SendWithWrongWords", "Send 133  - Get Status", std::nullopt, 0},
        LineCase{"SendWithWordsCut", "Send 133  - Inhibit", std::nullopt, 0},
        LineCase{"PastAByte", "Send 256", std::nullopt, 0},
        LineCase{"Negative", "Send -1", std::nullopt, 0},
        LineCase{"ShortBits", "Low Inhibit  0100", std::nullopt, 0},
        LineCase{"OneBlankTooFew", "Low Inhibit 00000100", std::nullopt, 0},
        LineCase{"Prose", "Receive the note", std::nullopt, 0}),
    vc::testing::RowName());

// Every byte the console can write a line for reads back as that byte.
TEST(ByteOfLine, ReadsBackEveryLineTheProgramWrites) {
  for (int code = 0; code < 256; ++code) {
    const uint8_t byte = uint8_t(code);
    // Six lines for each byte, 1536 in all, produced by the writing functions themselves, so a
    // change of wording there that the reader doesn't follow fails here.
    for (const auto& [line, kind] : {std::pair{SendLine(byte), Kind::FromSoftware},
                                     std::pair{ClassifyEvent(byte).line, Kind::FromValidator},
                                     std::pair{HighInhibitLine(byte), Kind::FromValidator},
                                     std::pair{LowInhibitLine(byte), Kind::FromValidator},
                                     std::pair{EscrowStatusLine(byte), Kind::FromValidator},
                                     std::pair{EchoLine(byte), Kind::FromValidator}}) {
      const auto read = ByteOfLine(line);
      ASSERT_TRUE(read.has_value()) << line;
      EXPECT_EQ(read->byte, byte) << line;
      EXPECT_EQ(read->kind, kind) << line;
    }
  }
}

// The sample mixes what a real record can hold: a CR LF among plain line ends, a change of date, a
// timeout, notes, and a last line with no line end, which must still become an entry.
TEST(ReadRecordText, ReadsTheLinesInOrderWithTheirTimesAndWhoWroteThem) {
  const ReadRecord read = ReadRecordText(
      "2026-12-16 23:59:59.900  # validator-tap 1.4.0 started: your software's line ...\n"
      "2026-12-16 23:59:59.950  Send 182  - Get Status\r\n"
      "2026-12-17 00:00:00.010  Receive Get Status 182\n"
      "2026-12-17 00:00:00.011  High Inhibit 00000000\n"
      "2026-12-17 00:00:00.012  Low Inhibit  00000100\n"
      "2026-12-17 00:00:00.013  Escrow Status 0\n"
      "2026-12-17 00:00:01.013  Timeout - no reply \n"
      "2026-12-17 00:00:02.000  # flag: no echo of 133 (Inhibit Channel 3) within 1000 ms");
  ASSERT_TRUE(read.ok()) << read.error;
  // Taken from the opening note, as the name alone without the version that follows it.
  EXPECT_EQ(read.writer, "validator-tap");
  ASSERT_EQ(read.entries.size(), 8u);
  EXPECT_EQ(read.entries[1].kind, Kind::FromSoftware);
  EXPECT_EQ(read.entries[1].byte, 182);
  EXPECT_EQ(read.entries[4].byte, 4);
  // A timeout has no byte behind it, so it gets a kind of its own instead of counting as something
  // the validator sent.
  EXPECT_EQ(read.entries[6].kind, Kind::NoReply);
  EXPECT_EQ(read.entries[7].kind, Kind::Note);
  EXPECT_EQ(read.entries[7].line, 8);
  // A note's text keeps its "# " but not the time stamp.
  EXPECT_EQ(read.entries[7].text, "# flag: no echo of 133 (Inhibit Channel 3) within 1000 ms");
  // Across midnight, the times still count on.
  EXPECT_EQ(read.entries[2].milliseconds - read.entries[1].milliseconds, 60);
  // From 23:59:59.900 to 00:00:02.000 on the next day is 2100 ms; times taken within the day alone
  // would give a negative difference.
  EXPECT_EQ(read.entries[7].milliseconds - read.entries[0].milliseconds, 2100);
}

TEST(ReadRecordText, RefusesTheFirstLineThatIsNoneWithItsNumber) {
  const ReadRecord read = ReadRecordText(
      "2026-12-16 10:00:00.000  Send 133  - Inhibit Channel 3\n"
      "2026-12-16 10:00:00.004  Receive 133  - Inhibit Channel 3\n"
      "earlier text\x1b[2J\n"
      "2026-12-16 10:00:01.000  Receive 7  - nonsense\n");
  EXPECT_FALSE(read.ok());
  EXPECT_EQ(read.error,
            "line 3: no time stamp where a record's line begins: 'earlier text\\x1b[2J'");
  // The two good lines before the bad one are dropped too: a refused record yields no entries at
  // all.
  EXPECT_TRUE(read.entries.empty());
  // Here the stamp is fine but the words don't belong to byte 7, which makes a different message;
  // it quotes the whole line, stamp included.
  EXPECT_EQ(ReadRecordText("2026-12-16 10:00:01.000  Receive 7  - nonsense\n").error,
            "line 1: no line the console or the tap writes: '2026-12-16 10:00:01.000  Receive 7  - "
            "nonsense'");
  // An empty record has no line to refuse, so it counts as read.
  EXPECT_TRUE(ReadRecordText("").ok());
}

}  // namespace
}  // namespace vc
