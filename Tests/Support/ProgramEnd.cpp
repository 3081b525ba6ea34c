#include "Support/ProgramEnd.h"

#include "CorvaneHost/Services.h"
#include "CorvaneHost/Workspace.h"
#include "Support/Files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace test {

bool hasEnded(pid_t pid) {
    if (::kill(pid, 0) != 0)
        return true;
    const QByteArray status = contents(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype name = status.lastIndexOf(')');
    return name >= 0 && status.mid(name + 2, 1) == "Z";
}

namespace {

// Through the system calls: this C library declares its own wrappers without C linkage.
int openPidfd(pid_t pid) {
    return pid > 0 ? int(::syscall(SYS_pidfd_open, pid, 0)) : -1;
}

bool sendThroughPidfd(int fd, int signal) {
    return ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0) == 0;
}

} // namespace

ProcessHold::ProcessHold(pid_t pid)
    : pid_(pid)
    , fd_(openPidfd(pid)) {}

ProcessHold::~ProcessHold() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool ProcessHold::hasEnded() const {
    pollfd ended{fd_, POLLIN, 0};
    return fd_ < 0 || ::poll(&ended, 1, 0) != 0;
}

bool ProcessHold::isGone() const {
    return fd_ < 0 || (!sendThroughPidfd(fd_, 0) && errno == ESRCH);
}

bool ProcessHold::signal(int signal) const {
    return fd_ >= 0 && sendThroughPidfd(fd_, signal);
}

int ProcessHold::waitForEnd(double seconds, bool reap) const {
    if (fd_ < 0)
        return -1;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PIDFD, id_t(fd_), &info, WEXITED | WNOHANG | (reap ? 0 : WNOWAIT)) == 0) {
            if (info.si_pid != 0)
                return info.si_code == CLD_EXITED ? (info.si_status & 0xff) << 8 : (info.si_status & 0x7f);
        } else if (hasEnded()) {
            return -1; // no child of this process, or its status was taken elsewhere
        }
        const qint64 left = qint64(seconds * 1000) - clock.elapsed();
        if (left <= 0)
            return -1;
        // Readable once it ended; a child's status is then taken on the next turn.
        pollfd ended{fd_, POLLIN, 0};
        ::poll(&ended, 1, int(std::min<qint64>(left, 1000)));
    }
}

void adoptDetachedPrograms() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

QString uncleanEnd(int waitStatus) {
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus) == 0
                   ? QString()
                   : QStringLiteral("ended with status %1").arg(WEXITSTATUS(waitStatus));
    if (WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == SIGTERM)
        return QStringLiteral("was ended by SIGTERM, which it did not handle");
    if (WIFSIGNALED(waitStatus))
        return QStringLiteral("crashed with signal %1 (%2)")
            .arg(WTERMSIG(waitStatus))
            .arg(QString::fromUtf8(::strsignal(WTERMSIG(waitStatus))));
    return {};
}

QString uncleanEnd(const QProcess& process) {
    if (process.state() != QProcess::NotRunning || process.error() == QProcess::FailedToStart)
        return {};
    // A program that a signal ended has its signal for its exit code.
    if (process.exitStatus() == QProcess::CrashExit)
        return uncleanEnd(process.exitCode() & 0x7f);
    return uncleanEnd(process.exitCode() << 8);
}

namespace {

// A line of /proc/<pid>/status such as "SigCgt:", its value; empty when the process is gone.
QByteArray statusField(pid_t pid, const QByteArray& field) {
    for (const QByteArray& line : contents(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed();
    return {};
}

// Read by its number, so only believed while the hold says the number is still its.
bool handlesTermination(const ProcessHold& program) {
    const bool handles =
        statusField(program.pid(), "SigCgt:").toULongLong(nullptr, 16) & (1ull << (SIGTERM - 1));
    return handles && !program.isGone();
}

// The file that the program `pid` writes its log to (its standard error); empty when that is no file.
QString logFileOf(pid_t pid) {
    const QFileInfo log(QFileInfo(QStringLiteral("/proc/%1/fd/2").arg(pid)).symLinkTarget());
    return log.isFile() ? log.filePath() : QString();
}

constexpr int stillRunning = -1;
constexpr int endedElsewhere = -2;

// The wait status of the program once it ended within `seconds` (left for its owner to reap unless `reap`);
// `endedElsewhere` once it is seen ended while no child of this process, `stillRunning` when it runs on after
// `seconds`.
int waitForEnd(const ProcessHold& program, double seconds, bool reap) {
    if (const int status = program.waitForEnd(seconds, reap); status >= 0)
        return status;
    return program.hasEnded() ? endedElsewhere : stillRunning;
}

// How the starter logged the end of its child `pid` after `offset` of its log, as a wait status: the line
// "<program> (pid <pid>) ended cleanly", "... ended with status <n>" or "... ended by signal <n> (<name>)";
// -1 while there is none.
int loggedEnd(const QString& log, qint64 offset, pid_t pid) {
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return -1;
    const QRegularExpression end(
        QStringLiteral("\\(pid %1\\) ended (cleanly|with status (\\d+)|by signal (\\d+))").arg(pid));
    for (const QByteArray& line : file.readAll().split('\n'))
        if (const auto match = end.match(QString::fromUtf8(line)); match.hasMatch()) {
            if (match.capturedLength(2) > 0)
                return (match.captured(2).toInt() & 0xff) << 8;
            if (match.capturedLength(3) > 0)
                return match.captured(3).toInt() & 0x7f;
            return 0;
        }
    return -1;
}

} // namespace

pid_t parentOf(pid_t pid) {
    return pid_t(statusField(pid, "PPid:").toInt());
}

void askToEnd(pid_t pid, double seconds) {
    askToEnd(ProcessHold(pid), seconds);
}

void askToEnd(const ProcessHold& program, double seconds) {
    QElapsedTimer clock;
    clock.start();
    while (!handlesTermination(program) && !program.hasEnded() && clock.elapsed() < seconds * 1000)
        QThread::msleep(10);
    program.signal(SIGTERM);
}

QString endProgram(pid_t pid, double seconds, bool reap) {
    if (pid <= 0)
        return {};
    return endProgram(ProcessHold(pid), seconds, reap);
}

QString endProgram(const ProcessHold& program, double seconds, bool reap) {
    const pid_t pid = program.pid();
    if (pid <= 0)
        return {};
    // A program that is not this process's child is waited for by the program that started it, which logs
    // how it ended: its log from here on says it.
    const pid_t starter = parentOf(pid);
    const QString starterLog = starter > 0 && starter != ::getpid() ? logFileOf(starter) : QString();
    const qint64 logOffset = QFileInfo(starterLog).size();
    askToEnd(program, std::min(seconds, 5.0));
    // Judged by what the wait saw through the hold, never by a look at the process number: once the program
    // is gone, the number may already be another process's.
    const int status = waitForEnd(program, seconds, reap);
    if (status >= 0)
        return uncleanEnd(status);
    if (status == stillRunning) {
        program.signal(SIGKILL);
        waitForEnd(program, 2, reap);
        return QStringLiteral("did not end within %1 s of being asked, and was killed").arg(seconds);
    }
    QElapsedTimer clock;
    clock.start();
    do {
        if (!starterLog.isEmpty())
            if (const int status = loggedEnd(starterLog, logOffset, pid); status >= 0)
                return uncleanEnd(status);
        // A starter that ended before it waited leaves its child to this process.
        if (const int status = waitForEnd(program, 0, reap); status >= 0)
            return uncleanEnd(status);
        QThread::msleep(20);
    } while (clock.elapsed() < 5000);
    return starterLog.isEmpty()
               ? QStringLiteral("ended where its end cannot be read: its starter (pid %1) keeps no log file")
                     .arg(starter)
               : QStringLiteral("ended, and its starter (pid %1) logged no end of it in %2")
                     .arg(starter)
                     .arg(starterLog);
}

namespace {

// The children of `pid`, from each of its threads' list.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QByteArray& child :
             contents(tasks.filePath(task) + QStringLiteral("/children")).split(' '))
            if (const pid_t number = pid_t(child.trimmed().toInt()); number > 0)
                children.push_back(number);
    return children;
}

bool isStopped(pid_t pid) {
    const QByteArray status = contents(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype name = status.lastIndexOf(')');
    return name >= 0 && status.mid(name + 2, 1) == "T";
}

} // namespace

void killWithWhatItStarted(pid_t pid, double seconds) {
    QElapsedTimer clock;
    clock.start();
    // Each is stopped before its children are read, so that none starts another one unseen meanwhile.
    std::vector<std::unique_ptr<ProcessHold>> holds;
    std::vector<pid_t> next{pid};
    while (!next.empty()) {
        auto hold = std::make_unique<ProcessHold>(next.back());
        next.pop_back();
        if (!hold->signal(SIGSTOP))
            continue;
        while (!isStopped(hold->pid()) && !hold->hasEnded() && clock.elapsed() < seconds * 1000)
            QThread::msleep(1);
        if (!hold->isGone())
            for (const pid_t child : childrenOf(hold->pid()))
                next.push_back(child);
        holds.push_back(std::move(hold));
    }
    for (const auto& hold : holds)
        hold->signal(SIGKILL);
    for (const auto& hold : holds)
        while (!hold->hasEnded() && clock.elapsed() < seconds * 1000)
            QThread::msleep(1);
}

void killEverythingThisProcessStarted(double seconds) {
    for (const pid_t child : childrenOf(::getpid()))
        killWithWhatItStarted(child, seconds);
}

void endProgramsOf(const QString& bundleID, const QString& folder) {
    for (const auto& running : host::workspace().runningApplications(bundleID))
        if (running.bundlePath.startsWith(folder))
            if (const QString end = endProgram(pid_t(running.processIdentifier)); !end.isEmpty())
                ADD_FAILURE() << running.bundlePath.toStdString() << " " << end.toStdString();
    // One that was still starting is not listed yet (a helper that a launcher just started, slow under a
    // thread checker); started detached, it is this process's child once its starter ended
    // (adoptDetachedPrograms()).
    for (const pid_t child : childrenOf(::getpid())) {
        const QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(child)).symLinkTarget();
        if (program.startsWith(folder + QLatin1Char('/')))
            if (const QString end = endProgram(child); !end.isEmpty())
                ADD_FAILURE() << program.toStdString() << " " << end.toStdString();
    }
}

} // namespace test
