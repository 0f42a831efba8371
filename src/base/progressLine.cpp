/*
 * Redraws one status line in place on a terminal: the constructor sets when it may first appear,
 * advance() rewrites it at most once per interval, and the destructor blanks it. When the
 * descriptor is no terminal, nothing is written.
 */
#include "base/progressLine.h"

#include <algorithm>
#include <utility>

#include <unistd.h>

namespace {

// A terminal redrawn more often than this only flickers.
const std::chrono::milliseconds kUpdateInterval(100);

} // namespace

// Members initialise in declaration order, so showFrom_ must be declared before nextUpdate_, which
// copies it.
ProgressLine::ProgressLine(int descriptor, std::string label, size_t total, Clock::duration delay)
    : descriptor_(descriptor), label_(std::move(label)), total_(total),
      terminal_(isatty(descriptor) == 1), showFrom_(Clock::now() + delay), nextUpdate_(showFrom_) {}

ProgressLine::~ProgressLine() {
    if (shownWidth_ > 0)
        write("\r" + std::string(shownWidth_, ' ') + "\r");
}

void ProgressLine::advance(size_t done) {
    if (!terminal_)
        return;
    const Clock::time_point now = Clock::now();
    if (now < nextUpdate_)
        return;
    nextUpdate_ = now + kUpdateInterval;
    const std::string text =
        label_ + ": " + std::to_string(done) + " of " + std::to_string(total_) + " files";
    // A shorter line leaves no characters of the longer one before it behind.
    const std::string blanks(shownWidth_ > text.size() ? shownWidth_ - text.size() : 0, ' ');
    write("\r" + text + blanks);
    // Keeps the widest text so far, so that the destructor blanks all of it.
    shownWidth_ = std::max(shownWidth_, text.size());
}

void ProgressLine::write(const std::string& text) const {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(descriptor_, text.data() + written, text.size() - written);
        if (n <= 0)
            return;
        written += static_cast<size_t>(n);
    }
}
