// A window on the desktop's accessibility bus with a tool bar and a tab bar that, once a given file exists,
// takes its tab bar away: the same window, with a way down that no longer leads where it did.
//
//   RebuildingWindow <title> <trigger file>
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 3)
        return 2;
    QMainWindow window;
    window.setWindowTitle(QString::fromLocal8Bit(argv[1]));
    window.addToolBar(QStringLiteral("Tools"))->addAction(QStringLiteral("Back"));
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    QPointer<QTabBar> tabs = new QTabBar;
    tabs->addTab(QStringLiteral("One"));
    tabs->addTab(QStringLiteral("Two"));
    layout->addWidget(tabs);
    window.setCentralWidget(central);
    window.resize(320, 200);
    window.show();
    QTimer trigger;
    QObject::connect(&trigger, &QTimer::timeout, [&] {
        if (tabs && QFile::exists(QString::fromLocal8Bit(argv[2])))
            delete tabs;
    });
    trigger.start(50);
    return application.exec();
}
