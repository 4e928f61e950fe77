#include "console/monitor/monitor_log.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>
#include <stdexcept>

namespace vc {
namespace {

// The ring's first size; it doubles as the lines need.
constexpr std::size_t kFirstRingSize = 4096;
// The ring's largest size: a line's start, 32 bits of its position, is told apart from any other
// position in use while the ring is smaller than 2^32 bytes. A line that would need more is kept
// beside the ring.
constexpr std::size_t kLargestRingSize = std::size_t{1} << 31;
// Longer lines (an operator's paste without line ends) are kept beside the ring, so that one of
// them cannot make the ring grow for good.
constexpr std::size_t kLongestRingLine = 64 * 1024;
// A ring up to this size stays when the log is cleared; a larger one is given back.
constexpr std::size_t kRingKeptOnClear = 1024 * 1024;

}  // namespace

MonitorLog::MonitorLog(std::size_t capacity) : MonitorLog(capacity, Storage()) {}

MonitorLog::MonitorLog(std::size_t capacity, Storage storage)
    : shared_(storage.sharedTexts),
      head_(storage.firstPosition),
      capacity_(std::max<std::size_t>(capacity, 1)) {}

MonitorLog::~MonitorLog() = default;

uint32_t MonitorLog::SharedTexts::HashOf(std::string_view text) {
  const std::size_t hash = std::hash<std::string_view>()(text);
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

std::size_t MonitorLog::SharedTexts::Find(std::string_view text, uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.idPlusOne == 0) return at;
    if (slot.hash == hash && entries_[slot.idPlusOne - 1].text == text) return at;
  }
}

void MonitorLog::SharedTexts::Unindex(uint32_t id) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = Find(entries_[id].text, entries_[id].hash);
  slots_[hole] = {};
  // Linear probing without tombstones: each later slot of the run moves into the hole unless
  // its own place lies after the hole (and so would be skipped by a probe starting there).
  for (std::size_t at = (hole + 1) & mask; slots_[at].idPlusOne != 0; at = (at + 1) & mask) {
    const std::size_t home = slots_[at].hash & mask;
    if (((at - home) & mask) >= ((at - hole) & mask)) {
      slots_[hole] = slots_[at];
      slots_[at] = {};
      hole = at;
    }
  }
}

std::optional<uint32_t> MonitorLog::SharedTexts::Hold(std::string_view text) {
  if (most_ == 0) return std::nullopt;
  if (slots_.empty()) slots_.resize(std::bit_ceil(2 * most_));
  const uint32_t hash = HashOf(text);
  if (const Slot& found = slots_[Find(text, hash)]; found.idPlusOne != 0) {
    ++entries_[found.idPlusOne - 1].holders;
    return found.idPlusOne - 1;
  }
  uint32_t id = 0;
  if (entries_.size() < most_) {
    id = static_cast<uint32_t>(entries_.size());
    entries_.emplace_back();
  } else {
    // Full: the room of a text no line holds any more, if there is one.
    for (;;) {
      if (unheld_.empty()) return std::nullopt;
      id = unheld_.back();
      unheld_.pop_back();
      entries_[id].unheld = false;
      if (entries_[id].holders == 0) break;
    }
    Unindex(id);
  }
  Entry& entry = entries_[id];
  entry.text.assign(text);
  entry.hash = hash;
  entry.holders = 1;
  slots_[Find(text, hash)] = {hash, id + 1};
  return id;
}

void MonitorLog::SharedTexts::Release(uint32_t id) {
  Entry& entry = entries_[id];
  if (--entry.holders == 0 && !entry.unheld) {
    entry.unheld = true;
    unheld_.push_back(id);
  }
}

void MonitorLog::SharedTexts::Clear() {
  std::vector<Slot>().swap(slots_);
  std::deque<Entry>().swap(entries_);
  std::vector<uint32_t>().swap(unheld_);
}

void MonitorLog::Prepend(std::string_view line) {
  if (lineListener_) lineListener_->LineLogged(line);
  PushNewest(line);
  if (observer_) observer_->LinePrepended();
  DropOverflow();
}

void MonitorLog::PushNewest(std::string_view text) {
  if (!text.empty() && text.size() <= kLongestSharedText) {
    if (const auto id = shared_.Hold(text)) {
      lines_.push_front(MakeLine(head_, Where::Shared, *id));
      return;
    }
  }
  if (text.size() <= kLongestRingLine) {
    if (const auto at = Reserve(text.size())) {
      if (!text.empty()) std::memcpy(At(*at), text.data(), text.size());
      lines_.push_front(MakeLine(*at, Where::Ring, text.size()));
      head_ = *at + text.size();
      return;
    }
  }
  const uint32_t slot = Keep(std::string(text));
  lines_.push_front(MakeLine(head_, Where::Kept, slot));
}

std::optional<uint64_t> MonitorLog::Reserve(std::size_t length) {
  for (;;) {
    if (ringSize_ > 0) {
      uint64_t at = head_;
      // A line never runs over the ring's end, so each one can be handed out as one piece.
      if ((at & (ringSize_ - 1)) + length > ringSize_) at = (at | (ringSize_ - 1)) + 1;
      if (at + length - OldestPosition() <= ringSize_) return at;
    }
    if (!Grow(length)) return std::nullopt;
  }
}

void MonitorLog::FreeRing::operator()(char* ring) const { std::free(ring); }

bool MonitorLog::Grow(std::size_t atLeast) {
  const uint64_t oldest = OldestPosition();
  std::size_t size = std::max(kFirstRingSize, ringSize_ * 2);
  // Room for the lines in use and a new one, even when it has to start at the ring's beginning.
  while (size < head_ - oldest + 2 * atLeast) size *= 2;
  if (size > kLargestRingSize) return false;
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
  return true;
}

uint32_t MonitorLog::Keep(std::string text) {
  if (!freeKept_.empty()) {
    const uint32_t slot = freeKept_.back();
    freeKept_.pop_back();
    kept_[slot] = std::move(text);
    return slot;
  }
  // A slot is told in the 30 bits a line's record has for it.
  if (kept_.size() > kValueMask) throw std::length_error("too many edited lines in the log");
  kept_.push_back(std::move(text));
  return static_cast<uint32_t>(kept_.size() - 1);
}

void MonitorLog::Forget(const Line& line) {
  switch (WhereOf(line)) {
    case Where::Ring:
      return;
    case Where::Shared:
      return shared_.Release(ValueOf(line));
    case Where::Kept:
      std::string().swap(kept_[ValueOf(line)]);
      freeKept_.push_back(ValueOf(line));
      return;
  }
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
  shared_.Clear();
  if (ringSize_ > kRingKeptOnClear) {
    ring_.reset();
    ringSize_ = 0;
  }
  // Positions go on counting from head_: the ring holds nothing, so any position is a start.
  kept_.clear();
  kept_.shrink_to_fit();
  freeKept_.clear();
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
  for (std::size_t i = kept; i-- > 0;) PushNewest(parts[i]);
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
  switch (WhereOf(line)) {
    case Where::Kept:
      kept_[ValueOf(line)] = std::move(text);
      return;
    case Where::Ring:
      if (text.size() <= ValueOf(line)) {
        // What fits in the line's own room stays in the ring.
        if (!text.empty()) std::memcpy(At(Position(line.start)), text.data(), text.size());
        line.word = MakeLine(0, Where::Ring, text.size()).word;
        return;
      }
      break;
    case Where::Shared:
      // Other lines say the same text: the edited one takes a copy of its own.
      shared_.Release(ValueOf(line));
      break;
  }
  line.word = MakeLine(0, Where::Kept, Keep(std::move(text))).word;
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
    const uint32_t start = index < lines_.size() ? lines_[index].start
                           : index > 0           ? lines_[index - 1].start
                                                 : static_cast<uint32_t>(head_);
    std::vector<Line> added;
    added.reserve(parts.size() - count);
    for (std::size_t i = count; i < parts.size(); ++i)
      added.push_back(MakeLine(start, Where::Kept, Keep(std::move(parts[i]))));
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
    // The whole text: laid out afresh rather than kept line by line beside the ring.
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
  switch (WhereOf(line)) {
    case Where::Shared:
      return shared_.Text(ValueOf(line));
    case Where::Kept:
      return kept_[ValueOf(line)];
    case Where::Ring:
      break;
  }
  if (ValueOf(line) == 0) return {};
  return {At(Position(line.start)), ValueOf(line)};
}

MonitorLog::Usage MonitorLog::StorageUsage() const {
  return {ringSize_, shared_.Size(), kept_.size() - freeKept_.size()};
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
