// A job run in a child process: what it leaves comes back, a child that dies or hangs is
// reported with the step and the code it was in, a library's standard error is silenced, and
// nothing of a child outlives its run.

#include "platform/childProcess.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include <gtest/gtest.h>

#include "process_leftovers.h"

using child_process::Code;
using child_process::Context;
using child_process::Ending;
using child_process::Outcome;
using child_process::Running;
using quorlyn_test::countDescriptors;
using quorlyn_test::countSharedMappings;
using quorlyn_test::hasChildLeft;

namespace {

// What the jobs below leave for the caller.
struct Result {
    int value = 0;
};

const char kWords[] = {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0};

struct JobCase {
    const char* name;
    std::function<void(Context&, Result*)> job;
    Ending ending;
    int step;
    Code code;
    std::string err; // what reaches standard error
    int value;       // of the result here
};

void PrintTo(const JobCase& c, std::ostream* os) {
    *os << c.name;
}

[[noreturn]] void abortIn(Context& context, int step, Code code) {
    context.enter(step);
    const Running running(context, code);
    std::abort();
}

[[noreturn]] void hangIn(Context& context, int step, Code code) {
    context.enter(step);
    const Running running(context, code);
    for (;;)
        pause();
}

const JobCase kJobs[] = {
    {"ResultComesBack",
     [](Context& context, Result* r) {
         context.enter(2);
         r->value = 7;
     },
     Ending::Finished, 2, Code::Library, "", 7},
    {"LibraryAbortsInAStep", [](Context& c, Result*) { abortIn(c, 1, Code::Library); },
     Ending::Died, 1, Code::Library, "", 0},
    {"OwnCodeAborts", [](Context& c, Result*) { abortIn(c, 3, Code::Own); }, Ending::Died, 3,
     Code::Own, "", 0},
    // The code that ran last is the one that was running when the child died.
    {"OwnCodeAbortsAfterTheLibraryReturned",
     [](Context& context, Result*) {
         const Running own(context, Code::Own);
         { const Running library(context, Code::Library); }
         std::abort();
     },
     Ending::Died, 0, Code::Own, "", 0},
    {"LibraryEndsTheProcessQuietly",
     [](Context& context, Result*) {
         const Running library(context, Code::Library);
         _exit(0);
     },
     Ending::Died, 0, Code::Library, "", 0},
    {"LibraryHangs", [](Context& c, Result*) { hangIn(c, 1, Code::Library); }, Ending::Died, 1,
     Code::Library, "", 0},
    {"OwnCodeHangs", [](Context& c, Result*) { hangIn(c, 0, Code::Own); }, Ending::Died, 0,
     Code::Own, "", 0},
    {"LibraryWritesToStandardErrorBeforeDying",
     [](Context& context, Result*) {
         const Running library(context, Code::Library);
         std::fputs("library: Assertion failed\n", stderr);
         std::abort();
     },
     Ending::Died, 0, Code::Library, "", 0},
    {"OwnCodeWritesToStandardError",
     [](Context& context, Result*) {
         const Running own(context, Code::Own);
         std::cerr << "own line" << std::endl;
     },
     Ending::Finished, 0, Code::Library, "own line\n", 0},
};

// Children that hang are given two seconds.
child_process::Options twoSeconds() {
    child_process::Options options;
    options.timeLimitSeconds = 2;
    return options;
}

class Job : public testing::TestWithParam<JobCase> {};

TEST_P(Job, EndsAsItsChildEnded) {
    const JobCase& c = GetParam();
    Result result;
    testing::internal::CaptureStderr();
    const Outcome outcome = child_process::run([&](Context& context) { c.job(context, &result); },
                                               &result, sizeof result, twoSeconds());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(outcome.ending, c.ending);
    EXPECT_EQ(outcome.step, c.step);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_FALSE(outcome.sharedMemory);
    EXPECT_FALSE(outcome.sharedMemoryLost);
    EXPECT_EQ(result.value, c.value);
}

INSTANTIATE_TEST_SUITE_P(Children, Job, testing::ValuesIn(kJobs),
                         [](const auto& info) { return std::string(info.param.name); });

void writeWords(Context& context) {
    char* memory = context.sharedMemory(sizeof kWords);
    if (memory != nullptr)
        std::memcpy(memory, kWords, sizeof kWords);
}

// The caller maps the very file that the child wrote: the memory comes back without a copy.
TEST(SharedMemory, ComesBackFromTheChildAsAMappingOfItsFile) {
    const int mappings = countSharedMappings();
    Outcome outcome = child_process::run(writeWords, nullptr, 0, twoSeconds());
    ASSERT_EQ(outcome.ending, Ending::Finished);
    ASSERT_TRUE(outcome.sharedMemory);
    EXPECT_EQ(outcome.sharedMemory.length(), sizeof kWords);
    EXPECT_EQ(std::memcmp(outcome.sharedMemory.data(), kWords, sizeof kWords), 0);
    EXPECT_EQ(countSharedMappings(), mappings + 1);
}

// A job that packed its result into fewer bytes than it asked for hands back only those.
TEST(SharedMemory, ShrunkByTheChildComesBackShrunk) {
    Outcome outcome = child_process::run(
        [](Context& context) {
            char* memory = context.sharedMemory(3 * sizeof kWords);
            if (memory == nullptr)
                return;
            std::memcpy(memory, kWords, sizeof kWords);
            context.shrinkSharedMemory(sizeof kWords);
        },
        nullptr, 0, twoSeconds());
    ASSERT_EQ(outcome.ending, Ending::Finished);
    ASSERT_TRUE(outcome.sharedMemory);
    EXPECT_EQ(outcome.sharedMemory.length(), sizeof kWords);
    EXPECT_EQ(std::memcmp(outcome.sharedMemory.data(), kWords, sizeof kWords), 0);
}

TEST(SharedMemory, IsOneRequestPerRun) {
    Outcome outcome = child_process::runHere([](Context& context) {
        EXPECT_NE(context.sharedMemory(8), nullptr);
        EXPECT_EQ(context.sharedMemory(8), nullptr);
    });
    EXPECT_EQ(outcome.sharedMemory.length(), 8u);
}

TEST(SharedMemory, OfAChildThatDiedIsNotMapped) {
    const Outcome outcome = child_process::run(
        [](Context& context) {
            writeWords(context);
            std::abort();
        },
        nullptr, 0, twoSeconds());
    EXPECT_EQ(outcome.ending, Ending::Died);
    EXPECT_FALSE(outcome.sharedMemory);
}

// In this process the job writes its result in place, its markers change nothing, and its
// memory is private.
TEST(RunHere, RunsTheJobInThisProcessWithPrivateMemory) {
    const int mappings = countSharedMappings();
    Result result;
    const pid_t self = getpid();
    testing::internal::CaptureStderr();
    Outcome outcome = child_process::runHere([&](Context& context) {
        context.enter(1);
        const Running library(context, Code::Library);
        std::fputs("still heard\n", stderr);
        result.value = getpid() == self ? 1 : 2;
        writeWords(context);
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "still heard\n");
    EXPECT_EQ(outcome.ending, Ending::Finished);
    EXPECT_EQ(result.value, 1);
    ASSERT_TRUE(outcome.sharedMemory);
    EXPECT_EQ(std::memcmp(outcome.sharedMemory.data(), kWords, sizeof kWords), 0);
    EXPECT_EQ(countSharedMappings(), mappings);
}

// Text that waits in a stream buffer at the fork is written once, by this process.
TEST(Console, WrittenBeforeTheRunIsNotRepeatedByTheChild) {
    testing::internal::CaptureStdout();
    std::cout << "before ";
    std::printf("and in C ");
    child_process::run([](Context&) { std::cout << "in the child "; }, nullptr, 0, twoSeconds());
    std::cout << "after";
    std::cout.flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "before and in C in the child after");
}

// The pipe on which a program that the child started tells its process id.
int startedPrograms[2] = {-1, -1};

// As a library runs an external decoder: a program that never ends, waited for.
[[noreturn]] void hangInAProgram(Context& context) {
    const Running library(context, Code::Library);
    const pid_t program = fork();
    if (program == 0) {
        const pid_t self = getpid();
        if (write(startedPrograms[1], &self, sizeof self) == sizeof self)
            execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status;
    waitpid(program, &status, 0);
    _exit(0);
}

char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name = line.rfind(')');
    return name == std::string::npos || name + 2 >= line.size() ? 'X' : line[name + 2];
}

TEST(HungChild, GoesWithTheProgramsItStarted) {
    ASSERT_EQ(pipe(startedPrograms), 0);
    const Outcome outcome = child_process::run(hangInAProgram, nullptr, 0, twoSeconds());
    EXPECT_EQ(outcome.ending, Ending::Died);
    EXPECT_TRUE(WIFSIGNALED(outcome.waitStatus));
    pid_t program = 0;
    close(startedPrograms[1]);
    ASSERT_EQ(read(startedPrograms[0], &program, sizeof program), sizeof program);
    close(startedPrograms[0]);
    // Killed, and at most waiting for its new parent to collect it.
    for (int i = 0; i < 100 && processState(program) != 'Z' && processState(program) != 'X'; ++i)
        usleep(10000);
    EXPECT_TRUE(processState(program) == 'Z' || processState(program) == 'X')
        << processState(program);
}

TEST(Children, LeaveNoDescriptorMappingOrZombieBehind) {
    const int descriptors = countDescriptors();
    const int mappings = countSharedMappings();
    for (int i = 0; i < 3; ++i) {
        const Outcome finished = child_process::run(writeWords, nullptr, 0, twoSeconds());
        EXPECT_EQ(finished.ending, Ending::Finished);
        const Outcome died =
            child_process::run([](Context&) { std::abort(); }, nullptr, 0, twoSeconds());
        EXPECT_EQ(died.ending, Ending::Died);
    }
    EXPECT_EQ(countDescriptors(), descriptors);
    EXPECT_EQ(countSharedMappings(), mappings);
    EXPECT_FALSE(hasChildLeft());
}

// The caller works on while a started child runs: two children at once, each handing back its
// result and memory at its finish, whichever order they end in.
TEST(Started, RunBesideTheCallerAndFinishWithTheirResults) {
    const int descriptors = countDescriptors();
    Result slow;
    Result quick;
    child_process::Started slowChild = child_process::start(
        [&slow](Context& context) {
            usleep(200000);
            slow.value = 7;
            writeWords(context);
        },
        &slow, sizeof slow, twoSeconds());
    child_process::Started quickChild = child_process::start(
        [&quick](Context&) { quick.value = 3; }, &quick, sizeof quick, twoSeconds());
    EXPECT_EQ(slow.value, 0) << "a result only comes back at the finish";

    const Outcome quickOutcome = child_process::finish(std::move(quickChild));
    EXPECT_EQ(quickOutcome.ending, Ending::Finished);
    EXPECT_EQ(quick.value, 3);
    EXPECT_EQ(slow.value, 0);
    const Outcome slowOutcome = child_process::finish(std::move(slowChild));
    EXPECT_EQ(slowOutcome.ending, Ending::Finished);
    EXPECT_EQ(slow.value, 7);
    ASSERT_TRUE(slowOutcome.sharedMemory);
    EXPECT_EQ(std::memcmp(slowOutcome.sharedMemory.data(), kWords, sizeof kWords), 0);
    EXPECT_EQ(countDescriptors(), descriptors);
    EXPECT_FALSE(hasChildLeft());
}

// A caller that no longer needs the child lets it go: it is killed, and nothing of it stays.
TEST(Started, ThatIsNeverFinishedIsKilled) {
    const int descriptors = countDescriptors();
    const int mappings = countSharedMappings();
    {
        const child_process::Started forgotten = child_process::start(
            [](Context&) { sleep(600); }, nullptr, 0, child_process::Options());
    }
    EXPECT_EQ(countDescriptors(), descriptors);
    EXPECT_EQ(countSharedMappings(), mappings);
    EXPECT_FALSE(hasChildLeft());
}

// A finish on a child that never started, or was moved from, reports it as not started.
TEST(Started, WithoutAChildFinishesAsNotStarted) {
    EXPECT_EQ(child_process::finish(child_process::Started()).ending, Ending::NotStarted);
}

} // namespace
