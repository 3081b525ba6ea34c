#pragma once

#include <QString>
#include <sys/types.h>

class QProcess;

namespace test {

// The process no longer runs: it is gone, or a zombie that only its parent's wait keeps.
bool hasEnded(pid_t pid);

// A hold on one process (a pidfd), taken while it runs. Its number goes to another process once its parent
// took its status; the hold still names it, so that whatever is sent through the hold reaches it or nothing.
class ProcessHold {
public:
    explicit ProcessHold(pid_t pid);
    ~ProcessHold();
    ProcessHold(const ProcessHold&) = delete;
    ProcessHold& operator=(const ProcessHold&) = delete;

    pid_t pid() const { return pid_; }
    // It no longer runs (a zombie, or gone); so for one that was gone before it was held.
    bool hasEnded() const;
    // Its parent took its status: its number may be another process's now.
    bool isGone() const;
    // Sends `signal` to it, never to another process that took its number; whether it was sent.
    bool signal(int signal) const;
    // The wait status of it once it ended within `seconds` (left for its parent to take unless `reap`); -1
    // when it is no child of this process, or runs on.
    int waitForEnd(double seconds, bool reap) const;

private:
    pid_t pid_;
    int fd_;
};

// Makes this process the reaper of the programs that its descendants start detached (the helper that a
// launcher, the open tool or the creator app starts; a launcher that the open tool starts): once the program
// that started them is gone they are children of this process, so that a test reads how they ended. Call it
// before they start.
void adoptDetachedPrograms();

// The process that started `pid` (its parent now); 0 when it is gone.
pid_t parentOf(pid_t pid);

// Why a program of ours ended uncleanly ("crashed with signal 11 (Segmentation fault)", "ended with status
// 3"), from its wait status; empty for a clean end (status 0). Our programs handle SIGTERM: a death by it
// means their graceful end never ran.
QString uncleanEnd(int waitStatus);
// The same for a program that a QProcess ran, once it is not running; empty for one that never started.
QString uncleanEnd(const QProcess& process);

// Asks the program `pid` to end (SIGTERM) once it handles that signal, waiting up to `seconds` for it to
// install its handler (a program asked sooner would die before its graceful end could run); a program that
// never handles it is asked all the same, and dies by it.
void askToEnd(pid_t pid, double seconds = 5);
void askToEnd(const ProcessHold& program, double seconds = 5);

// Asks the program `pid` to end (askToEnd) and waits up to `seconds` for it; why it did not end cleanly, or
// empty. One that does not end in time is killed, and that is said. Its end is read from its wait status
// when it is a child of this process (see adoptDetachedPrograms(); `reap` takes that status, for a program
// that no QProcess waits for), else from the log of the program that started it and still runs: our
// programs log how each program they started ended. One whose end can be read neither way did not end
// cleanly.
// The program is held (see ProcessHold) from the call on; one whose hold was taken as it started is never
// mistaken for another process that took its number.
QString endProgram(pid_t pid, double seconds = 10, bool reap = true);
QString endProgram(const ProcessHold& program, double seconds = 10, bool reap = true);

// Ends the program `pid` and every program it started that still runs, at once (SIGKILL, through a hold on
// each), and waits up to `seconds` until they have ended: for the stand-ins that a test starts, whose own
// children (a shell's sleep, a stand-in browser's renderer) would otherwise outlive the test.
void killWithWhatItStarted(pid_t pid, double seconds = 5);
// The same for every child of this process: with adoptDetachedPrograms(), also the programs that its
// descendants started detached, and those whose starter it killed (a shell's sleep after its shell).
void killEverythingThisProcessStarted(double seconds = 5);

// Ends the running programs of the bundle identifier that lie in `folder` (the helpers and launchers that a
// test started, which stay resident), each by its pid; one that does not end cleanly fails the test.
void endProgramsOf(const QString& bundleID, const QString& folder);

} // namespace test
