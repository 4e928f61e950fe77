#include "console/monitor/monitor_log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace vc {
namespace {

// The ring's first size; it doubles as the lines need.
constexpr std::size_t kFirstRingSize = 4096;
// Longer lines (an operator's paste without line ends) are kept beside the ring, so that one of
// them cannot make the ring grow for good.
constexpr std::size_t kLongestRingLine = 64 * 1024;
// A ring up to this size stays when the log is cleared; a larger one is given back.
constexpr std::size_t kRingKeptOnClear = 1024 * 1024;

}  // namespace

MonitorLog::MonitorLog(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

MonitorLog::~MonitorLog() = default;

void MonitorLog::Prepend(std::string line) {
  if (lineListener_) lineListener_->LineLogged(line);
  if (line.size() > kLongestRingLine) {
    lines_.push_front(Line{head_, 0, Keep(std::move(line))});
  } else {
    PushNewest(line);
  }
  if (observer_) observer_->LinePrepended();
  DropOverflow();
}

void MonitorLog::PushNewest(std::string_view text) {
  const uint64_t at = Reserve(text.size());
  if (!text.empty()) std::memcpy(At(at), text.data(), text.size());
  lines_.push_front(Line{at, static_cast<uint32_t>(text.size()), kInRing});
  head_ = at + text.size();
}

uint64_t MonitorLog::Reserve(std::size_t length) {
  for (;;) {
    if (ringSize_ > 0) {
      uint64_t at = head_;
      // A line never runs over the ring's end, so each one can be handed out as one piece.
      if ((at & (ringSize_ - 1)) + length > ringSize_) at = (at | (ringSize_ - 1)) + 1;
      if (at + length - OldestPosition() <= ringSize_) return at;
    }
    Grow(length);
  }
}

void MonitorLog::FreeRing::operator()(char* ring) const { std::free(ring); }

void MonitorLog::Grow(std::size_t atLeast) {
  const uint64_t oldest = OldestPosition();
  std::size_t size = std::max(kFirstRingSize, ringSize_ * 2);
  // Room for the lines in use and a new one, even when it has to start at the ring's beginning.
  while (size < head_ - oldest + 2 * atLeast) size *= 2;
  // realloc keeps the bytes where they were: a large ring keeps its pages, moved rather than
  // copied. While a log fills up for the first time it never wraps, so growing it moves no byte
  // at all, and each page of the ring is touched once in its life.
  char* ring = static_cast<char*>(std::realloc(ring_.get(), size));
  if (!ring) throw std::bad_alloc();
  (void)ring_.release();
  ring_.reset(ring);
  // The new room is zeroed now, so that every page is in memory from here on: a page first
  // touched when a line lands on it would cost that line a page fault.
  std::memset(ring + ringSize_, 0, size - ringSize_);
  // Positions stay as they are: each byte belongs at its position modulo the new size, which is
  // larger than the span in use, so the lines' records need no change. A byte whose position
  // has the old size's bit (or a higher one) set moves up by a multiple of the old size, into
  // room no other byte in use holds.
  for (uint64_t p = oldest; ringSize_ > 0 && p < head_;) {
    const std::size_t from = p & (ringSize_ - 1);
    const std::size_t to = p & (size - 1);
    const std::size_t n =
        static_cast<std::size_t>(std::min<uint64_t>({head_ - p, ringSize_ - from, size - to}));
    if (to != from) std::memcpy(ring + to, ring + from, n);
    p += n;
  }
  ringSize_ = size;
}

int32_t MonitorLog::Keep(std::string text) {
  if (!freeEdited_.empty()) {
    const int32_t slot = freeEdited_.back();
    freeEdited_.pop_back();
    edited_[static_cast<std::size_t>(slot)] = std::move(text);
    return slot;
  }
  edited_.push_back(std::move(text));
  return static_cast<int32_t>(edited_.size() - 1);
}

void MonitorLog::Forget(const Line& line) {
  if (line.edited == kInRing) return;
  std::string().swap(edited_[static_cast<std::size_t>(line.edited)]);
  freeEdited_.push_back(line.edited);
}

void MonitorLog::DropOverflow() {
  while (lines_.size() > capacity_) {
    const std::size_t index = lines_.size() - 1;
    Forget(lines_.back());
    lines_.pop_back();
    if (observer_) observer_->LineRemoved(index);
  }
}

void MonitorLog::ResetStorage() {
  lines_.clear();
  lines_.shrink_to_fit();
  if (ringSize_ > kRingKeptOnClear) {
    ring_.reset();
    ringSize_ = 0;
  }
  head_ = 0;
  edited_.clear();
  edited_.shrink_to_fit();
  freeEdited_.clear();
  tail_.clear();
}

void MonitorLog::Clear() {
  ResetStorage();
  if (observer_) observer_->Reset();
}

void MonitorLog::Rebuild(std::vector<std::string_view> parts, std::size_t keep) {
  std::string tail(parts.empty() ? std::string_view() : parts.back());
  if (!parts.empty()) parts.pop_back();
  const std::size_t kept = std::min(parts.size(), keep);
  ResetStorage();
  for (std::size_t i = kept; i-- > 0;) {
    if (parts[i].size() > kLongestRingLine) {
      lines_.push_front(Line{head_, 0, Keep(std::string(parts[i]))});
    } else {
      PushNewest(parts[i]);
    }
  }
  tail_ = std::move(tail);
}

void MonitorLog::SetText(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') continue;
    parts.push_back(text.substr(from, i - from));
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    from = i + 1;
  }
  parts.push_back(text.substr(std::min(from, text.size())));
  // Only the newest lines up to the capacity stay, and the tail after them.
  Rebuild(std::move(parts), capacity_);
  if (observer_) observer_->Reset();
}

void MonitorLog::SetLineText(Line& line, std::string text) {
  if (line.edited != kInRing) {
    edited_[static_cast<std::size_t>(line.edited)] = std::move(text);
  } else if (text.size() <= line.length) {
    // What fits in the line's own room stays in the ring.
    if (!text.empty()) std::memcpy(At(line.start), text.data(), text.size());
    line.length = static_cast<uint32_t>(text.size());
  } else {
    line.edited = Keep(std::move(text));
  }
}

void MonitorLog::ReplaceLines(std::size_t first, std::size_t count,
                              std::vector<std::string> parts) {
  const std::size_t common = std::min(count, parts.size());
  for (std::size_t i = 0; i < common; ++i) SetLineText(lines_[first + i], std::move(parts[i]));
  const auto at = lines_.begin() + static_cast<std::ptrdiff_t>(first + common);
  if (parts.size() > count) {
    // New lines have no room in the ring; their records sit at the position of the line below
    // them (or above, at the bottom), so that positions still rise from the oldest line up.
    const std::size_t index = first + common;
    const uint64_t start = index < lines_.size() ? lines_[index].start
                           : index > 0           ? lines_[index - 1].start
                                                 : head_;
    std::vector<Line> added;
    added.reserve(parts.size() - count);
    for (std::size_t i = count; i < parts.size(); ++i)
      added.push_back(Line{start, 0, Keep(std::move(parts[i]))});
    lines_.insert(at, added.begin(), added.end());
  } else if (count > parts.size()) {
    const auto end = lines_.begin() + static_cast<std::ptrdiff_t>(first + count);
    for (auto it = at; it != end; ++it) Forget(*it);
    lines_.erase(at, end);
  }
}

void MonitorLog::ReplaceParts(std::size_t first, std::size_t count,
                              std::vector<std::string> parts) {
  const std::size_t total = PartCount();
  first = std::min(first, total);
  count = std::min(count, total - first);
  if (first == 0 && count == total) {
    // The whole text: laid out afresh in the ring rather than kept line by line beside it.
    std::vector<std::string_view> views(parts.begin(), parts.end());
    if (views.empty()) views.emplace_back();
    // Lines beyond the capacity go with the next line prepended, which tells the observer.
    const std::size_t all = views.size();
    Rebuild(std::move(views), all);
    return;
  }
  if (first + count < total) return ReplaceLines(first, count, std::move(parts));

  // The edit reaches the tail, the part after the last line end.
  if (count == 0) {
    // Parts put after the tail: the old tail is the first of them.
    parts.insert(parts.begin(), std::move(tail_));
    --first;
    ++count;
  }
  if (parts.empty()) {
    // The tail goes with nothing in its place: the line above it becomes the tail.
    parts.push_back(Part(first - 1));
    --first;
    ++count;
  }
  tail_ = std::move(parts.back());
  parts.pop_back();
  ReplaceLines(first, lines_.size() - first, std::move(parts));
}

std::string_view MonitorLog::PartView(std::size_t index) const {
  if (index >= lines_.size()) return tail_;
  const Line& line = lines_[index];
  if (line.edited != kInRing) return edited_[static_cast<std::size_t>(line.edited)];
  if (line.length == 0) return {};
  return {At(line.start), line.length};
}

std::string MonitorLog::Text() const {
  std::size_t size = 0;
  for (std::size_t i = 0; i < PartCount(); ++i) size += PartView(i).size() + 2;
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; i < PartCount(); ++i) {
    if (i) text += "\r\n";
    text += PartView(i);
  }
  return text;
}

}  // namespace vc
