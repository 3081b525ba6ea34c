#include "Support/PrivateDisplay.h"

#include "Support/OutsidePrograms.h"
#include "Support/ProgramEnd.h"

#include <QElapsedTimer>

namespace test {
namespace {

// The first line that a program just started writes to its standard output, within `milliseconds`; empty
// when it writes none or ends first.
QString firstLine(QProcess& process, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    if (process.waitForStarted(5000))
        while (!process.canReadLine() && clock.elapsed() < milliseconds &&
               process.state() == QProcess::Running)
            process.waitForReadyRead(100);
    return QString::fromLocal8Bit(process.readLine().trimmed());
}

// This process's environment without the machine's own display and buses, on the display `name`.
QProcessEnvironment onDisplay(const QString& name) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"})
        environment.remove(QString::fromLatin1(variable));
    environment.insert(QStringLiteral("DISPLAY"), name);
    return environment;
}

} // namespace

PrivateDisplay::~PrivateDisplay() {
    if (bus_.state() != QProcess::NotRunning) {
        // The bus's clients are gone with the test; what it started for them would run on without it.
        killWithWhatItStarted(pid_t(bus_.processId()));
        bus_.waitForFinished(3000);
    }
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate(); // its own pid, as QProcess started it
        server_.waitForFinished(3000);
    }
}

bool PrivateDisplay::fail(const QString& reason) {
    failure_ = reason;
    return false;
}

bool PrivateDisplay::start() {
    for (const QString& program : {QStringLiteral("Xvfb"), QStringLiteral("dbus-daemon")})
        if (const QString missing = missingProgram(program); !missing.isEmpty())
            return fail(missing);
    // The server writes the display number it chose to its standard output. It does not reset when its
    // last client leaves, which would turn away the next one while it resets.
    server_.setProgram(QStringLiteral("Xvfb"));
    server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-br"),
                          QStringLiteral("-noreset"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                          QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24")});
    server_.setStandardErrorFile(QProcess::nullDevice());
    server_.start();
    const QString number = firstLine(server_, 10000);
    if (number.isEmpty())
        return fail(QStringLiteral("Xvfb did not start"));
    name_ = QLatin1Char(':') + number;

    // The services that the bus starts for its clients show on this display too.
    bus_.setProgram(QStringLiteral("dbus-daemon"));
    bus_.setArguments(
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    bus_.setProcessEnvironment(onDisplay(name_));
    bus_.setStandardErrorFile(QProcess::nullDevice());
    bus_.start();
    busAddress_ = firstLine(bus_, 10000);
    if (busAddress_.isEmpty())
        return fail(QStringLiteral("the session bus of the display did not start"));
    return true;
}

QProcessEnvironment PrivateDisplay::environment() const {
    QProcessEnvironment environment = onDisplay(name_);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
    return environment;
}

} // namespace test
