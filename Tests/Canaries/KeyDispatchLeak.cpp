// Loses blocks that our own code allocates while a key from the window system is dispatched, where the leak
// check leaves out what Qt's accessibility bridge keeps of the key: in a widget's key handler (argument
// "handler") and in an application event filter asked before the bridge, which checks its own allocations
// again (argument "filter"). The leak check must report each, also while accessibility is on (as it is on a
// desktop whose accessibility bus wants it), where the bridge may take the key.
#include "CorvaneHost/LeakCheck.h"
#include "CorvaneHost/Linux/Widgets/WidgetApplication.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

// Qt's accessibility on the platform, which only a platform's bridge turns on from the accessibility bus, and
// which the offscreen platform takes from the base integration: declared here as Qt exports them, since no
// public function turns it on.
class QPlatformAccessibility {
public:
    void setActive(bool active);
};
class QPlatformIntegration {
public:
    QPlatformAccessibility* accessibility() const; // the base's, which keeps one for the process
};

namespace {

int* volatile kept = nullptr;

[[gnu::noinline]] void leakInKeyHandler() {
    kept = new int[7];
    kept = nullptr;
}

[[gnu::noinline]] void leakInApplicationFilter() {
    kept = new int[11];
    kept = nullptr;
}

class Field final : public QWidget {
protected:
    void keyPressEvent(QKeyEvent*) override { leakInKeyHandler(); }
};

class Filter final : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            [[maybe_unused]] const host::OwnAllocations ours;
            leakInApplicationFilter();
        }
        return false;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    host::WidgetApplication app(argc, argv);
    // Offscreen, no accessibility bus turns it on.
    const QPlatformIntegration base{};
    base.accessibility()->setActive(true);
    if (!QAccessible::isActive())
        return 2;
    const QString road = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // Installed after the application's own, as the bridge's and the creator app's are.
    Filter filter;
    if (road == QLatin1String("filter"))
        app.installEventFilter(&filter);
    Field field;
    field.setFocusPolicy(Qt::StrongFocus);
    field.show();
    // Sent as the window system's, spontaneous.
    QTest::keyClick(&field, Qt::Key_A);
    return 0;
}
