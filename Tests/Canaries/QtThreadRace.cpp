// Our code writes one plain variable on a thread that Qt started for itself (a task of a QThreadPool, of
// QtConcurrent::run, a call run on Qt's D-Bus thread) while another thread writes it, with nothing ordering
// the two but Qt's own waits, which the check does not see: the race is ours, and the thread check must
// report it. The D-Bus road runs on a session bus of its own (OnASessionBus.sh).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMetaObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

// Written by both threads; read at the end, so that neither write is left out as unused.
int shared = 0;

namespace {

// The first write holds its thread a while, so that a pool runs the second on another thread; the second
// comes a moment after the first, unordered with it.
[[gnu::noinline]] void writeFirst() {
    shared = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

[[gnu::noinline]] void writeLater() {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    shared = 2;
}

int twoPoolTasks() {
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    pool.start(writeFirst);
    pool.start(writeLater);
    pool.waitForDone();
    return 0;
}

int twoConcurrentTasks() {
    QFuture<void> first = QtConcurrent::run(writeFirst);
    QFuture<void> second = QtConcurrent::run(writeLater);
    first.waitForFinished();
    second.waitForFinished();
    return 0;
}

int poolTaskAndThread() {
    QThreadPool pool;
    pool.start(writeFirst);
    std::thread other(writeLater);
    pool.waitForDone();
    other.join();
    return 0;
}

int busThreadAndMain(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 2;
    }
    // The interface lives on Qt's D-Bus thread; the blocking call waits on Qt's semaphore.
    QMetaObject::invokeMethod(bus.interface(), &writeFirst, Qt::BlockingQueuedConnection);
    writeLater();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view road = argc > 1 ? argv[1] : "";
    int status = 2;
    if (road == "pool")
        status = twoPoolTasks();
    else if (road == "concurrent")
        status = twoConcurrentTasks();
    else if (road == "pool-thread")
        status = poolTaskAndThread();
    else if (road == "dbus")
        status = busThreadAndMain(argc, argv);
    return status == 0 && shared > 0 ? 0 : status;
}
