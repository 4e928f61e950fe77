#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "command_line/duration.h"
#include "protocol/record_reader.h"

namespace vc::script {

// A session record turned into a script (--make-script RECORD): it plays what the record's Send
// lines did and expects what the validator answered, so that a run against the same validator,
// or one that plays the record back, passes.
//
// Each byte sent becomes the control that sends it in the state the script's own run leaves the
// window in: its own ticks, unticks and clicks, the status replies it expects, BUSY and READY.
// Until a reply says otherwise an inhibit box and Enable Escrow show whatever the start-up query
// found, so a tick of one is taken to send. A byte no control sends, one whose control would not
// send it then (its box shows it already, the control is greyed), and one the special-code box
// sent in the record go as `special N`. Every action is followed by the expectation of its own
// Send line, which shows that the control did send the byte, and every line from the validator
// by its own expectation.
//
// A tap's record is the software's side: every 182 is Check Status, its reply expected as the
// console shows it; a reply that was short or took longer than the console waits is expected as
// the console's timeout and then its bytes as events.

// How much longer than the record took an expectation may take to hold.
inline constexpr Duration kMadeMargin{500};
// A pause before an action that is this long or longer is played as a wait; a shorter one is
// within the pace of a script's own steps.
inline constexpr Duration kShortestPause{100};
// How long the console waits for a status reply (its one-second timer).
inline constexpr Duration kStatusReplyWait{1000};

// The longest record read; a session of many hours is well within it.
inline constexpr std::size_t kLongestRecord = std::size_t(256) << 20;

struct MadeScript {
  std::string text = {};   // the script, each line ending in LF
  std::string error = {};  // why none was made ("line 12: ..."); empty when one was
  int actions = 0;
  int expectations = 0;

  [[nodiscard]] bool ok() const { return error.empty(); }
};

// `name` is the record as the user named it, for the script's first comment.
[[nodiscard]] MadeScript MakeScript(const ReadRecord& record, std::string_view name);
// The same from the record's text; a line that is none is refused with its number.
[[nodiscard]] MadeScript MakeScriptFromText(std::string_view recordText, std::string_view name);

}  // namespace vc::script
