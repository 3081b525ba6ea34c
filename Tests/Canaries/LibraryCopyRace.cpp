// Our code writes a buffer of ours on one thread while Qt copies it, or frees it, on another, with nothing
// ordering them: the thread check must report it although Qt's side of the race is made inside Qt. Our write
// is a plain store, or a memset of a size known only at run time, which the C library's function makes; or
// both sides are Qt's: its qstrncpy into a block of ours or into our stack, or its appends to a QByteArray
// of ours, whose block Qt allocates.
#include <QByteArray>

#include <chrono>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr int size = 4096;

// The write comes first; the library's access follows a moment later on the other thread, unordered with it.
void later() {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

int writeWhileQtCopies() {
    std::vector<char> buffer(size, 'a');
    std::thread writer([&buffer] { buffer[size / 2] = 'b'; });
    std::thread copier([&buffer] {
        later();
        const QByteArray copy(buffer.data(), size);
        (void)copy;
    });
    writer.join();
    copier.join();
    return 0;
}

// A size the compiler cannot see, so that the memset is a call.
volatile int runTimeSize = size;

int memsetWhileQtCopies() {
    std::vector<char> buffer(size, 'a');
    std::thread writer([&buffer] { std::memset(buffer.data(), 'b', runTimeSize); });
    std::thread copier([&buffer] {
        later();
        const QByteArray copy(buffer.data(), size);
        (void)copy;
    });
    writer.join();
    copier.join();
    return 0;
}

// Two threads of ours copy into one block of ours through Qt's qstrncpy: both sides are made inside Qt.
int qstrncpyOnBothThreads() {
    const std::unique_ptr<char[]> buffer(new char[64]);
    std::thread first([&buffer] { qstrncpy(buffer.get(), "first", 64); });
    std::thread second([&buffer] {
        later();
        qstrncpy(buffer.get(), "second", 64);
    });
    first.join();
    second.join();
    return 0;
}

// Two threads of ours copy into a buffer on our main thread's stack through Qt's qstrncpy.
int qstrncpyOnOurStack() {
    char buffer[64] = {};
    std::thread first([&buffer] { qstrncpy(buffer, "first", sizeof buffer); });
    std::thread second([&buffer] {
        later();
        qstrncpy(buffer, "second", sizeof buffer);
    });
    first.join();
    second.join();
    return buffer[0] != '\0' ? 0 : 1;
}

// Two threads of ours append to one QByteArray of ours: its block is allocated inside Qt.
int appendOnBothThreads() {
    QByteArray array;
    std::thread first([&array] { array.append("first"); });
    std::thread second([&array] {
        later();
        array.append("second");
    });
    first.join();
    second.join();
    return array.isEmpty() ? 1 : 0;
}

int writeWhileQtFrees() {
    QByteArray array(size, 'a');
    char* data = array.data();
    // Near the block's start: a free is checked against the first kilobyte of its block only.
    std::thread writer([data] { data[1] = 'b'; });
    std::thread freer([array = std::move(array)]() mutable {
        later();
        array.reserve(4 * size); // Qt moves the block: it copies and frees the old one
    });
    writer.join();
    freer.join();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view road = argc > 1 ? argv[1] : "";
    if (road == "copy")
        return writeWhileQtCopies();
    if (road == "memset")
        return memsetWhileQtCopies();
    if (road == "qstrncpy")
        return qstrncpyOnBothThreads();
    if (road == "stack")
        return qstrncpyOnOurStack();
    if (road == "append")
        return appendOnBothThreads();
    if (road == "free")
        return writeWhileQtFrees();
    return 2;
}
