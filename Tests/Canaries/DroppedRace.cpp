// A race that the thread check leaves out as Qt's own, which must be counted all the same: Qt copies a buffer
// on a thread of its thread pool while Qt fills it on the main thread, both inside Qt's calls, ordered only
// by Qt's own wait. The program ends cleanly, and its file of reports left out names it.
#include <QByteArray>
#include <QThreadPool>

#include <chrono>
#include <thread>

int main() {
    QByteArray bytes(4096, 'a');
    QByteArray copy;
    QThreadPool pool;
    pool.start([&bytes, &copy] { copy = QByteArray(bytes.constData(), bytes.size()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    bytes.fill('b');
    pool.waitForDone();
    return copy.size() == bytes.size() ? 0 : 1;
}
