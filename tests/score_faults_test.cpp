// SPDX-License-Identifier: MIT
// score_faults_test.cpp: the score file under injected faults: a folder, a FIFO, a device, links, read-only file or folder, a full disk, little memory, a second holder, and kills mid-save.
//
// Each fault is set up around a real file in a fresh folder; the operations
// run in a forked child, so that privileges, resource limits and mounts stay
// there, and report back through a pipe. Root ignores permission bits, so the
// read-only cases drop the child to the unprivileged user 65534.
#include "score_table.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orbenza;

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

// A record built by hand: points little-endian, an ASCII name blank-filled.
QByteArray Rec(std::int32_t points, const std::string& name)
{
    QByteArray r(RecordSize, ' ');
    const auto u = static_cast<std::uint32_t>(points);
    for (int k = 0; k < 4; ++k)
        r[k] = static_cast<char>((u >> (8 * k)) & 0xFFu);
    std::memcpy(r.data() + 4, name.data(), std::min<std::size_t>(name.size(), 20));
    return r;
}

// Fifteen records of distinct falling points, then bytes that belong to
// someone else: two further records and an odd remainder.
QByteArray OldTable()
{
    QByteArray t;
    for (int n = 1; n <= 15; ++n)
        t += Rec(16000 - 1000 * n, "Old " + std::to_string(n));
    return t;
}
const QByteArray OldTail = Rec(7, "Not ours 16") + Rec(6, "Not ours 17") + QByteArray("\x00\xff tail", 7);
const QByteArray OldFile = OldTable() + OldTail;

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// A fresh folder under /tmp that user 65534 can reach; removed with all it
// holds, read-only parts included.
class Folder {
public:
    Folder()
    {
        char name[] = "/tmp/orbenza-faults-XXXXXX";
        if (mkdtemp(name))
            Path = QString::fromLocal8Bit(name);
        if (!Path.isEmpty())
            chmod(name, 0755);
    }
    // Gives the owner every right on dir and on each folder below it, each before it is read.
    static void OpenUp(const std::filesystem::path& dir)
    {
        namespace fs = std::filesystem;
        std::error_code error;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, error);
        for (fs::directory_iterator it(dir, error); !error && it != fs::directory_iterator(); it.increment(error)) {
            std::error_code ignored;
            if (!it->is_symlink(ignored) && it->is_directory(ignored))
                OpenUp(it->path());
        }
    }
    ~Folder()
    {
        if (Path.isEmpty())
            return;
        // Permission bits do not stop root, but may stop anyone else.
        OpenUp(std::filesystem::path(Path.toStdString()));
        QDir(Path).removeRecursively();
    }
    QString File(const QString& name = QStringLiteral("Results.obz")) const { return QDir(Path).filePath(name); }
    QString Path;
};

void GiveToNobody(const QString& path)
{
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path.toLocal8Bit().constData(), Nobody, NoGroup), 0) << std::strerror(errno);
    }
}

// The child's lines, fields split at '\x1f'.
struct ChildRun {
    int status = 0;
    std::vector<std::vector<std::string>> lines;

    bool Exited() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
    const std::vector<std::string>* Find(const std::string& first) const
    {
        for (const auto& l : lines)
            if (!l.empty() && l[0] == first)
                return &l;
        return nullptr;
    }
};

class Report {
public:
    explicit Report(int fd) : Fd(fd) {}
    void Line(const std::vector<std::string>& fields) const
    {
        std::string s;
        for (std::size_t k = 0; k < fields.size(); ++k) {
            if (k)
                s += '\x1f';
            for (char c : fields[k])
                s += c == '\n' || c == '\x1f' ? ' ' : c;
        }
        s += '\n';
        const char* p = s.data();
        std::size_t left = s.size();
        while (left > 0) {
            const ssize_t n = write(Fd, p, left);
            if (n <= 0)
                return;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }

private:
    int Fd;
};

// Runs `body` in a forked child and collects what it reports. The child
// dies with the test and ends with _exit, so no test machinery runs twice.
ChildRun InChild(const std::function<void(const Report&)>& body)
{
    ChildRun run;
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return run;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return run;
    }
    if (pid == 0) {
        close(fds[0]);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        body(Report(fds[1]));
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    waitpid(pid, &run.status, 0);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::string field;
        std::istringstream fl(line);
        while (std::getline(fl, field, '\x1f'))
            fields.push_back(field);
        run.lines.push_back(fields);
    }
    return run;
}

// In the child: become user 65534, and make sure permission bits now bind
// by trying to write a file that is read-only. Reports "drop" with the
// outcome: "ok", "unenforced" or "failed <reason>".
bool DropToNobody(const Report& report, const QString& probeFolder)
{
    if (geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(NoGroup, NoGroup, NoGroup) != 0
            || setresuid(Nobody, Nobody, Nobody) != 0) {
            report.Line({"drop", "failed", std::strerror(errno)});
            return false;
        }
    }
    const std::string probe = QDir(probeFolder).filePath(QStringLiteral(".probe")).toStdString();
    const int made = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
    const int madeErrno = errno;
    if (made >= 0)
        close(made);
    const int again = open(probe.c_str(), O_WRONLY);
    const bool enforced = made >= 0 && again < 0 && errno == EACCES;
    if (again >= 0)
        close(again);
    unlink(probe.c_str());
    if (!enforced) {
        report.Line({"drop", made < 0 ? "failed" : "unenforced", made < 0 ? std::strerror(madeErrno) : ""});
        return false;
    }
    report.Line({"drop", "ok"});
    return true;
}

// A table unlike the file, so a save that went through would show.
ScoreTable OtherTable()
{
    ScoreTable t;
    for (std::size_t n = 1; n <= 16; ++n) {
        t[n].Points = static_cast<std::int32_t>(100 * n);
        AssignName(t[n], QStringLiteral("Other %1").arg(n));
    }
    return t;
}

const char* StepName(ScoreStep step)
{
    switch (step) {
    case ScoreStep::Read:
        return "read";
    case ScoreStep::Create:
        return "create";
    case ScoreStep::Write:
        return "write";
    }
    return "?";
}

// In the child: the three operations on `path`, one line each:
// op, "ok" | "error" | "other", FileName, Reason, what(), whether the table
// was left as it was ("kept") or now holds the file's records ("loaded"),
// and the step that failed ("-" for none).
void RunOperations(const Report& report, const QString& path)
{
    const auto run = [&](const char* op, const std::function<void(ScoreTable&)>& call) {
        ScoreTable t = OtherTable();
        const ScoreTable before = t;
        try {
            call(t);
        } catch (const ScoreFileError& e) {
            report.Line({op, "error", e.FileName.toStdString(), e.Reason.toStdString(), e.what(),
                         t == before ? "kept" : "changed", StepName(e.Step)});
            return;
        } catch (const std::exception& e) {
            report.Line({op, "other", "", "", e.what(), "unknown", "-"});
            return;
        }
        bool loaded = true;
        for (int n = 1; n <= 15; ++n)
            loaded =
                loaded && EncodeRecord(t[static_cast<std::size_t>(n)]) == OldFile.mid((n - 1) * RecordSize, RecordSize);
        report.Line({op, "ok", "", "", "", t == before ? "kept" : loaded ? "loaded" : "changed", "-"});
    };
    run("load", [&](ScoreTable& t) { LoadScores(t, path); });
    run("save", [&](ScoreTable& t) { SaveScores(t, path); });
    run("record", [&](ScoreTable& t) { RecordScore(t, 20000, QStringLiteral("New"), path); });
}

// What the child's RunOperations must have reported: a load that succeeds
// (when the file is readable) with the file's records, and otherwise for
// each operation a ScoreFileError naming the file, giving the system's
// reason, and leaving the table as it was. A failed load must name the step
// `loadStep` when one is given.
void ExpectOperations(const ChildRun& run, const QString& path, bool loads, const char* reason,
                      const char* loadStep = nullptr)
{
    for (const char* op : {"load", "save", "record"}) {
        SCOPED_TRACE(op);
        const auto* line = run.Find(op);
        ASSERT_NE(line, nullptr) << "the child did not report";
        ASSERT_EQ(line->size(), 7u);
        const std::vector<std::string>& l = *line;
        if (std::string(op) == "load" && loads) {
            EXPECT_EQ(l[1], "ok") << l[4];
            EXPECT_EQ(l[5], "loaded");
            continue;
        }
        if (l[1] != "error") {
            ADD_FAILURE() << "no ScoreFileError: " << l[1] << " " << l[4];
            continue;
        }
        EXPECT_EQ(l[2], path.toStdString());
        EXPECT_NE(l[3].find(reason), std::string::npos) << "reason: " << l[3];
        EXPECT_EQ(l[3].find("Unknown error"), std::string::npos) << "reason: " << l[3];
        EXPECT_NE(l[4].find(path.toStdString() + ": "), std::string::npos) << l[4];
        EXPECT_EQ(l[5], "kept");
        if (std::string(op) == "load" && loadStep) {
            EXPECT_EQ(l[6], loadStep);
        }
    }
}

// What each operation must do under one fault.
struct Fault {
    const char* name;
    enum Setup { FolderOfThatName, ReadOnlyFile, ReadOnlyFolder, ReadOnlyFolderNoFile, FileTooLarge } setup;
    bool asNobody;
    bool loads;                     // an existing, readable file still loads
    const char* reason;             // the system's words the message must hold
    const char* loadStep = nullptr; // what a failed load was doing
};

void PrintTo(const Fault& f, std::ostream* os)
{
    *os << f.name;
}

class ScoreFault : public ::testing::TestWithParam<Fault> {};

// The file cannot be written (or is no file at all): every operation that
// must write throws ScoreFileError naming the file with the system's reason,
// a failed entry leaves the table as it was, and afterwards the folder holds
// exactly what it held, byte for byte, with no temporary file left behind.
TEST_P(ScoreFault, FailsClearlyAndKeepsTheFile)
{
    const Fault& fault = GetParam();
    Folder folder;
    ASSERT_FALSE(folder.Path.isEmpty()) << "mkdtemp: " << std::strerror(errno);
    ASSERT_NO_FATAL_FAILURE(GiveToNobody(folder.Path));

    QString dir = folder.Path;
    if (fault.setup == Fault::ReadOnlyFolder || fault.setup == Fault::ReadOnlyFolderNoFile) {
        dir = folder.File(QStringLiteral("locked"));
        ASSERT_TRUE(QDir().mkdir(dir));
        ASSERT_NO_FATAL_FAILURE(GiveToNobody(dir));
    }
    const QString path = QDir(dir).filePath(QStringLiteral("Results.obz"));
    const QString inside = QDir(path).filePath(QStringLiteral("keep"));
    switch (fault.setup) {
    case Fault::FolderOfThatName:
        ASSERT_TRUE(QDir().mkdir(path));
        ASSERT_NO_FATAL_FAILURE(WriteFile(inside, OldFile));
        break;
    case Fault::ReadOnlyFolderNoFile:
        break;
    default:
        ASSERT_NO_FATAL_FAILURE(WriteFile(path, OldFile));
        ASSERT_NO_FATAL_FAILURE(GiveToNobody(path));
        break;
    }
    if (fault.setup == Fault::ReadOnlyFile) {
        ASSERT_EQ(chmod(path.toLocal8Bit().constData(), 0444), 0);
    }
    if (fault.setup == Fault::ReadOnlyFolder || fault.setup == Fault::ReadOnlyFolderNoFile) {
        ASSERT_EQ(chmod(dir.toLocal8Bit().constData(), 0555), 0);
    }
    const QStringList entriesBefore = Entries(dir);

    const ChildRun run = InChild([&](const Report& report) {
        if (fault.asNobody && !DropToNobody(report, folder.Path))
            return;
        if (fault.setup == Fault::FileTooLarge) {
            // A disk that takes no more than 100 bytes of any file: writes
            // beyond fail with EFBIG instead of raising SIGXFSZ.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{100, 100};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                report.Line({"drop", "failed", std::strerror(errno)});
                return;
            }
        }
        RunOperations(report, path);
    });
    ASSERT_TRUE(run.Exited()) << "child status " << run.status;
    if (fault.asNobody) {
        const auto* drop = run.Find("drop");
        ASSERT_NE(drop, nullptr);
        const std::string outcome = drop->size() > 1 ? (*drop)[1] : "";
        const std::string why = drop->size() > 2 ? (*drop)[2] : "";
        if (outcome == "unenforced" && geteuid() != 0)
            GTEST_SKIP() << "permission bits do not bind this user, and only root can drop to user 65534";
        // As root the drop must work: a skip here would hide the case in CI.
        ASSERT_EQ(outcome, "ok") << "could not become user 65534 and lose the privilege to ignore permission bits: "
                                 << why;
    }

    ExpectOperations(run, path, fault.loads, fault.reason, fault.loadStep);

    EXPECT_EQ(Entries(dir), entriesBefore);
    if (fault.setup == Fault::FolderOfThatName) {
        EXPECT_TRUE(QFileInfo(path).isDir());
        EXPECT_EQ(Entries(path), QStringList{QStringLiteral("keep")});
        EXPECT_EQ(ReadFile(inside), OldFile);
    } else if (fault.setup == Fault::ReadOnlyFolderNoFile) {
        EXPECT_FALSE(QFileInfo::exists(path));
    } else {
        EXPECT_EQ(ReadFile(path), OldFile);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ScoreFault,
    ::testing::Values(Fault{"PathIsAFolder", Fault::FolderOfThatName, false, false, "Is a directory", "read"},
                      Fault{"FileIsReadOnly", Fault::ReadOnlyFile, true, true, "not writable"},
                      Fault{"FolderIsReadOnly", Fault::ReadOnlyFolder, true, true, "Permission denied"},
                      // Creating the missing file is what fails, not reading it.
                      Fault{"FolderIsReadOnlyNoFileYet", Fault::ReadOnlyFolderNoFile, true, false, "Permission denied",
                            "create"},
                      Fault{"DiskTakesNoMore", Fault::FileTooLarge, false, true, "File too large"}),
    [](const ::testing::TestParamInfo<Fault>& p) { return std::string(p.param.name); });

// What stands at the path instead of a file.
struct Irregular {
    const char* name;
    enum Setup { Fifo, LinkToFifo, LinkToCharDevice, DanglingLink } setup;
    const char* reason;
};

void PrintTo(const Irregular& i, std::ostream* os)
{
    *os << i.name;
}

mode_t TypeOf(const QString& path)
{
    struct stat st = {};
    return lstat(path.toLocal8Bit().constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

class ScoreNotAFile : public ::testing::TestWithParam<Irregular> {};

// "Results.obz" is a FIFO, a device, or a link to one or to nothing: every
// operation is refused at once with a clear reason (a FIFO must not block
// the open, so a hang ends the child at 30 s and fails the test), the table
// is kept, and nothing at the path is replaced: the node keeps its type and
// the link stays a link to it.
TEST_P(ScoreNotAFile, IsRefusedAtOnceAndNeverReplaced)
{
    const Irregular& kind = GetParam();
    Folder folder;
    ASSERT_FALSE(folder.Path.isEmpty());
    const QString path = folder.File();
    const QString node = folder.File(QStringLiteral("node"));
    const QByteArray nodeName = node.toLocal8Bit();
    switch (kind.setup) {
    case Irregular::Fifo:
        ASSERT_EQ(mkfifo(path.toLocal8Bit().constData(), 0644), 0) << std::strerror(errno);
        break;
    case Irregular::LinkToFifo:
        ASSERT_EQ(mkfifo(nodeName.constData(), 0644), 0) << std::strerror(errno);
        break;
    case Irregular::LinkToCharDevice:
        // The numbers of /dev/null: harmless should anything reach it.
        if (mknod(nodeName.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
            if (errno == EPERM && geteuid() != 0)
                GTEST_SKIP() << "only root can make a device node";
            FAIL() << "mknod: " << std::strerror(errno);
        }
        break;
    case Irregular::DanglingLink:
        break;
    }
    if (kind.setup != Irregular::Fifo) {
        ASSERT_EQ(symlink("node", path.toLocal8Bit().constData()), 0) << std::strerror(errno);
    }
    const QStringList entriesBefore = Entries(folder.Path);
    const mode_t nodeType = TypeOf(node);

    const ChildRun run = InChild([&](const Report& report) {
        alarm(30);
        RunOperations(report, path);
    });
    ASSERT_TRUE(run.Exited()) << "child status " << run.status
                              << (WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGALRM ? " (hung)" : "");
    ExpectOperations(run, path, false, kind.reason, "read");
    for (const char* op : {"save", "record"}) {
        const auto* line = run.Find(op);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ((*line)[6], std::string(op) == "save" ? "write" : "read") << op;
    }

    EXPECT_EQ(Entries(folder.Path), entriesBefore); // no temporary file left behind
    if (kind.setup == Irregular::Fifo) {
        EXPECT_EQ(TypeOf(path), mode_t{S_IFIFO});
    } else {
        EXPECT_EQ(TypeOf(path), mode_t{S_IFLNK});
        EXPECT_EQ(QFileInfo(path).symLinkTarget(), node);
        EXPECT_EQ(TypeOf(node), nodeType);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Irregulars, ScoreNotAFile,
    ::testing::Values(Irregular{"Fifo", Irregular::Fifo, "Not a regular file"},
                      Irregular{"LinkToFifo", Irregular::LinkToFifo, "Not a regular file"},
                      Irregular{"LinkToCharDevice", Irregular::LinkToCharDevice, "Not a regular file"},
                      Irregular{"DanglingLink", Irregular::DanglingLink, "Dangling symbolic link"}),
    [](const ::testing::TestParamInfo<Irregular>& p) { return std::string(p.param.name); });

// A link to a regular file is followed both ways: the table loads through
// it, and the entry is written into the file it points at, the link kept.
TEST(ScoreFileLink, LinkToARegularFileIsFollowed)
{
    Folder folder;
    ASSERT_FALSE(folder.Path.isEmpty());
    const QString path = folder.File();
    const QString target = folder.File(QStringLiteral("real.obz"));
    ASSERT_NO_FATAL_FAILURE(WriteFile(target, OldFile));
    ASSERT_EQ(symlink("real.obz", path.toLocal8Bit().constData()), 0);

    ScoreTable t;
    ASSERT_NO_THROW(RecordScore(t, 20000, QStringLiteral("Linked"), path));

    EXPECT_EQ(TypeOf(path), mode_t{S_IFLNK});
    EXPECT_EQ(ReadFile(target), Rec(20000, "Linked") + OldTable().left(14 * RecordSize) + OldTail);
    EXPECT_EQ(Entries(folder.Path), (QStringList{QStringLiteral("Results.obz"), QStringLiteral("real.obz")}));
}

// The address space a process holds now, in bytes, or -1.
long long AddressSpace()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

#if defined(__SANITIZE_ADDRESS__)
#define ORBENZA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORBENZA_ASAN 1
#endif
#endif

// A score file with 96 MiB after the table: the entry goes through in a
// child allowed only 48 MiB of address space more than it already holds,
// and the tail arrives in the new file byte for byte. Holding the tail in
// memory even once would not fit.
TEST(ScoreFaultMemory, LongTailIsCopiedInBoundedMemory)
{
#ifdef ORBENZA_ASAN
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under an address-space limit";
#endif
    constexpr qint64 TailBytes = qint64{96} << 20;
    const auto tailByte = [](qint64 k) { return static_cast<char>((k * 131 + k / 65521) & 0xFF); };
    Folder folder;
    ASSERT_FALSE(folder.Path.isEmpty());
    const QString path = folder.File();
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(OldTable()), OldTable().size());
        QByteArray block(1 << 20, '\0');
        for (qint64 at = 0; at < TailBytes; at += block.size()) {
            for (int k = 0; k < block.size(); ++k)
                block[k] = tailByte(at + k);
            ASSERT_EQ(f.write(block), block.size());
        }
    }

    const ChildRun run = InChild([&](const Report& report) {
        alarm(30);
        const long long used = AddressSpace();
        const rlimit limit{static_cast<rlim_t>(used + (48 << 20)), static_cast<rlim_t>(used + (48 << 20))};
        if (used < 0 || setrlimit(RLIMIT_AS, &limit) != 0) {
            report.Line({"limit", "failed", std::strerror(errno)});
            return;
        }
        try {
            ScoreTable t;
            RecordScore(t, 20000, QStringLiteral("Long"), path);
            report.Line({"record", "ok"});
        } catch (const std::bad_alloc&) {
            report.Line({"record", "out of memory"});
        } catch (const std::exception& e) {
            report.Line({"record", e.what()});
        }
    });
    ASSERT_TRUE(run.Exited()) << "child status " << run.status;
    ASSERT_EQ(run.Find("limit"), nullptr) << (*run.Find("limit"))[2];
    const auto* record = run.Find("record");
    ASSERT_NE(record, nullptr);
    ASSERT_EQ((*record)[1], "ok");

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_EQ(f.size(), 15 * RecordSize + TailBytes);
    EXPECT_EQ(f.read(15 * RecordSize), Rec(20000, "Long") + OldTable().left(14 * RecordSize));
    qint64 at = 0;
    for (QByteArray block = f.read(1 << 20); !block.isEmpty(); block = f.read(1 << 20)) {
        for (int k = 0; k < block.size(); ++k)
            if (block[k] != tailByte(at + k))
                FAIL() << "the tail differs at byte " << at + k;
        at += block.size();
    }
    EXPECT_EQ(at, TailBytes);
}

// A disk that is really full: a tiny tmpfs, mounted in the child's own mount
// namespace so it vanishes with the child, holding the old file and a filler
// that takes the rest. Needs the right to mount (root, or a user namespace);
// where that is refused, DiskTakesNoMore above still covers failing writes.
TEST(ScoreFaultDisk, FullDiskFailsClearlyAndKeepsTheFile)
{
    Folder folder;
    ASSERT_FALSE(folder.Path.isEmpty());
    const QString disk = folder.File(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkdir(disk));
    const QString path = QDir(disk).filePath(QStringLiteral("Results.obz"));

    const ChildRun run = InChild([&](const Report& report) {
        const QByteArray where = disk.toLocal8Bit();
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k,mode=0755") != 0) {
            report.Line({"mount", "failed", std::strerror(errno)});
            return;
        }
        report.Line({"mount", "ok"});
        {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(OldFile) != OldFile.size() || !f.flush()) {
                report.Line({"setup", "cannot write the old file"});
                return;
            }
        }
        const std::string filler = QDir(disk).filePath(QStringLiteral("filler")).toStdString();
        const int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
        const std::vector<char> block(4096, 'f');
        while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
        }
        const int full = errno;
        if (fd >= 0)
            close(fd);
        if (full != ENOSPC) {
            report.Line({"setup", std::string("filling the disk ended with ") + std::strerror(full)});
            return;
        }
        RunOperations(report, path);
        report.Line({"after", ReadFile(path) == OldFile ? "kept" : "changed", Entries(disk).join(u',').toStdString()});
    });
    ASSERT_TRUE(run.Exited()) << "child status " << run.status;
    const auto* mounted = run.Find("mount");
    ASSERT_NE(mounted, nullptr);
    if ((*mounted)[1] != "ok")
        GTEST_SKIP() << "cannot mount a tmpfs here (" << (mounted->size() > 2 ? (*mounted)[2] : "") << ")";
    const auto* setup = run.Find("setup");
    ASSERT_EQ(setup, nullptr) << (*setup)[1];

    ExpectOperations(run, path, true, "No space left on device");
    const auto* after = run.Find("after");
    ASSERT_NE(after, nullptr);
    ASSERT_EQ(after->size(), 3u);
    EXPECT_EQ((*after)[1], "kept");
    EXPECT_EQ((*after)[2], "Results.obz,filler"); // no temporary file left behind
}

// Another process holds the file open, with a lock of its own. Linux
// neither refuses the open nor honours another's advisory lock, so the entry
// goes through: the file is the new table and the old tail, and the other
// process's handle still reads the old file, which the save renamed away
// rather than overwrote.
TEST(ScoreFaultHeld, AnotherProcessHoldingTheFileSeesTheOldOne)
{
    Folder folder;
    ASSERT_FALSE(folder.Path.isEmpty());
    const QString path = folder.File();
    ASSERT_NO_FATAL_FAILURE(WriteFile(path, OldFile));

    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ready[0]);
        close(go[1]);
        const int fd = open(path.toLocal8Bit().constData(), O_RDWR);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const char held = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'h' : 'x';
        if (write(ready[1], &held, 1) != 1)
            _exit(2);
        char c;
        if (read(go[0], &c, 1) != 1)
            _exit(2);
        std::vector<char> seen(static_cast<std::size_t>(OldFile.size()) + 64);
        const ssize_t n = pread(fd, seen.data(), seen.size(), 0);
        const bool old = n == OldFile.size() && std::memcmp(seen.data(), OldFile.constData(), seen.size() - 64) == 0;
        _exit(old ? 0 : 1);
    }
    close(ready[1]);
    close(go[0]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, 'h') << "the other process could not open and lock the file";

    ScoreTable t;
    std::string error;
    try {
        RecordScore(t, 20000, QStringLiteral("Held"), path);
    } catch (const ScoreFileError& e) {
        error = e.what();
    }
    ASSERT_EQ(write(go[1], "g", 1), 1);
    int status = 0;
    waitpid(pid, &status, 0);
    close(ready[0]);
    close(go[1]);

    EXPECT_EQ(error, "");
    QByteArray expected = Rec(20000, "Held") + OldTable().left(14 * RecordSize) + OldTail;
    EXPECT_EQ(ReadFile(path), expected);
    EXPECT_EQ(EncodeRecord(t[1]), Rec(20000, "Held"));
    EXPECT_EQ(EncodeRecord(t[16]), OldTable().mid(14 * RecordSize, RecordSize));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the other process's handle no longer reads the old file (status " << status << ")";
    EXPECT_EQ(Entries(folder.Path), QStringList{QStringLiteral("Results.obz")});
}

// A program killed at random moments of repeated entries. Every entry puts a
// game one point above the best at the top, so after j entries the file is
// known exactly: j new records over the old fifteen shifted down by j, then
// the old tail. After each kill the file must be one of these, never an
// earlier one than before the round, and never anything in between. A tail
// of half a mebibyte makes every save read and write that much, so that most
// kills land while the new file is being written.
TEST(ScoreFaultKill, KilledMidSaveLeavesAWholeTable)
{
    Folder folder;
    ASSERT_FALSE(folder.Path.isEmpty());
    const QString path = folder.File();
    QByteArray tail = OldTail;
    for (int k = 0; tail.size() < (1 << 19); ++k)
        tail += static_cast<char>((k * 131 + k / 256) & 0xFF);
    const QByteArray oldFile = OldTable() + tail;
    ASSERT_NO_FATAL_FAILURE(WriteFile(path, oldFile));
    constexpr std::int32_t Top = 15000; // the old best

    const auto expectedAfter = [&](int j) {
        QByteArray b;
        for (int k = 1; k <= 15; ++k) {
            if (k <= j) {
                const std::int32_t points = Top + j - k + 1;
                b += Rec(points, "Game " + std::to_string(points));
            } else {
                b += OldTable().mid((k - j - 1) * RecordSize, RecordSize);
            }
        }
        return b + tail;
    };
    const auto enterOne = [](const QString& p) {
        ScoreTable t;
        LoadScores(t, p);
        const std::int32_t points = t[1].Points + 1;
        RecordScore(t, points, QStringLiteral("Game %1").arg(points), p);
    };

    // The kills are spread over twice the time from a fork to a child's first
    // entry done (the longest of five, measured here on a copy), so that about
    // half come before any entry is done and half after. A child's first entry
    // takes several times an entry in this process, and under an emulator
    // (qemu-user) far more: a window of two entries let no kill come late
    // enough there.
    const QString scratch = folder.File(QStringLiteral("scratch.obz"));
    ASSERT_NO_FATAL_FAILURE(WriteFile(scratch, oldFile));
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (int k = 0; k < 10; ++k)
        enterOne(scratch);
    const auto middle = Clock::now();
    ScoreTable saved;
    LoadScores(saved, scratch);
    for (int k = 0; k < 10; ++k)
        SaveScores(saved, scratch);
    const auto end = Clock::now();
    const double saveShare =
        std::chrono::duration<double>(end - middle) / std::chrono::duration<double>(middle - start);
    auto firstEntry = Clock::duration::zero();
    for (int k = 0; k < 5; ++k) {
        int done[2];
        ASSERT_EQ(pipe(done), 0);
        const auto forked = Clock::now();
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(done[0]);
            try {
                enterOne(scratch);
            } catch (...) {
                _exit(3);
            }
            _exit(write(done[1], "d", 1) == 1 ? 0 : 2);
        }
        close(done[1]);
        char c = 0;
        const bool reported = read(done[0], &c, 1) == 1;
        const auto took = Clock::now() - forked;
        close(done[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(reported && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        firstEntry = std::max(firstEntry, took);
    }
    QFile::remove(scratch);
    const long window = std::max<long>(
        200, 2 * static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(firstEntry).count()));

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    std::uniform_int_distribution<long> delay(0, window);

    constexpr int Rounds = 400;
    int last = 0, advanced = 0, debris = 0;
    for (int round = 0; round < Rounds; ++round) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            try {
                for (int k = 0; k < 100000; ++k)
                    enterOne(path);
            } catch (...) {
                _exit(3);
            }
            _exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(gen)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "round " << round << ": status " << status;

        const QByteArray bytes = ReadFile(path);
        ASSERT_EQ(bytes.size(), oldFile.size()) << "round " << round;
        ASSERT_TRUE(bytes.mid(15 * RecordSize) == tail) << "round " << round << ": the tail changed";
        const int j = static_cast<int>(DecodeRecord(bytes.constData()).Points - Top);
        ASSERT_GE(j, last) << "round " << round << ": the file went back to an older table";
        ASSERT_TRUE(bytes == expectedAfter(j)) << "round " << round << ": not a whole table after " << j << " entries";
        advanced += j > last;
        last = j;

        // A kill between naming the temporary file and renaming it leaves
        // that file behind; it is no score file and is cleared away.
        for (const QString& e : Entries(folder.Path))
            if (e != QStringLiteral("Results.obz")) {
                ++debris;
                QFile::remove(folder.File(e));
            }
    }
    RecordProperty("entries_completed", last);
    RecordProperty("rounds_that_advanced", advanced);
    RecordProperty("temporary_files_left", debris);
    std::printf("%d kills within %ld us of a start (%.0f%% of an entry is its save): %d entries completed, "
                "%d rounds advanced, %d temporary files left\n",
                Rounds, window, 100.0 * saveShare, last, advanced, debris);
    EXPECT_GT(advanced, 0) << "no kill came late enough for an entry to complete";
    EXPECT_LT(advanced, Rounds) << "no kill came early enough to interrupt an entry";
}

} // namespace
