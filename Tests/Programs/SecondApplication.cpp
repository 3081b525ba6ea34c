// A program that makes a second application object once its first has ended, with background work in each:
// the second application's work must run as if it were the first's (not told to end at once, its result
// handed back). Exits 0 when it was, 1 with what went wrong on stderr when not. Run with "stuck", work that
// never ends runs on as the second application is made, which then must not start.
#include "CorvaneHost/BackgroundWork.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {

// Runs one application with one piece of background work that waits a little for the program to end;
// whether the work ran to its end without being told to end, and its result came back.
bool runOneApplication(int argc, char* argv[], const char* which) {
    QCoreApplication app(argc, argv);
    if (host::backgroundWorkShouldEnd()) {
        std::fprintf(stderr, "the %s application started with its background work told to end\n", which);
        return false;
    }
    bool answered = false;
    host::runInBackground(
        [] {
            for (int look = 0; look < 20; ++look) {
                if (host::backgroundWorkShouldEnd())
                    return false;
                QThread::msleep(5);
            }
            return true;
        },
        [&](bool ranToItsEnd) {
            answered = true;
            if (!ranToItsEnd)
                std::fprintf(stderr, "the %s application's background work was told to end\n", which);
            QCoreApplication::exit(ranToItsEnd ? 0 : 1);
        });
    QTimer::singleShot(20000, &app, [&] { QCoreApplication::exit(1); });
    const int status = app.exec();
    if (!answered)
        std::fprintf(stderr, "the %s application's background work never handed its result back\n", which);
    return answered && status == 0;
}

} // namespace

int main(int argc, char* argv[]) {
    const bool stuck = argc > 1 && std::strcmp(argv[1], "stuck") == 0;
    const bool first = runOneApplication(argc, argv, "first");
    if (stuck)
        host::backgroundWorkStarted();
    const bool second = runOneApplication(argc, argv, "second");
    return first && second ? 0 : 1;
}
