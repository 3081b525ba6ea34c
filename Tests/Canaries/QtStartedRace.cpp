// Two threads of ours write one plain variable with nothing ordering them, one of them made by
// QThread::create: Qt's frame lies between ours and the thread's creation, yet the thread is ours, and the
// thread check must report the race.
#include <QThread>

#include <memory>

// Written by both threads; read at the end, so that neither write is left out as unused.
int shared = 0;

namespace {

[[gnu::noinline]] void writeOnTheQtStartedThread() {
    shared = 1;
}

int raceWithCreatedThread() {
    const std::unique_ptr<QThread> thread(QThread::create(writeOnTheQtStartedThread));
    thread->start();
    shared = 2;
    // Qt's wait, which the check does not see: the two writes stay unordered.
    thread->wait();
    return shared > 0 ? 0 : 1;
}

} // namespace

int main() {
    return raceWithCreatedThread();
}
