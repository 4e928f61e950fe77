#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vc {

// The Serial I/O Monitor text, newest line first. The whole text is the parts joined by CR LF:
// the lines, newest first, then the tail (what follows the last line end, normally nothing).
// Putting a line in front of the text is pushing a part, so adding a line costs the same
// whatever the size of the log. Operator edits arrive as replaced parts. Beyond the capacity the
// oldest line drops off the bottom.
//
// The lines' characters live in one ring of contiguous storage, oldest to newest, beside a
// record of 16 bytes per line: no allocation per line, and the newest line reuses the room of
// the oldest ones, so the cost of a line does not depend on how long the log has been running.
// A line the operator edits keeps its new text beside the ring (such lines are few).
class MonitorLog {
 public:
  static constexpr std::size_t kDefaultCapacity = 1'000'000;

  class Observer {
   public:
    virtual ~Observer() = default;
    // A new part 0 stands in front of the old ones.
    virtual void LinePrepended() = 0;
    // Part `index` and the CR LF after it are gone.
    virtual void LineRemoved(std::size_t index) = 0;
    // Anything else: read the parts afresh.
    virtual void Reset() = 0;
  };

  // Sees each new line as it goes in, before the observer does; a session record listens here.
  class LineListener {
   public:
    virtual ~LineListener() = default;
    virtual void LineLogged(std::string_view line) = 0;
  };

  explicit MonitorLog(std::size_t capacity = kDefaultCapacity);
  ~MonitorLog();
  MonitorLog(const MonitorLog&) = delete;
  MonitorLog& operator=(const MonitorLog&) = delete;

  // The text becomes line + CR LF + the old text.
  void Prepend(std::string line);
  void Clear();
  // Splits at CR LF; a lone LF or CR counts as a line end too.
  void SetText(std::string_view text);
  // Operator edit: parts [first, first + count) become `parts`. No notification is raised.
  void ReplaceParts(std::size_t first, std::size_t count, std::vector<std::string> parts);

  std::string Text() const;
  bool Empty() const { return lines_.empty() && tail_.empty(); }
  // Parts of the text between CR LFs: one more than the line ends in it.
  std::size_t PartCount() const { return lines_.size() + 1; }
  std::string Part(std::size_t index) const { return std::string(PartView(index)); }
  // Part `index` without a copy; valid until the log next changes.
  std::string_view PartView(std::size_t index) const;

  void SetObserver(Observer* observer) { observer_ = observer; }
  void SetLineListener(LineListener* listener) { lineListener_ = listener; }

 private:
  // One line: where its characters lie in the ring (positions count up for ever; the ring
  // holds position p at p mod its size), and the slot of its edited text, if any.
  struct Line {
    uint64_t start;
    uint32_t length;
    int32_t edited;  // index into edited_, or -1
  };
  static constexpr int32_t kInRing = -1;

  void DropOverflow();
  // Room for `length` characters at the newest end of the ring; returns their position.
  uint64_t Reserve(std::size_t length);
  void Grow(std::size_t atLeast);
  char* At(uint64_t position) const { return ring_.get() + (position & (ringSize_ - 1)); }
  uint64_t OldestPosition() const { return lines_.empty() ? head_ : lines_.back().start; }
  // Puts `text` in front of the log without notifying anyone.
  void PushNewest(std::string_view text);
  // The log becomes `parts` (lines newest first, then the tail), at most `keep` lines of them.
  void Rebuild(std::vector<std::string_view> parts, std::size_t keep);
  void SetLineText(Line& line, std::string text);
  // Lines [first, first + count) become `parts`; the tail stays.
  void ReplaceLines(std::size_t first, std::size_t count, std::vector<std::string> parts);
  int32_t Keep(std::string text);
  void Forget(const Line& line);
  void ResetStorage();

  // Newest line first.
  std::deque<Line> lines_;
  struct FreeRing {
    void operator()(char* ring) const;
  };
  // From malloc, so that it can grow by realloc (see Grow).
  std::unique_ptr<char, FreeRing> ring_;
  std::size_t ringSize_ = 0;  // a power of two, or 0 before the first line
  // Position just past the newest line's characters.
  uint64_t head_ = 0;
  std::vector<std::string> edited_;
  std::vector<int32_t> freeEdited_;
  std::string tail_;
  std::size_t capacity_;
  Observer* observer_ = nullptr;
  LineListener* lineListener_ = nullptr;
};

}  // namespace vc
