#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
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
// Each line is a record of 8 bytes. The console writes lines from a small set of texts (a code's
// Send or Receive line, the status reply's lines, a few notes), so a short line whose text is
// already in the table of shared texts, or that still finds room there, is kept as the text's
// id: its characters are stored once however many lines say it. The table is bounded (a paste of
// distinct lines cannot grow it for ever) and gives the room of a text no line holds any more to
// the next new one. Any other line has its characters in one ring of contiguous storage, oldest
// to newest: no allocation per line, and the newest line reuses the room of the oldest ones, so
// the cost of a line does not depend on how long the log has been running. A line the operator
// edits, and a line too long for the ring, keeps its text beside it (such lines are few).
class MonitorLog {
 public:
  static constexpr std::size_t kDefaultCapacity = 1'000'000;
  // Texts the table of shared texts holds at most, and the longest of them.
  static constexpr std::size_t kSharedTexts = 4096;
  static constexpr std::size_t kLongestSharedText = 128;

  // Where the log's storage starts. Tests pick other values to reach far-off states quickly: a
  // smaller table, or ring positions that start just short of 2^32 and so soon pass it.
  struct Storage {
    std::size_t sharedTexts = kSharedTexts;
    uint64_t firstPosition = 0;
  };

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
  MonitorLog(std::size_t capacity, Storage storage);
  ~MonitorLog();
  MonitorLog(const MonitorLog&) = delete;
  MonitorLog& operator=(const MonitorLog&) = delete;

  // The text becomes line + CR LF + the old text.
  void Prepend(std::string_view line);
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

  // What the storage holds now: a look at its workings for tests and benchmarks.
  struct Usage {
    std::size_t ringBytes = 0;    // the ring's size
    std::size_t sharedTexts = 0;  // texts in the table, held by lines or not
    std::size_t keptLines = 0;    // lines whose text is kept beside the ring
  };
  Usage StorageUsage() const;

  void SetObserver(Observer* observer) { observer_ = observer; }
  void SetLineListener(LineListener* listener) { lineListener_ = listener; }

 private:
  // One line: the low 32 bits of its position in the ring (see Position), and a word whose top
  // two bits say where its characters are and whose other bits say which: their length in the
  // ring, the id of a shared text, or the slot of a text kept beside the ring. Lines that are not
  // in the ring take the position of their neighbours, so that positions never fall from the
  // newest line down.
  struct Line {
    uint32_t start;
    uint32_t word;
  };
  enum class Where : uint32_t { Ring = 0, Shared = 1, Kept = 2 };
  static constexpr unsigned kWhereShift = 30;
  static constexpr uint32_t kValueMask = (uint32_t{1} << kWhereShift) - 1;
  static Line MakeLine(uint64_t start, Where where, std::size_t value) {
    return {static_cast<uint32_t>(start),
            (static_cast<uint32_t>(where) << kWhereShift) | static_cast<uint32_t>(value)};
  }
  static Where WhereOf(const Line& line) { return static_cast<Where>(line.word >> kWhereShift); }
  static uint32_t ValueOf(const Line& line) { return line.word & kValueMask; }

  // Texts that many lines say, each stored once, with the count of lines that hold it.
  class SharedTexts {
   public:
    explicit SharedTexts(std::size_t most) : most_(most) {}
    // The id of `text`, held once more; none when the table is full of texts in use.
    std::optional<uint32_t> Hold(std::string_view text);
    void Release(uint32_t id);
    std::string_view Text(uint32_t id) const { return entries_[id].text; }
    void Clear();
    std::size_t Size() const { return entries_.size(); }

   private:
    struct Entry {
      std::string text;
      uint32_t hash = 0;
      uint32_t holders = 0;
      bool unheld = false;  // listed in unheld_
    };
    // One place of the open-addressed index: a text's hash, and its id + 1 (0: empty). The
    // hash is beside the id so that a probe reads no entry but the one that may match.
    struct Slot {
      uint32_t hash = 0;
      uint32_t idPlusOne = 0;
    };
    static uint32_t HashOf(std::string_view text);
    // The slot holding `text`, or the empty one where it would go.
    std::size_t Find(std::string_view text, uint32_t hash) const;
    void Unindex(uint32_t id);

    std::size_t most_;
    std::deque<Entry> entries_;
    // At least twice as many places as texts, a power of two, probed one after another; made
    // whole for a full table with the first text, so that it never grows under a stream.
    std::vector<Slot> slots_;
    // Ids whose holders fell to 0 (some held again since), each listed once.
    std::vector<uint32_t> unheld_;
  };

  // The full position of a line's start: the one at or below head_ with those low 32 bits. Every
  // line starts within the ring's size below head_, and the ring stays under 2^31 bytes.
  uint64_t Position(uint32_t start) const {
    return head_ - static_cast<uint32_t>(static_cast<uint32_t>(head_) - start);
  }
  void DropOverflow();
  // Room for `length` characters at the newest end of the ring, and their position; none when
  // the ring would have to grow past its largest size.
  std::optional<uint64_t> Reserve(std::size_t length);
  bool Grow(std::size_t atLeast);
  char* At(uint64_t position) const { return ring_.get() + (position & (ringSize_ - 1)); }
  uint64_t OldestPosition() const { return lines_.empty() ? head_ : Position(lines_.back().start); }
  // Puts `text` in front of the log without notifying anyone.
  void PushNewest(std::string_view text);
  // The log becomes `parts` (lines newest first, then the tail), at most `keep` lines of them.
  void Rebuild(std::vector<std::string_view> parts, std::size_t keep);
  void SetLineText(Line& line, std::string text);
  // Lines [first, first + count) become `parts`; the tail stays.
  void ReplaceLines(std::size_t first, std::size_t count, std::vector<std::string> parts);
  uint32_t Keep(std::string text);
  void Forget(const Line& line);
  void ResetStorage();

  // Newest line first.
  std::deque<Line> lines_;
  SharedTexts shared_;
  struct FreeRing {
    void operator()(char* ring) const;
  };
  // From malloc, so that it can grow by realloc (see Grow).
  std::unique_ptr<char, FreeRing> ring_;
  std::size_t ringSize_ = 0;  // a power of two, or 0 before the first line in it
  // Position just past the newest line's characters in the ring.
  uint64_t head_ = 0;
  std::vector<std::string> kept_;
  std::vector<uint32_t> freeKept_;
  std::string tail_;
  std::size_t capacity_;
  Observer* observer_ = nullptr;
  LineListener* lineListener_ = nullptr;
};

}  // namespace vc
