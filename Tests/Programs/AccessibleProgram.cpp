// A program that offers a D-Bus connection of its own, as Chromium does, for the read-ahead's tests. It
// prints its address, then answers each request: an element is there unless the test took it away, and the
// collection interface is there until the test takes it away (its elements then say they are unknown, as Qt's
// programs do); every element shows no child. Each request it is asked is written to standard output
// ("asked <member> <path>") before it is answered. Lines on standard input change it, each answered "done":
//   gone <path>      the element at <path> is unknown from now on
//   no-collection    the collection interface is gone
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServer>
#include <QDBusVirtualObject>
#include <QSet>
#include <QSocketNotifier>
#include <atspi/atspi-constants.h>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

class Program : public QDBusVirtualObject {
public:
    void command(const QString& line) {
        if (line.startsWith(QStringLiteral("gone ")))
            gone_.insert(line.mid(5));
        else if (line == QStringLiteral("no-collection"))
            collection_ = false;
        say(QStringLiteral("done"));
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        say(QStringLiteral("asked %1 %2").arg(message.member(), message.path()));
        const bool unknown =
            gone_.contains(message.path()) ||
            (!collection_ && message.interface() == QLatin1String("org.a11y.atspi.Collection"));
        if (unknown) {
            connection.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), message.path()));
        } else if (message.member() == QLatin1String("GetRole")) {
            connection.send(message.createReply(QVariant::fromValue(uint(ATSPI_ROLE_PANEL))));
        } else {
            // No child: an empty list of (bus name, path) references.
            QDBusArgument none;
            none.beginArray(QMetaType::fromType<QDBusObjectPath>());
            none.endArray();
            QDBusMessage reply = message.createReply();
            reply.setArguments({QVariant::fromValue(none)});
            connection.send(reply);
        }
        return true;
    }

private:
    static void say(const QString& line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    }

    QSet<QString> gone_;
    bool collection_ = true;
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    Program program;
    QDBusServer server(QStringLiteral("unix:tmpdir=/tmp"));
    QObject::connect(&server, &QDBusServer::newConnection, &server, [&program](QDBusConnection connection) {
        connection.registerVirtualObject(QStringLiteral("/"), &program, QDBusConnection::SubPath);
    });
    std::printf("%s\n", qPrintable(server.address()));
    std::fflush(stdout);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&program] {
        std::string line;
        if (!std::getline(std::cin, line))
            return QCoreApplication::quit(); // the test has gone
        program.command(QString::fromStdString(line));
    });
    return QCoreApplication::exec();
}
