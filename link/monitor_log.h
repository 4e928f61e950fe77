#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace vc {

// The Serial I/O Monitor text, newest line first. The whole text is the parts joined by CR LF;
// putting a line in front of the text is pushing a part, so adding a line costs the same
// whatever the size of the log. Operator edits arrive as replaced parts. Beyond the capacity the
// oldest line drops off the bottom.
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

  // The text becomes line + CR LF + the old text.
  void Prepend(std::string line);
  void Clear();
  // Splits at CR LF; a lone LF or CR counts as a line end too.
  void SetText(std::string_view text);
  // Operator edit: parts [first, first + count) become `parts`. No notification is raised.
  void ReplaceParts(std::size_t first, std::size_t count, std::vector<std::string> parts);

  std::string Text() const;
  bool Empty() const { return parts_.size() == 1 && parts_.front().empty(); }
  // Parts of the text between CR LFs: one more than the line ends in it.
  std::size_t PartCount() const { return parts_.size(); }
  const std::string& Part(std::size_t index) const { return parts_[index]; }
  std::size_t Capacity() const { return capacity_; }

  void SetObserver(Observer* observer) { observer_ = observer; }
  void SetLineListener(LineListener* listener) { lineListener_ = listener; }

 private:
  void DropOverflow();

  std::deque<std::string> parts_{std::string()};
  std::size_t capacity_;
  Observer* observer_ = nullptr;
  LineListener* lineListener_ = nullptr;
};

}  // namespace vc
