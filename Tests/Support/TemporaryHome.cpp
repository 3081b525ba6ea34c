#include "Support/TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>

namespace test {

TemporaryHome::TemporaryHome()
    : dir_(QDir::tempPath() + QStringLiteral("/corvane-test-XXXXXX")) {
    const QString root = dir_.path();
    const std::map<QByteArray, QString> variables{
        {"HOME", root},
        {"XDG_STATE_HOME", root + QStringLiteral("/.local/state")},
        {"XDG_CONFIG_HOME", root + QStringLiteral("/.config")},
        {"XDG_DATA_HOME", root + QStringLiteral("/.local/share")},
        {"XDG_CACHE_HOME", root + QStringLiteral("/.cache")},
        {"XDG_RUNTIME_DIR", root + QStringLiteral("/run")},
        // Keep the machine's own desktop entries and settings out of sight too.
        {"XDG_DATA_DIRS", root + QStringLiteral("/usr/share")},
        {"XDG_CONFIG_DIRS", root + QStringLiteral("/etc/xdg")},
        {"CORVANE_APPLICATIONS_PATH", root + QStringLiteral("/Applications")},
    };
    for (const auto& [name, value] : variables) {
        save(name);
        qputenv(name.constData(), QFile::encodeName(value));
    }
    // The machine's own desktop too: its runtime folder's bus is out of sight above, and a display left
    // without a bus has libdbus start one that outlives the test. A test that wants a display brings its own,
    // with a bus.
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"}) {
        save(name);
        qunsetenv(name);
    }
    QDir().mkpath(root + QStringLiteral("/run"));
    ::chmod(QFile::encodeName(root + QStringLiteral("/run")).constData(), 0700);
}

void TemporaryHome::save(const QByteArray& name) {
    saved_[name] =
        qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData())) : std::nullopt;
}

TemporaryHome::~TemporaryHome() {
    for (const auto& [name, value] : saved_) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name);
    }
}

} // namespace test
