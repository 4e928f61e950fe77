/*
 * Keeps the log as a deque of parts, newest first, whose last part is the tail after the final
 * line end. There is at least one part at all times, which the size() - 1 line counts rely on.
 * Prepend reports single changes to the observer, while Clear and SetText ask it to read
 * everything again.
 */
#include "link/monitor_log.h"

#include <algorithm>
#include <iterator>

namespace vc {

// A capacity of 0 is raised to 1, so the line just added survives DropOverflow.
MonitorLog::MonitorLog(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

void MonitorLog::Prepend(std::string line) {
  // The listener must run before the move below empties the line.
  if (lineListener_) lineListener_->LineLogged(line);
  parts_.push_front(std::move(line));
  if (observer_) observer_->LinePrepended();
  DropOverflow();
}

void MonitorLog::DropOverflow() {
  // The oldest line is the one before the tail that follows the last CR LF.
  while (parts_.size() - 1 > capacity_) {
    // With capacity 3 and 5 parts, 4 lines are held, so index 3 goes and the tail at 4 stays.
    const std::size_t index = parts_.size() - 2;
    parts_.erase(parts_.begin() + static_cast<std::ptrdiff_t>(index));
    if (observer_) observer_->LineRemoved(index);
  }
}

void MonitorLog::Clear() {
  parts_.assign(1, std::string());
  if (observer_) observer_->Reset();
}

void MonitorLog::SetText(std::string_view text) {
  std::deque<std::string> parts;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // Skips the LF of a pair, so CR LF ends one line, not two.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      parts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // Added even when empty: "a" plus a line end gives two parts, and an empty text gives one.
  parts.push_back(std::move(current));
  parts_ = std::move(parts);
  while (parts_.size() - 1 > capacity_) parts_.erase(parts_.end() - 2);
  if (observer_) observer_->Reset();
}

void MonitorLog::ReplaceParts(std::size_t first, std::size_t count,
                              std::vector<std::string> parts) {
  // Clamping first, then count against what remains, keeps the erase range inside the deque.
  first = std::min(first, parts_.size());
  count = std::min(count, parts_.size() - first);
  auto at = parts_.erase(parts_.begin() + static_cast<std::ptrdiff_t>(first),
                         parts_.begin() + static_cast<std::ptrdiff_t>(first + count));
  parts_.insert(at, std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end()));
  if (parts_.empty()) parts_.emplace_back();
}

std::string MonitorLog::Text() const {
  std::size_t size = 0;
  for (const auto& part : parts_) size += part.size() + 2;
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    if (i) text += "\r\n";
    text += parts_[i];
  }
  return text;
}

}  // namespace vc
