/*
 * Finds matches of a query in one UTF-8 line, and converts between UTF-8 byte offsets and UTF-16
 * columns. The constructor compiles the query once; Next runs it, and Previous, Count and Contains
 * are built on Next. They therefore agree that empty matches do not count and that an invalid
 * search finds nothing.
 */
#include "console/monitor/log_search.h"

#include <re2/re2.h>

namespace vc {
namespace {

// The length of the UTF-8 sequence that starts with `lead`; a stray continuation byte counts as
// one, so a search always moves on.
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

LineSearch::LineSearch(std::string_view query, Kind kind) {
  if (query.empty()) {
    error_ = "nothing to find";
    return;
  }
  RE2::Options options;
  options.set_log_errors(false);
  if (kind == Kind::Text) {
    options.set_literal(true);
    options.set_case_sensitive(false);
  }
  auto re = std::make_unique<RE2>(re2::StringPiece(query.data(), query.size()), options);
  if (!re->ok()) {
    error_ = re->error();
    return;
  }
  re_ = std::move(re);
}

LineSearch::~LineSearch() = default;

std::optional<LineSearch::Match> LineSearch::Next(std::string_view line, std::size_t from) const {
  if (!re_) return std::nullopt;
  const re2::StringPiece text(line.data(), line.size());
  re2::StringPiece found;
  // An empty match moves the start on by a whole character. With x* on "abx", the tries at 0 and 1
  // are empty, and the one at 2 gives {2, 3}.
  while (from <= line.size()) {
    if (!re_->Match(text, from, line.size(), RE2::UNANCHORED, &found, 1)) return std::nullopt;
    const auto begin = static_cast<std::size_t>(found.data() - line.data());
    if (!found.empty()) return Match{begin, begin + found.size()};
    // Nothing visible here: try again one character further on.
    if (begin >= line.size()) return std::nullopt;
    from = begin + SequenceLength(static_cast<unsigned char>(line[begin]));
  }
  return std::nullopt;
}

std::optional<LineSearch::Match> LineSearch::Previous(std::string_view line,
                                                      std::size_t before) const {
  // Matches are walked from the line's start and do not overlap: for "aa" in "aaaa" they begin at
  // 0 and 2, so before = 2 gives the one at 0.
  std::optional<Match> last;
  for (std::optional<Match> m = Next(line); m && m->begin < before; m = Next(line, m->end))
    last = m;
  return last;
}

std::size_t LineSearch::Count(std::string_view line) const {
  std::size_t count = 0;
  for (std::optional<Match> m = Next(line); m; m = Next(line, m->end)) ++count;
  return count;
}

int Utf16Length(std::string_view utf8) {
  int length = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++length;
    // Beyond the basic plane: two UTF-16 units.
    if (byte >= 0xF0) ++length;
  }
  return length;
}

// A column inside a surrogate pair rounds up: for a four-byte character, column 1 gives byte 4,
// just as column 2 does.
std::size_t Utf8Offset(std::string_view utf8, int column) {
  std::size_t i = 0;
  for (int units = 0; i < utf8.size() && units < column;) {
    units += static_cast<unsigned char>(utf8[i]) >= 0xF0 ? 2 : 1;
    ++i;
    while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

bool LineSearch::Contains(std::string_view line) const { return Next(line).has_value(); }

}  // namespace vc
