// A race that the thread check leaves out as a library's own (one side on a thread of Qt's thread pool),
// which must be counted all the same: the program ends cleanly, and its file of reports left out names it.
#include <QThreadPool>

#include <atomic>

// Written by both threads.
int shared = 0;

int main() {
    std::atomic<bool> done{false};
    QThreadPool pool;
    pool.start([&done] {
        shared = 1;
        done = true;
    });
    shared = 2;
    // Waited for through Qt's own wait, which the check does not see, so that the two writes stay unordered.
    pool.waitForDone();
    return done ? 0 : 1;
}
