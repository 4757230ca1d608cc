#pragma once

#include <string>
#include <string_view>

// Turns raw output chunks of a tool into whole lines. Lines are emitted once
// their "\n" arrives (a trailing "\r" is removed), empty lines and a repeat of
// the previous emitted line are dropped, and "PROGRESS:<1-3 digits>" becomes
// a Russian progress line. An unterminated tail is never emitted, and only
// its last kPendingLimit bytes are kept (a tool that redraws its progress
// with "\r" and never ends the line would otherwise grow it without end).
class LineSplitter {
 public:
  // Appends chunk; returns the lines it completed, each ending in "\n", or "".
  std::string feed(std::string_view chunk);

  static constexpr size_t kPendingLimit = 65536;

  std::string pending;
  std::string last;
};
