#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace vc {

// What the monitor's Find looks for in a line: a plain text, whatever the case of its letters, or
// a pattern in RE2's syntax, as written. Lines are UTF-8 and offsets count bytes. Empty matches
// (a pattern such as "x*" matches nothing everywhere) are never reported: a match is something
// the operator can see highlighted.
class LineSearch {
 public:
  enum class Kind { Text, Pattern };
  struct Match {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const Match&) const = default;
  };

  LineSearch(std::string_view query, Kind kind);
  ~LineSearch();
  LineSearch(const LineSearch&) = delete;
  LineSearch& operator=(const LineSearch&) = delete;

  // False for an empty query or a pattern that does not compile; Error() says why.
  bool Valid() const { return re_ != nullptr; }
  const std::string& Error() const { return error_; }

  // The first match that starts at or after `from`.
  [[nodiscard]] std::optional<Match> Next(std::string_view line, std::size_t from = 0) const;
  // The last match that starts before `before`.
  [[nodiscard]] std::optional<Match> Previous(std::string_view line, std::size_t before) const;
  [[nodiscard]] std::size_t Count(std::string_view line) const;
  // Whether the line holds a match at all (cheaper than finding where).
  [[nodiscard]] bool Contains(std::string_view line) const;

 private:
  std::unique_ptr<re2::RE2> re_;
  std::string error_;
};

// The monitor shows lines as UTF-16 and keeps them as UTF-8: a line's length in UTF-16 units, and
// the byte where UTF-16 column `column` starts (the line's end, past its last character).
[[nodiscard]] int Utf16Length(std::string_view utf8);
[[nodiscard]] std::size_t Utf8Offset(std::string_view utf8, int column);

}  // namespace vc
