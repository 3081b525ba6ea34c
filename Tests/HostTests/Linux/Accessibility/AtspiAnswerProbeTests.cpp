// Whether a program on the accessibility bus answers, learnt from one request shared by every waiter, when
// the program is reached through the bus daemon rather than a connection of its own.
#include "CorvaneHost/Linux/Accessibility/AtspiAnswerProbe.h"

#include "Support/VirtualTime.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <csignal>

namespace {

using host::AtspiAnswerProbe;

// A bus daemon of the test's own, configured as the accessibility bus is, but giving up on an unanswered
// request after a second instead of five minutes.
class Bus {
public:
    Bus() {
        const QString config = directory_.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                       "<busconfig><type>accessibility</type><listen>unix:dir=%1</listen>"
                       "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                       "<allow own=\"*\"/></policy><limit name=\"reply_timeout\">1000</limit>"
                       "</busconfig>")
                       .arg(directory_.path())
                       .toUtf8());
        file.close();
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                       QStringLiteral("--config-file=") + config});
        if (daemon_.waitForReadyRead(5000))
            address_ = daemon_.readLine().trimmed();
    }
    ~Bus() {
        if (daemon_.processId() > 0)
            ::kill(pid_t(daemon_.processId()), SIGTERM);
        daemon_.waitForFinished(5000);
    }
    const QByteArray& address() const { return address_; }

    // A connection registered on the bus (its unique name taken), or null.
    DBusConnection* connect() const {
        DBusError error;
        dbus_error_init(&error);
        DBusConnection* connection = dbus_connection_open_private(address_.constData(), &error);
        if (connection && !dbus_bus_register(connection, &error)) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
            connection = nullptr;
        }
        dbus_error_free(&error);
        return connection;
    }

private:
    QTemporaryDir directory_;
    QProcess daemon_;
    QByteArray address_;
};

class AtspiAnswerProbeTests : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address().isEmpty()) << "no bus daemon";
        program = bus.connect();
        helper = bus.connect();
        ASSERT_TRUE(program && helper);
        application = static_cast<AtspiApplication*>(g_object_new(ATSPI_TYPE_APPLICATION, nullptr));
        application->bus_name = g_strdup(dbus_bus_get_unique_name(program));
        application->bus = dbus_connection_ref(helper);
        auto* root = static_cast<AtspiAccessible*>(g_object_new(ATSPI_TYPE_ACCESSIBLE, nullptr));
        ATSPI_OBJECT(root)->app = static_cast<AtspiApplication*>(g_object_ref(application));
        ATSPI_OBJECT(root)->path = g_strdup("/org/a11y/atspi/accessible/root");
        asked =
            std::shared_ptr<AtspiAccessible>(root, [](AtspiAccessible* object) { g_object_unref(object); });
    }
    void TearDown() override {
        asked.reset();
        if (application) {
            // Taken back before libatspi lets the application go, which would compare it with its own bus.
            dbus_connection_unref(std::exchange(application->bus, nullptr));
            g_object_unref(application);
        }
        for (DBusConnection* connection : {program, helper})
            if (connection) {
                dbus_connection_close(connection);
                dbus_connection_unref(connection);
            }
    }

    // The helper's side of the bus is read, as libatspi's main loop would, for `seconds` of real time; the
    // program reads nothing (it is stopped).
    void readFor(double seconds) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < qint64(seconds * 1000)) {
            dbus_connection_read_write_dispatch(helper, 20);
            time->runUntilIdle();
        }
    }

    test::VirtualTimeScope time;
    Bus bus;
    DBusConnection* program = nullptr;
    DBusConnection* helper = nullptr;
    AtspiApplication* application = nullptr;
    std::shared_ptr<AtspiAccessible> asked;
};

// The bus daemon answers in the program's stead once it has held a request unanswered for its reply time-out
// (five minutes on the accessibility bus). A program still stopped has told nothing: it stays taken as not
// answering, or the next read of it holds the thread for its whole time-out.
TEST_F(AtspiAnswerProbeTests, AStoppedProgramStaysSilentWhenTheBusGivesUpOnTheRequest) {
    constexpr qint32 pid = 4242;
    AtspiAnswerProbe probe;
    probe.noteSilent(pid, asked);
    ASSERT_TRUE(probe.isSilent(pid));
    std::vector<bool> heard;
    probe.whenAnswering(pid, asked, 60, [&heard](bool answering) { heard.push_back(answering); });

    readFor(2.5);
    EXPECT_TRUE(probe.isSilent(pid)) << "the program, which never read a request, is taken as answering";
    // A waiter hears of the program at its own time-out, not when the bus gives up on the shared request.
    EXPECT_TRUE(heard.empty());
}

} // namespace
