#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace test {

// A display and a session bus of a test's own, for the desktop programs it starts and watches from outside:
// Xvfb on a display number of its own choosing, without a window manager, its empty screen black; and a
// dbus-daemon beside it. The two go together: a program that finds a display and no session bus has libdbus
// start one for it (dbus-launch, wherever the desktop installed that), which outlives the test. Both end by
// their pids when this goes, the bus with whatever it started for its clients.
class PrivateDisplay {
public:
    PrivateDisplay() = default;
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // Starts the display and its bus. False, with failure(), when a program they need is not installed or
    // one of them does not come up in time.
    bool start();
    // Why they did not start ("Xvfb did not start", "dbus-daemon is not installed: ..."), or empty.
    const QString& failure() const { return failure_; }
    // ":<number>"
    QString name() const { return name_; }
    QString busAddress() const { return busAddress_; }
    // This process's environment with the display and its bus in place of any of the machine's own desktop:
    // for the programs a test starts on it.
    QProcessEnvironment environment() const;

private:
    bool fail(const QString& reason);

    QProcess server_;
    QProcess bus_;
    QString failure_;
    QString name_;
    QString busAddress_;
};

} // namespace test
