#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// A one-line progress indicator for work on many files: "label: 120 of 300 files", rewritten
// in place on a terminal. It shows only when its descriptor is a terminal, so that logs and
// pipes receive nothing of it, and only once the work has taken longer than the delay, so that
// quick work leaves no trace. The line is erased when the object goes.
class ProgressLine {
  public:
    using Clock = std::chrono::steady_clock;

    ProgressLine(int descriptor, std::string label, size_t total,
                 Clock::duration delay = std::chrono::seconds(1));
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // done files of the total are finished.
    void advance(size_t done);

  private:
    void write(const std::string& text) const;

    int descriptor_;
    std::string label_;
    size_t total_;
    bool terminal_;
    Clock::time_point showFrom_;
    Clock::time_point nextUpdate_;
    size_t shownWidth_ = 0;
};
