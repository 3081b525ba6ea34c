// A test's home keeps the machine's own desktop away from the programs the test starts, and gives it back.
#include "Support/TemporaryHome.h"

#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

// As from a terminal on a desktop whose session bus libdbus finds in the runtime folder: a display, and no
// bus address.
TEST(TemporaryHome, ADesktopsDisplayAndBusesStayOutsideAndComeBackAfter) {
    qputenv("DISPLAY", ":42");
    qputenv("WAYLAND_DISPLAY", "wayland-42");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("AT_SPI_BUS_ADDRESS", "unix:path=/tmp/corvane-no-bus");
    {
        const test::TemporaryHome home;
        const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"})
            EXPECT_FALSE(environment.contains(QString::fromLatin1(name))) << name;
    }
    EXPECT_EQ(qgetenv("DISPLAY"), ":42");
    EXPECT_EQ(qgetenv("WAYLAND_DISPLAY"), "wayland-42");
    EXPECT_FALSE(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"));
    EXPECT_EQ(qgetenv("AT_SPI_BUS_ADDRESS"), "unix:path=/tmp/corvane-no-bus");
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS"})
        qunsetenv(name);
}

} // namespace
