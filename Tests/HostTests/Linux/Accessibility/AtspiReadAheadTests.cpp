// What one pass over the accessibility tree keeps of the window manager's list, and when it asks again.
#include "CorvaneHost/Linux/Accessibility/AtspiReadAhead.h"

#include "Support/VirtualTime.h"

#include <QProcess>
#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <gtest/gtest.h>

namespace {

using host::AtspiReadAhead;
using host::AtspiReadFacts;
using host::X11ClientWindow;

X11ClientWindow windowOf(quint32 id, qint32 pid) {
    X11ClientWindow window;
    window.id = id;
    window.pid = pid;
    return window;
}

std::vector<quint32> idsOf(const std::vector<X11ClientWindow>& windows) {
    std::vector<quint32> ids;
    for (const X11ClientWindow& window : windows)
        ids.push_back(window.id);
    return ids;
}

// A window manager whose list the test changes, counting how often it is read.
struct WindowManager {
    std::vector<X11ClientWindow> windows{windowOf(1, 100)};
    int reads = 0;
    AtspiReadAhead::ClientWindowsReader reader() {
        return [this] {
            ++reads;
            return windows;
        };
    }
};

class AtspiReadAheadTests : public testing::Test {
protected:
    void SetUp() override { readAhead().clear(); }
    void TearDown() override {
        readAhead().setEnabled(true);
        readAhead().clear();
    }
    static AtspiReadAhead& readAhead() { return AtspiReadAhead::shared(); }

    test::VirtualTimeScope time;
    WindowManager manager;
};

TEST_F(AtspiReadAheadTests, OnePassReadsTheWindowListOnceAndTheNextTurnSeesAWindowShownSince) {
    EXPECT_EQ(idsOf(readAhead().clientWindows(manager.reader())), std::vector<quint32>{1});
    manager.windows.push_back(windowOf(2, 100));
    // Later reads of the same pass (one per window of a refresh) are answered from the first.
    EXPECT_EQ(idsOf(readAhead().clientWindows(manager.reader())), std::vector<quint32>{1});
    EXPECT_EQ(manager.reads, 1);

    time->runUntilIdle();
    EXPECT_EQ(idsOf(readAhead().clientWindows(manager.reader())), (std::vector<quint32>{1, 2}));
    EXPECT_EQ(manager.reads, 2);
}

TEST_F(AtspiReadAheadTests, AFreshReadOrAnEventReplacesTheKeptList) {
    readAhead().clientWindows(manager.reader());
    manager.windows = {windowOf(3, 100)};
    EXPECT_EQ(idsOf(readAhead().clientWindows(manager.reader(), true)), std::vector<quint32>{3});
    // What the fresh read found is what the rest of the pass sees.
    manager.windows = {};
    EXPECT_EQ(idsOf(readAhead().clientWindows(manager.reader())), std::vector<quint32>{3});

    readAhead().invalidate();
    EXPECT_TRUE(readAhead().clientWindows(manager.reader()).empty());
    EXPECT_EQ(manager.reads, 3);
}

TEST_F(AtspiReadAheadTests, SwitchedOffEveryReadAsksTheWindowManager) {
    readAhead().setEnabled(false);
    readAhead().clientWindows(manager.reader());
    manager.windows.push_back(windowOf(2, 100));
    EXPECT_EQ(idsOf(readAhead().clientWindows(manager.reader())), (std::vector<quint32>{1, 2}));
    EXPECT_EQ(manager.reads, 2);
}

// Elements of one program as libatspi makes them, without a bus: only their references are read.
class Elements {
public:
    Elements()
        : application_(static_cast<AtspiApplication*>(g_object_new(ATSPI_TYPE_APPLICATION, nullptr))) {
        application_->bus_name = g_strdup(":1.42");
    }
    ~Elements() {
        for (AtspiAccessible* element : made_)
            g_object_unref(element);
        g_object_unref(application_);
    }
    AtspiAccessible* element(int number) {
        auto* element = static_cast<AtspiAccessible*>(g_object_new(ATSPI_TYPE_ACCESSIBLE, nullptr));
        ATSPI_OBJECT(element)->app = static_cast<AtspiApplication*>(g_object_ref(application_));
        ATSPI_OBJECT(element)->path = g_strdup_printf("/org/a11y/atspi/accessible/%d", number);
        made_.push_back(element);
        return element;
    }

private:
    AtspiApplication* application_;
    std::vector<AtspiAccessible*> made_;
};

TEST_F(AtspiReadAheadTests, AnEventForgetsWhatWasReadOfTheElementItNamesAndNothingElse) {
    Elements elements;
    AtspiAccessible* toolbar = elements.element(1);
    AtspiAccessible* button = elements.element(2);
    readAhead().keep(toolbar)->name = QStringLiteral("Toolbar");
    readAhead().keep(button)->name = QStringLiteral("Work");

    readAhead().invalidate(button);
    EXPECT_EQ(readAhead().find(button), nullptr);
    ASSERT_NE(readAhead().find(toolbar), nullptr);
    EXPECT_EQ(readAhead().find(toolbar)->name, QStringLiteral("Toolbar"));

    // An event that came before an element was read says nothing about what was read after it.
    AtspiAccessible* avatar = elements.element(3);
    readAhead().invalidate(avatar);
    readAhead().keep(avatar)->description = QStringLiteral("Home");
    ASSERT_NE(readAhead().find(avatar), nullptr);
    EXPECT_EQ(readAhead().find(avatar)->description, QStringLiteral("Home"));

    time->runUntilIdle();
    EXPECT_EQ(readAhead().find(toolbar), nullptr); // the next pass asks again
}

// A program that offers a connection of its own, as Chromium does (Programs/AccessibleProgram.cpp): each
// element is there but for those the test takes away, and the collection interface is there until the test
// takes it away. It runs apart from the test, whose thread waits for its answers.
class Program {
public:
    Program() {
        process_.start(QStringLiteral(CORVANE_BUILD_DIR "/Tests/AccessibleProgram"));
        if (process_.waitForReadyRead(10000))
            address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~Program() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
    // A connection of the host's own to the program, as libatspi holds one to Chromium.
    DBusConnection* connect() const {
        DBusError error;
        dbus_error_init(&error);
        DBusConnection* connection = dbus_connection_open_private(address_.toUtf8().constData(), &error);
        dbus_error_free(&error);
        return connection;
    }
    void takeAway(const QString& path) { tell(QStringLiteral("gone ") + path); }
    // Before its first request: a program's interfaces stay as they are while it runs.
    void dropCollection() { tell(QStringLiteral("no-collection")); }
    // The requests it was asked, each as its method and the element's path: each is written before it is
    // answered, so those of every answer the test had are there.
    QStringList asked() {
        readLines();
        return asked_;
    }

private:
    void tell(const QString& line) {
        process_.write((line + QLatin1Char('\n')).toUtf8());
        while (!done_ && process_.waitForReadyRead(5000))
            readLines();
        done_ = false;
    }
    void readLines() {
        while (process_.waitForReadyRead(0) || process_.canReadLine())
            while (process_.canReadLine()) {
                const QString line = QString::fromUtf8(process_.readLine()).trimmed();
                if (line == QStringLiteral("done"))
                    done_ = true;
                else if (line.startsWith(QStringLiteral("asked ")))
                    asked_.append(line.mid(6));
            }
    }

    QProcess process_;
    QString address_;
    QStringList asked_;
    bool done_ = false;
};

class ProgramReadAheadTests : public AtspiReadAheadTests {
protected:
    void SetUp() override {
        AtspiReadAheadTests::SetUp();
        ASSERT_TRUE(program.asked().isEmpty());
        application = static_cast<AtspiApplication*>(g_object_new(ATSPI_TYPE_APPLICATION, nullptr));
        // A bus name of its own in each test: what the read-ahead learns of a program is kept by it.
        static int programs = 0;
        application->bus_name = g_strdup_printf(":9.%d", ++programs);
        application->bus = program.connect();
        ASSERT_NE(application->bus, nullptr);
    }
    void TearDown() override {
        for (AtspiAccessible* element : made)
            g_object_unref(element);
        if (application) {
            DBusConnection* connection = std::exchange(application->bus, nullptr);
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
            g_object_unref(application);
        }
        AtspiReadAheadTests::TearDown();
    }

    // An element of the program, of a view class known from before, whose children are yet to be listed.
    AtspiAccessible* element(const char* path) {
        auto* made = static_cast<AtspiAccessible*>(g_object_new(ATSPI_TYPE_ACCESSIBLE, nullptr));
        ATSPI_OBJECT(made)->app = static_cast<AtspiApplication*>(g_object_ref(application));
        ATSPI_OBJECT(made)->path = g_strdup(path);
        this->made.push_back(made);
        readAhead().keepAttributes(made, {{QStringLiteral("class"), QStringLiteral("View")}});
        AtspiReadFacts* facts = readAhead().keep(made);
        facts->role = QStringLiteral("panel");
        facts->childrenLeft = true;
        return made;
    }
    // Lists the children of `object` as a search does, in a pass of its own; how it asked for them.
    QStringList listChildren(AtspiAccessible* object) {
        const qsizetype before = program.asked().size();
        readAhead().readAhead({object}, 2.0);
        time->runUntilIdle();
        return program.asked().mid(before);
    }

    Program program;
    AtspiApplication* application = nullptr;
    std::vector<AtspiAccessible*> made;
};

// Asking a parent which of its children are shown costs one request instead of one a child. A program whose
// element went away meanwhile has that request still, though the element answered that it is unknown.
TEST_F(ProgramReadAheadTests, AnElementGoneMeanwhileLeavesItsProgramAskedWhichChildrenAreShown) {
    program.takeAway(QStringLiteral("/gone"));
    EXPECT_TRUE(listChildren(element("/gone")).contains(QStringLiteral("GetMatches /gone")));
    const QStringList there = listChildren(element("/there"));
    EXPECT_TRUE(there.contains(QStringLiteral("GetMatches /there"))) << there.join(", ").toStdString();
    EXPECT_FALSE(there.contains(QStringLiteral("GetChildren /there"))) << there.join(", ").toStdString();
}

// One whose elements that are there answer that they are unknown has no such request: it is asked for whole
// lists from then on.
TEST_F(ProgramReadAheadTests, AProgramWithoutTheRequestIsAskedForWholeListsFromThen) {
    program.dropCollection();
    EXPECT_TRUE(listChildren(element("/old")).contains(QStringLiteral("GetMatches /old")));
    const QStringList next = listChildren(element("/new"));
    EXPECT_TRUE(next.contains(QStringLiteral("GetChildren /new"))) << next.join(", ").toStdString();
    EXPECT_FALSE(next.contains(QStringLiteral("GetMatches /new"))) << next.join(", ").toStdString();
}

TEST_F(AtspiReadAheadTests, SwitchedOffNothingIsKept) {
    Elements elements;
    readAhead().setEnabled(false);
    EXPECT_EQ(readAhead().keep(elements.element(1)), nullptr);
}

} // namespace
