// How the tests read the end of a program they did not start themselves: one started detached, as the
// launcher and the open tool start the helper, is adopted by the test process and its end is judged.
#include "Support/Files.h"
#include "Support/ProgramEnd.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A shell started detached that does `onTerm` when asked to end, and otherwise waits.
pid_t startDetachedShell(const QString& onTerm) {
    qint64 pid = 0;
    const QString script = QStringLiteral("trap '%1' TERM; while :; do sleep 0.05; done").arg(onTerm);
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, QString(), &pid))
        return 0;
    return pid_t(pid);
}

TEST(ProgramEnd, TheEndOfAProgramStartedDetachedIsJudged) {
    test::adoptDetachedPrograms();
    const pid_t clean = startDetachedShell(QStringLiteral("exit 0"));
    const pid_t failing = startDetachedShell(QStringLiteral("exit 3"));
    const pid_t crashing = startDetachedShell(QStringLiteral("kill -SEGV $$"));
    const pid_t deaf = startDetachedShell(QString());
    ASSERT_TRUE(clean > 0 && failing > 0 && crashing > 0 && deaf > 0);
    EXPECT_EQ(test::endProgram(clean), QString());
    EXPECT_EQ(test::endProgram(failing), QStringLiteral("ended with status 3"));
    EXPECT_EQ(test::endProgram(crashing), QStringLiteral("crashed with signal 11 (Segmentation fault)"));
    EXPECT_EQ(test::endProgram(deaf, 0.5),
              QStringLiteral("did not end within 0.5 s of being asked, and was killed"));
    EXPECT_TRUE(test::hasEnded(deaf));
    // Each shell's last sleep is left to this process, its reaper; it ends within its 0.05 s.
    while (::waitpid(-1, nullptr, 0) > 0) {
    }
}

// Starts `program` with `argument` as a child of this process; its number, or -1.
pid_t startChild(const char* program, const char* argument) {
    pid_t pid = -1;
    char* const argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    return ::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

// Starts a child that takes the number `pid` as soon as that is free (once its process's status is taken
// here), as the system hands numbers out in order from the last one it handed out; -1 (and no child) when
// another process took it first.
pid_t startChildNumberedAfter(pid_t pid, const char* program, const char* argument) {
    // Opened first, so that the number is free for as short a time as can be.
    const int last = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY);
    const QByteArray before = QByteArray::number(pid - 1);
    pid_t child = -1;
    if (last >= 0 && ::waitpid(pid, nullptr, 0) == pid && ::write(last, before.data(), before.size()) > 0)
        child = startChild(program, argument);
    if (last >= 0)
        ::close(last);
    if (child > 0 && child != pid) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

TEST(ProgramEnd, AnotherProcessThatTookAnEndedProgramsNumberIsLeftAlone) {
    if (!QFileInfo(QStringLiteral("/proc/sys/kernel/ns_last_pid")).isWritable())
        GTEST_SKIP() << "this process may not choose the number of the next process";
    for (int attempt = 0; attempt < 20; ++attempt) {
        // It ends by itself while it is asked to end (it never handles that), and its status is taken at
        // once, so that its number is free for another process while the judge still looks.
        const pid_t program = startChild("/bin/sleep", "0.3");
        ASSERT_GT(program, 0);
        pid_t successor = -1;
        std::thread takesItsNumber([&] { successor = startChildNumberedAfter(program, "/bin/sleep", "30"); });
        const QString end = test::endProgram(program, 1);
        takesItsNumber.join();
        if (successor <= 0)
            continue; // another process took the number first
        EXPECT_EQ(::waitpid(successor, nullptr, WNOHANG), 0)
            << "the process that took the ended program's number was signalled; the program \""
            << end.toStdString() << "\"";
        ::kill(successor, SIGKILL);
        ::waitpid(successor, nullptr, 0);
        return;
    }
    FAIL() << "no process could take an ended program's number in 20 tries";
}

// A program of ours started by another that runs on (as the helper starts proxy apps, a launcher or the
// creator app the helper): it is its starter's child, and the starter's log says how it ended.
class StartedProgram {
public:
    explicit StartedProgram(const QString& way) {
        starter_.setStandardErrorFile(log_.filePath(QStringLiteral("starter.log")));
        starter_.start(QStringLiteral(CORVANE_BUILD_DIR "/Tests/EndingProgram"),
                       {QStringLiteral("start"), way});
        if (starter_.waitForReadyRead(20000))
            pid_ = pid_t(starter_.readLine().trimmed().toInt());
    }
    ~StartedProgram() {
        starter_.kill();
        starter_.waitForFinished(5000);
    }
    pid_t pid() const { return pid_; }
    QString starterLog() const { return test::readText(log_.filePath(QStringLiteral("starter.log"))); }

private:
    QTemporaryDir log_;
    QProcess starter_;
    pid_t pid_ = 0;
};

TEST(ProgramEnd, OurProgramIsJudgedByHowItEndedWhileItsStarterRuns) {
    const struct {
        const char* way;
        QString end;
    } cases[] = {{"clean", QString()},
                 {"crash-at-exit", QStringLiteral("crashed with signal 6 (Aborted)")},
                 {"lost-term-handler", QStringLiteral("was ended by SIGTERM, which it did not handle")}};
    for (const auto& [way, end] : cases) {
        StartedProgram program{QString::fromLatin1(way)};
        ASSERT_GT(program.pid(), 0) << way << ": " << program.starterLog().toStdString();
        EXPECT_NE(test::parentOf(program.pid()), ::getpid()) << way;
        EXPECT_EQ(test::endProgram(program.pid()).toStdString(), end.toStdString())
            << way << ": " << program.starterLog().toStdString();
    }
}

} // namespace
