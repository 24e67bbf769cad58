// SPDX-License-Identifier: MIT
// record_score_bench.cpp: the score entry at a game's end with a large file: time and extra peak memory, on disk and on tmpfs.
//
//   orbenza_bench_record_score [TAIL_MIB [ROUNDS [FOLDER...]]]
//       (default 100 MiB, 5 rounds, folders: bench-scores/ under the current
//        folder, on whatever disk that is, and /dev/shm, a tmpfs on Linux)
//
// In each folder a "Results.obz" holds a full table followed by TAIL_MIB of
// someone else's bytes. Each round enters one game with RecordScore, exactly
// what the window does when the board fills, and reports the wall time of the
// call and how far the resident set rose above what it was before the call:
// the peak is reset through /proc/self/clear_refs before each round and read
// back as VmHWM afterwards. The folders are removed at the end.
#include "score_table.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A field of /proc/self/status in KiB, or -1.
long StatusKiB(const char* field)
{
    std::ifstream in("/proc/self/status");
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, key.size(), key) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

bool ResetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return static_cast<bool>(out);
}

bool MakeFile(const QString& path, long long tailBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    orbenza::ScoreTable table{};
    for (int n = 1; n <= orbenza::ScoreSlots; ++n) {
        table[static_cast<std::size_t>(n)].Points = 20000 - 1000 * n;
        orbenza::AssignName(table[static_cast<std::size_t>(n)], QStringLiteral("Player %1").arg(n));
        if (file.write(orbenza::EncodeRecord(table[static_cast<std::size_t>(n)])) != orbenza::RecordSize)
            return false;
    }
    QByteArray block(1 << 20, '\0');
    for (int k = 0; k < block.size(); ++k)
        block[k] = static_cast<char>((k * 131) & 0xFF);
    for (long long left = tailBytes; left > 0; left -= block.size()) {
        const qint64 n = std::min<long long>(left, block.size());
        if (file.write(block.constData(), n) != n)
            return false;
    }
    return file.flush();
}

struct Round {
    double ms;
    long extraKiB;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool Measure(const QString& folder, long long tailBytes, int rounds)
{
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        return false;
    }
    const QString path = QDir(folder).filePath(QStringLiteral("Results.obz"));
    if (!MakeFile(path, tailBytes)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::vector<double> times, extras;
    bool ok = true;
    for (int r = 0; r < rounds && ok; ++r) {
        orbenza::ScoreTable table{};
        const bool peakReset = ResetPeak();
        const long before = StatusKiB("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        try {
            orbenza::RecordScore(table, 1 + r, QStringLiteral("Bench"), path);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "round %d: %s\n", r, e.what());
            ok = false;
        }
        const auto end = std::chrono::steady_clock::now();
        const long peak = StatusKiB("VmHWM");
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        extras.push_back(peakReset && peak >= 0 && before >= 0 ? static_cast<double>(peak - before) : -1);
        std::printf("  round %d: %8.1f ms, peak +%.1f MiB\n", r + 1, times.back(), extras.back() / 1024.0);
    }
    std::printf("%s: %lld MiB tail, median of %d: %.1f ms, peak +%.1f MiB, file %lld bytes\n", qPrintable(folder),
                tailBytes >> 20, rounds, Median(times), Median(extras) / 1024.0,
                static_cast<long long>(QFile(path).size()));
    QDir(folder).removeRecursively();
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    const long long tailMiB = argc > 1 ? std::atoll(argv[1]) : 100;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    QStringList folders;
    for (int k = 3; k < argc; ++k)
        folders << QString::fromLocal8Bit(argv[k]);
    if (folders.isEmpty())
        folders << QDir::current().filePath(QStringLiteral("bench-scores"))
                << QStringLiteral("/dev/shm/orbenza-bench-scores");
    bool ok = true;
    for (const QString& folder : folders)
        ok = Measure(folder, tailMiB << 20, rounds) && ok;
    return ok ? 0 : 1;
}
