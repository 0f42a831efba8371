// The progress line of a long folder import: on a terminal only, after its delay, erased at the
// end.

#include <chrono>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include "base/progressLine.h"

namespace {

// Whatever is waiting to be read on a descriptor that does not block.
std::string pending(int fd) {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

// The two ends of a pseudo-terminal: the line is written to the terminal, read at the other end.
class Terminal : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&reader, &terminal, nullptr, nullptr, nullptr), 0);
        fcntl(reader, F_SETFL, O_NONBLOCK);
    }
    void TearDown() override {
        close(reader);
        close(terminal);
    }
    int reader = -1;
    int terminal = -1;
};

TEST_F(Terminal, ShowsTheCountAfterTheDelayAndErasesItAtTheEnd) {
    {
        ProgressLine line(terminal, "Reading", 300, std::chrono::seconds(0));
        line.advance(120);
        usleep(20000);
        EXPECT_EQ(pending(reader), "\rReading: 120 of 300 files");
    }
    usleep(20000);
    EXPECT_EQ(pending(reader), "\r" + std::string(25, ' ') + "\r");
}

TEST_F(Terminal, ShowsNothingForQuickWork) {
    {
        ProgressLine line(terminal, "Reading", 300, std::chrono::hours(1));
        line.advance(300);
    }
    usleep(20000);
    EXPECT_EQ(pending(reader), "");
}

TEST(NoTerminal, ShowsNothing) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    {
        ProgressLine line(fds[1], "Reading", 3, std::chrono::seconds(0));
        line.advance(1);
    }
    EXPECT_EQ(pending(fds[0]), "");
    close(fds[0]);
    close(fds[1]);
}

} // namespace
