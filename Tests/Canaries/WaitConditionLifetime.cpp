// A QWaitCondition of ours is deleted on one thread while another thread's wakeAll may still hold the lock
// inside it, with nothing ordering the two: the race is ours although both sides are made inside Qt, and the
// thread check must report it.
#include <QWaitCondition>

#include <chrono>
#include <thread>

namespace {

[[gnu::noinline]] void deleteAfterWake(QWaitCondition* condition) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    delete condition;
}

} // namespace

int main() {
    auto* condition = new QWaitCondition;
    std::thread waker([condition] { condition->wakeAll(); });
    deleteAfterWake(condition);
    waker.join();
    return 0;
}
