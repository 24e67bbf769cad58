// SPDX-License-Identifier: MIT
// startup_runner.cpp: runs the game's and the floor's start-up programs in turn and prints their median wall time and peak memory.
//
//   orbenza_startup_runner RUNS GAME FLOOR
//
// Starts GAME and FLOOR alternately, RUNS times each after two unmeasured
// starts of each, in the working directory and environment it was given.
// Each start is timed from just before the spawn to the moment the program
// reports its first painted frame (bench/first_frame.h), and also to the
// reaping of the process, teardown included. Memory is the peak resident set
// the program reports at its first frame (VmHWM), and the ru_maxrss that
// wait4 reports for its whole life.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Run {
    double firstFrameMs = 0;
    double exitMs = 0;
    double firstFrameRssMiB = 0;
    double maxRssMiB = 0;
};

struct Program {
    std::string label;
    std::string path;
    std::vector<Run> runs;
};

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(2);
}

Run runOnce(const std::string& path)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        die("pipe: " + std::string(std::strerror(errno)));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> argv{const_cast<char*>(path.c_str()), nullptr};

    const long long start = monotonicNs();
    pid_t pid = 0;
    const int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (error != 0)
        die("cannot start " + path + ": " + std::strerror(error));
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        die("wait4: " + std::string(std::strerror(errno)));
    const long long end = monotonicNs();

    // One short line: it fits the pipe, so reading after the wait is safe.
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die(path + " failed (wait status " + std::to_string(status) + ")");
    long long frameNs = 0;
    long frameRssKiB = 0;
    if (std::sscanf(said.c_str(), "first-frame %lld %ld", &frameNs, &frameRssKiB) != 2)
        die(path + " did not report its first frame: " + said);

    Run run;
    run.firstFrameMs = static_cast<double>(frameNs - start) / 1e6;
    run.exitMs = static_cast<double>(end - start) / 1e6;
    run.firstFrameRssMiB = static_cast<double>(frameRssKiB) / 1024.0;
    run.maxRssMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

// A column of the runs, one of their fields.
using RunField = double Run::*;

std::vector<double> column(const Program& p, RunField field)
{
    std::vector<double> values;
    for (const Run& r : p.runs)
        values.push_back(r.*field);
    std::sort(values.begin(), values.end());
    return values;
}

double at(const std::vector<double>& sorted, double p)
{
    const auto i = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(i, sorted.size() - 1)];
}

double median(const std::vector<double>& sorted)
{
    const std::size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s RUNS GAME FLOOR\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    if (runs < 1)
        die("RUNS must be at least 1");
    std::vector<Program> programs{{"game", argv[2], {}}, {"floor", argv[3], {}}};

    // The first starts fill the page cache and the font cache.
    for (int warm = 0; warm < 2; ++warm)
        for (Program& p : programs)
            runOnce(p.path);
    // Alternating, so that a slow spell of the machine falls on both alike.
    for (int i = 0; i < runs; ++i)
        for (Program& p : programs)
            p.runs.push_back(runOnce(p.path));

    std::printf("%-6s %5s | %-26s | %9s | %-20s\n", "", "", "to first frame, ms", "to exit", "peak RSS, MiB");
    std::printf("%-6s %5s | %8s %8s %8s | %9s | %9s %10s\n", "", "runs", "median", "p10", "p90", "median", "at frame",
                "whole run");
    double frame[2]{}, exitTime[2]{}, frameRss[2]{}, maxRss[2]{};
    for (std::size_t k = 0; k < programs.size(); ++k) {
        const Program& p = programs[k];
        const std::vector<double> f = column(p, &Run::firstFrameMs);
        frame[k] = median(f);
        exitTime[k] = median(column(p, &Run::exitMs));
        frameRss[k] = median(column(p, &Run::firstFrameRssMiB));
        maxRss[k] = median(column(p, &Run::maxRssMiB));
        std::printf("%-6s %5zu | %8.1f %8.1f %8.1f | %9.1f | %9.2f %10.2f\n", p.label.c_str(), p.runs.size(), frame[k],
                    at(f, 0.1), at(f, 0.9), exitTime[k], frameRss[k], maxRss[k]);
    }
    std::printf("game / floor: first frame %.3f x (%+.1f ms), to exit %.3f x; "
                "memory at frame %+.2f MiB, whole run %+.2f MiB\n",
                frame[0] / frame[1], frame[0] - frame[1], exitTime[0] / exitTime[1], frameRss[0] - frameRss[1],
                maxRss[0] - maxRss[1]);
    return 0;
}
