// Samples handed from a child process to its parent through a pipe: all of them, or none when
// the child sends none or stops short.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/guardedMapping.h"
#include "platform/samplePipe.h"

namespace {

// More than the pipe holds, so that the child waits for the parent while it sends.
const size_t kBytes = size_t(3) << 20;

std::vector<char> pattern() {
    std::vector<char> bytes(kBytes);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = char(i * 7 + i / 4096);
    }
    return bytes;
}

void sendsAll(SamplePipe& pipe) {
    const std::vector<char> bytes = pattern();
    pipe.send(bytes.data(), bytes.size());
}

void sendsNothing(SamplePipe&) {}

// The length promises twice the bytes that lie before the guard page: the write stops there
// with an error, as a child that dies while it sends.
void stopsShort(SamplePipe& pipe) {
    GuardedMapping half = GuardedMapping::privateMemory(kBytes / 2);
    std::memset(half.data(), 1, kBytes / 2);
    pipe.send(half.data(), kBytes);
}

GuardedMapping handedOver(void (*child)(SamplePipe&), size_t expectedBytes = 0) {
    SamplePipe pipe;
    EXPECT_TRUE(pipe.ready());
    const pid_t pid = fork();
    if (pid == 0) {
        child(pipe);
        _exit(0);
    }
    pipe.startReceiving(expectedBytes);
    int status = 0;
    waitpid(pid, &status, 0);
    return pipe.received();
}

// The memory made ready beforehand takes the samples when they fit in it, and fresh memory
// does when they do not; either way the samples keep the length the child sent.
class SamplePipeWhole : public testing::TestWithParam<size_t> {};

TEST_P(SamplePipeWhole, HandsOverEveryByteTheChildSends) {
    const GuardedMapping received = handedOver(sendsAll, GetParam());
    ASSERT_TRUE(received);
    ASSERT_EQ(received.length(), kBytes);
    const std::vector<char> sent = pattern();
    EXPECT_EQ(std::memcmp(received.data(), sent.data(), kBytes), 0);
}

INSTANTIATE_TEST_SUITE_P(ExpectedBytes, SamplePipeWhole,
                         testing::Values(size_t(0), kBytes - 4096, kBytes, kBytes + 8192));

struct ShortCase {
    const char* name;
    void (*child)(SamplePipe&);
};

void PrintTo(const ShortCase& c, std::ostream* os) {
    *os << c.name;
}

class SamplePipeShort : public testing::TestWithParam<ShortCase> {};

TEST_P(SamplePipeShort, HandsOverNothing) {
    EXPECT_FALSE(handedOver(GetParam().child));
}

INSTANTIATE_TEST_SUITE_P(Children, SamplePipeShort,
                         testing::Values(ShortCase{"sends_nothing", sendsNothing},
                                         ShortCase{"stops_short", stopsShort}),
                         [](const testing::TestParamInfo<ShortCase>& info) {
                             return std::string(info.param.name);
                         });

std::ptrdiff_t threadsOfThisProcess() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator());
}

// The parent forks other children while it receives, as the reference's import does.  A
// receiving thread that ended meanwhile would do so among those forks, and a child forked while
// the ending thread held a lock of the allocator would inherit it held and hang: the thread
// lasts until the samples are taken, however long the child has been gone.
TEST(SamplePipeWhileForking, ReceivingThreadLastsUntilTheSamplesAreTaken) {
    const std::ptrdiff_t threadsBefore = threadsOfThisProcess();
    SamplePipe pipe;
    const pid_t pid = fork();
    if (pid == 0) {
        const char byte = 1;
        pipe.send(&byte, 1);
        _exit(0);
    }
    pipe.startReceiving(0);
    waitpid(pid, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    EXPECT_EQ(threadsOfThisProcess(), threadsBefore + 1);
    EXPECT_TRUE(pipe.received());
    EXPECT_EQ(threadsOfThisProcess(), threadsBefore);
}

} // namespace
