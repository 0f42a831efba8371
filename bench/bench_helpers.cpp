/*
 * Runs benchmark steps in forked children and collects their time and peak memory, and sets up a
 * hidden GL window for timing texture uploads. measureInRounds calls measuredInChild for each
 * method, which forks through reportFromChild; the child fills a Measurement and sends it back
 * over a pipe as raw bytes. Because a step runs in the child, changes it makes to ordinary memory
 * never reach the parent; only the report does. uploadMilliseconds needs a current GL context, so
 * openHiddenGlWindow must have succeeded first.
 */
#include "bench_helpers.h"

// GLEW's header must come before any other GL header.
#include <GL/glew.h>

#include <GL/freeglut.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorlyn_bench {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long statusKiB(const std::string& field, pid_t pid) {
    std::ifstream status(pid == 0 ? std::string("/proc/self/status")
                                  : "/proc/" + std::to_string(pid) + "/status");
    // The colon makes the whole field name match, not just a prefix of a longer one; strtol then
    // skips the padding and stops at the unit.
    const std::string label = field + ":";
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, label.size(), label) == 0) {
            return std::strtol(line.c_str() + label.size(), nullptr, 10);
        }
    }
    return -1;
}

void resetResidentPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

bool reportFromChild(const std::function<void(void* report)>& fill, void* report, size_t bytes) {
    int channel[2];
    if (pipe(channel) != 0) {
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        std::vector<unsigned char> filled(bytes);
        fill(filled.data());
        const bool sent = write(channel[1], filled.data(), bytes) == ssize_t(bytes);
        // _exit skips the exit handlers and the stdio flush, so text the parent had buffered
        // before the fork is not written a second time.
        _exit(sent ? 0 : 1);
    }
    // The parent must drop its own write end, or the read below would never see end of file when
    // the child dies without reporting.
    close(channel[1]);
    const bool received = pid > 0 && read(channel[0], report, bytes) == ssize_t(bytes);
    close(channel[0]);
    if (pid > 0) {
        waitpid(pid, nullptr, 0);
    }
    return received;
}

void quietly(const std::function<void()>& step) {
    // Text buffered earlier must go out before the descriptor is swapped, and the step's own text
    // before it is swapped back.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    step();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(null);
    close(saved);
}

namespace {

double peakResidentBytes(const double* unmappedBytes) {
    const long peak = statusKiB("VmHWM");
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    const double unmapped = unmappedBytes != nullptr ? *unmappedBytes : 0;
    // With an own peak of 100 MiB, a largest child of 80 MiB and 30 MiB unmapped, the result is
    // 110 MiB.
    return std::max(1024.0 * peak, 1024.0 * children.ru_maxrss + unmapped);
}

} // namespace

Measurement measuredInChild(const std::function<bool()>& step, const double* unmappedBytes) {
    return inChildProcess<Measurement>([&step, unmappedBytes] {
               const auto start = Clock::now();
               const bool ok = step();
               return Measurement{millisecondsSince(start), peakResidentBytes(unmappedBytes), ok};
           })
        .value_or(Measurement{});
}

bool measureInRounds(const std::vector<Method*>& methods, int repetitions,
                     const double* unmappedBytes) {
    for (int i = 0; i < repetitions; ++i) {
        for (Method* method : methods) {
            const Measurement m = measuredInChild(method->step, unmappedBytes);
            if (!m.ok) {
                std::cerr << method->name << " failed" << std::endl;
                return false;
            }
            method->milliseconds.push_back(m.milliseconds);
            method->peakBytes = std::max(method->peakBytes, m.peakBytes);
        }
    }
    return true;
}

void printRow(const Method& m, double volumeBytes) {
    const double kMiB = 1024.0 * 1024.0;
    std::printf("%-40s %12.1f %12.1f %14.2f\n", m.name, m.medianMilliseconds(), m.peakBytes / kMiB,
                m.peakBytes / volumeBytes);
}

namespace {

void drawNothing() {}

} // namespace

bool openHiddenGlWindow(const char* title, int width, int height) {
    if (std::getenv("DISPLAY") == nullptr) {
        return false;
    }
    static char programName[] = "quorlyn_bench";
    static char* argv[] = {programName, nullptr};
    int argc = 1;
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(width, height);
    glutCreateWindow(title);
    glutDisplayFunc(drawNothing);
    glutHideWindow();
    glutMainLoopEvent();
    // GLEW_VERSION_3_0 is only meaningful after glewInit, which itself needs the context created
    // above.
    return glewInit() == GLEW_OK && GLEW_VERSION_3_0;
}

double uploadMilliseconds(int width, int height, int depth, const void* samples) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_3D, texture);
    // Rows are tightly packed; under the default alignment of 4, a row of three samples (6 bytes)
    // would be read as 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const double ms = millisecondsOf([&] {
        glTexImage3D(GL_TEXTURE_3D, 0, GL_LUMINANCE, width, height, depth, 0, GL_LUMINANCE,
                     GL_UNSIGNED_SHORT, samples);
        glFinish();
    });
    glDeleteTextures(1, &texture);
    // Waits for the deletion, so that its cost does not fall into the next timing.
    glFinish();
    return ms;
}

} // namespace quorlyn_bench
