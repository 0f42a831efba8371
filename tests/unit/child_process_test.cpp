// A job run in a child process: what it leaves comes back, a child that dies or hangs is
// reported with the step and the code it was in, a library's standard error is silenced, and
// nothing of a child outlives its run.

#include "platform/childProcess.h"
#include "platform/fileDescriptor.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <tuple>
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

// A job's result, handed back as its bytes once the job has returned.
std::function<void(Context&)> handingBack(std::function<void(Context&, Result*)> job,
                                          Result* result) {
    return [job, result](Context& context) {
        job(context, result);
        context.handBack({{reinterpret_cast<const char*>(result), sizeof *result}});
    };
}

void takeResult(const Outcome& outcome, Result* result) {
    if (outcome.handedBack.length() == sizeof *result)
        std::memcpy(result, outcome.handedBack.data(), sizeof *result);
}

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
    const Outcome outcome = child_process::run(handingBack(c.job, &result), twoSeconds());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(outcome.ending, c.ending);
    EXPECT_EQ(outcome.step, c.step);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(bool(outcome.handedBack), c.ending == Ending::Finished);
    EXPECT_FALSE(outcome.handedBackLost);
    Result here;
    takeResult(outcome, &here);
    EXPECT_EQ(here.value, c.value);
}

INSTANTIATE_TEST_SUITE_P(Children, Job, testing::ValuesIn(kJobs),
                         [](const auto& info) { return std::string(info.param.name); });

void writeWords(Context& context) {
    char* memory = context.handBack(sizeof kWords);
    if (memory != nullptr)
        std::memcpy(memory, kWords, sizeof kWords);
}

child_process::Options twoSecondsWith(child_process::Transport transport) {
    child_process::Options options = twoSeconds();
    options.transport = transport;
    return options;
}

// The ways a job hands back the same bytes: written in place, written in place into more memory
// than they take, or as pieces that it holds.
struct HandBackCase {
    const char* name;
    void (*job)(Context&);
};

void PrintTo(const HandBackCase& c, std::ostream* os) {
    *os << c.name;
}

const HandBackCase kHandBacks[] = {
    {"InPlace", writeWords},
    {"InPlaceShrunk",
     [](Context& context) {
         char* memory = context.handBack(3 * sizeof kWords);
         if (memory == nullptr)
             return;
         std::memcpy(memory, kWords, sizeof kWords);
         context.shrinkHandBack(sizeof kWords);
     }},
    {"InPieces",
     [](Context& context) {
         EXPECT_TRUE(context.handBack({{kWords, 5}, {kWords + 5, 0}, {kWords + 5, 7}}));
     }},
};

class HandBack : public testing::TestWithParam<std::tuple<HandBackCase, child_process::Transport>> {
};

TEST_P(HandBack, ComesBackWhole) {
    const Outcome outcome =
        child_process::run(std::get<0>(GetParam()).job, twoSecondsWith(std::get<1>(GetParam())));
    ASSERT_EQ(outcome.ending, Ending::Finished);
    ASSERT_TRUE(outcome.handedBack);
    EXPECT_FALSE(outcome.handedBackLost);
    EXPECT_EQ(outcome.handedBack.length(), sizeof kWords);
    EXPECT_EQ(std::memcmp(outcome.handedBack.data(), kWords, sizeof kWords), 0);
}

INSTANTIATE_TEST_SUITE_P(Jobs, HandBack,
                         testing::Combine(testing::ValuesIn(kHandBacks),
                                          testing::Values(child_process::Transport::Shared,
                                                          child_process::Transport::Streamed)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == child_process::Transport::Shared
                                         ? "Shared"
                                         : "Streamed");
                         });

// The caller maps the very file that the child wrote: the bytes come back without a copy.
TEST(SharedHandBack, ComesBackFromTheChildAsAMappingOfItsFile) {
    const int mappings = countSharedMappings();
    Outcome outcome = child_process::run(writeWords, twoSeconds());
    ASSERT_EQ(outcome.ending, Ending::Finished);
    ASSERT_TRUE(outcome.handedBack);
    EXPECT_EQ(countSharedMappings(), mappings + 1);
}

// Streamed bytes come into private memory that the caller made ready beforehand, or into
// fresh memory when they do not fit in it.
TEST(StreamedHandBack, ComesBackIntoPrivateMemory) {
    for (const size_t expected : {size_t(0), sizeof kWords, size_t(1)}) {
        const int mappings = countSharedMappings();
        child_process::Options options = twoSecondsWith(child_process::Transport::Streamed);
        options.expectedBytes = expected;
        Outcome outcome = child_process::run(writeWords, options);
        ASSERT_TRUE(outcome.handedBack) << expected;
        EXPECT_EQ(std::memcmp(outcome.handedBack.data(), kWords, sizeof kWords), 0);
        EXPECT_EQ(countSharedMappings(), mappings);
    }
}

TEST(HandBack, IsOnePerRun) {
    Outcome outcome = child_process::runHere([](Context& context) {
        EXPECT_NE(context.handBack(8), nullptr);
        EXPECT_EQ(context.handBack(8), nullptr);
        EXPECT_FALSE(context.handBack({{kWords, 2}}));
    });
    EXPECT_EQ(outcome.handedBack.length(), 8u);
}

class HandBackOfAChildThatDied : public testing::TestWithParam<child_process::Transport> {};

TEST_P(HandBackOfAChildThatDied, DoesNotComeBack) {
    const Outcome outcome = child_process::run(
        [](Context& context) {
            writeWords(context);
            std::abort();
        },
        twoSecondsWith(GetParam()));
    EXPECT_EQ(outcome.ending, Ending::Died);
    EXPECT_FALSE(outcome.handedBack);
}

INSTANTIATE_TEST_SUITE_P(Transports, HandBackOfAChildThatDied,
                         testing::Values(child_process::Transport::Shared,
                                         child_process::Transport::Streamed));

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
    ASSERT_TRUE(outcome.handedBack);
    EXPECT_EQ(std::memcmp(outcome.handedBack.data(), kWords, sizeof kWords), 0);
    EXPECT_EQ(countSharedMappings(), mappings);
}

// Text that waits in a stream buffer at the fork is written once, by this process.
TEST(Console, WrittenBeforeTheRunIsNotRepeatedByTheChild) {
    testing::internal::CaptureStdout();
    std::cout << "before ";
    std::printf("and in C ");
    child_process::run([](Context&) { std::cout << "in the child "; }, twoSeconds());
    std::cout << "after";
    std::cout.flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "before and in C in the child after");
}

// The write end of the pipe on which a program that the child started tells its process id.
int startedProgramsWriteEnd = -1;

// As a library runs an external decoder: a program that never ends, waited for.
[[noreturn]] void hangInAProgram(Context& context) {
    const Running library(context, Code::Library);
    const pid_t program = fork();
    if (program == 0) {
        const pid_t self = getpid();
        if (write(startedProgramsWriteEnd, &self, sizeof self) == sizeof self)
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
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);
    startedProgramsWriteEnd = writeEnd.get();
    const Outcome outcome = child_process::run(hangInAProgram, twoSeconds());
    EXPECT_EQ(outcome.ending, Ending::Died);
    EXPECT_TRUE(WIFSIGNALED(outcome.waitStatus));
    pid_t program = 0;
    writeEnd.reset();
    ASSERT_EQ(read(readEnd.get(), &program, sizeof program), sizeof program);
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
        for (const child_process::Transport transport :
             {child_process::Transport::Shared, child_process::Transport::Streamed}) {
            const Outcome finished = child_process::run(writeWords, twoSecondsWith(transport));
            EXPECT_EQ(finished.ending, Ending::Finished);
        }
        const Outcome died = child_process::run([](Context&) { std::abort(); }, twoSeconds());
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
    child_process::Started slowChild =
        child_process::start(handingBack(
                                 [](Context&, Result* result) {
                                     usleep(200000);
                                     result->value = 7;
                                 },
                                 &slow),
                             twoSecondsWith(child_process::Transport::Streamed));
    child_process::Started quickChild = child_process::start(
        handingBack([](Context&, Result* result) { result->value = 3; }, &quick), twoSeconds());
    EXPECT_EQ(slow.value, 0) << "the job's result stays in the child";

    const Outcome quickOutcome = child_process::finish(std::move(quickChild));
    EXPECT_EQ(quickOutcome.ending, Ending::Finished);
    takeResult(quickOutcome, &quick);
    EXPECT_EQ(quick.value, 3);
    const Outcome slowOutcome = child_process::finish(std::move(slowChild));
    EXPECT_EQ(slowOutcome.ending, Ending::Finished);
    takeResult(slowOutcome, &slow);
    EXPECT_EQ(slow.value, 7);
    EXPECT_EQ(countDescriptors(), descriptors);
    EXPECT_FALSE(hasChildLeft());
}

// A caller that no longer needs the child lets it go: it is killed, and nothing of it stays.
TEST(Started, ThatIsNeverFinishedIsKilled) {
    const int descriptors = countDescriptors();
    const int mappings = countSharedMappings();
    {
        const child_process::Started forgotten =
            child_process::start([](Context&) { sleep(600); }, child_process::Options());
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
