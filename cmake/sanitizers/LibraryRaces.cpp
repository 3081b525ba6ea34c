// Which of ThreadSanitizer's data-race reports are a library's own business, decided for every program of the
// thread-checked build.
//
// Qt, GLib and libdbus are not built with the thread check. They hand work between threads under locks and
// atomics of their own (futexes), which the check cannot see, so the few of their memory accesses that it
// does see (those they make through the C library: allocations, frees, copies) look unordered. A race is left
// out here only when a library evidently made it:
// - one of its accesses was made on a thread that such a library started for itself (Qt's thread pool, its
//   D-Bus thread), told by the name the library gives it or by its creation in the library: what reaches such
//   a thread was handed over under the library's locks. A thread that our code started through QThread::start
//   (a QThread of ours, QThread::create) is ours;
// - or none of its accesses is a read or write of our own code (a plain one, or a call of ours to the C
//   library's memset, memcpy, free, read...), at least one was made by a call of such a library (its frame is
//   the caller of the runtime's interceptor), and the memory is not ours (a block that our code allocated, a
//   variable of the program): two calls of ours into Qt on a buffer of ours are reported.
// A race in which our code read or wrote on a thread of ours is reported, also when the other side is Qt
// copying or freeing our buffer there.
//
// libdbus takes a connection's lock and its pending call's lock in either order while QtDBus's own thread
// sends a call and dispatches its reply. Such a lock-order inversion is left out when no frame of ours lies
// in any of its acquisitions' stacks, so that one between a lock of ours and libdbus's (our lock held around
// a libdbus call, or taken in a function that libdbus calls under its own) is still reported.
//
// The runtime asks `__tsan::OnReport` of every report before it prints it; its own is a weak default that
// keeps the suppressions file's answer. The report is read through the runtime's public report interface.
//
// A report left out leaves a trace all the same: each distinct one (its kind, the top frame of its first two
// stacks as module and offset, the rule that left it out) is counted, and at the program's end written, one
// line each, into the folder that CORVANE_DROPPED_RACES names (the thread-checked tests set it), so that a
// rise, or a frame of ours among them, shows. The runtime holds its locks while it asks: nothing is allocated
// then, the counts live in static storage.

#include <dlfcn.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" {
int __tsan_get_report_data(void* report, const char** description, int* count, int* stackCount, int* mopCount,
                           int* locCount, int* mutexCount, int* threadCount, int* uniqueTidCount,
                           void** sleepTrace, unsigned long traceSize);
int __tsan_get_report_mop(void* report, unsigned long index, int* tid, void** address, int* size, int* write,
                          int* atomic, void** trace, unsigned long traceSize);
int __tsan_get_report_thread(void* report, unsigned long index, int* tid, unsigned long long* osId,
                             int* running, const char** name, int* parentTid, void** trace,
                             unsigned long traceSize);
int __tsan_get_report_stack(void* report, unsigned long index, void** trace, unsigned long traceSize);
int __tsan_get_report_loc(void* report, unsigned long index, const char** type, void** address,
                          unsigned long* start, unsigned long* size, int* tid, int* fd, int* suppressable,
                          void** trace, unsigned long traceSize);
}

namespace {

constexpr unsigned long traceDepth = 16;
using Trace = std::array<void*, traceDepth>;

// The libraries that order their own threads' work.
constexpr std::array uninstrumentedLibraries{
    std::string_view("/libQt6Core.so"),  std::string_view("/libQt6Gui.so"),
    std::string_view("/libQt6DBus.so"),  std::string_view("/libQt6Widgets.so"),
    std::string_view("/libglib-2.0.so"), std::string_view("/libdbus-1.so"),
};

// The names those libraries give the threads they start for themselves: Qt's thread pool (which converts and
// scales images for the painter), its D-Bus and X11 readers, GLib's main-context and D-Bus workers. A
// thread's creation stack does not always tell: the frames of an uninstrumented caller may be missing from
// it.
constexpr std::array libraryThreadNames{
    std::string_view("Thread (pooled)"), std::string_view("QDBusConnection"),
    std::string_view("QXcbEventQueue"),  std::string_view("gmain"),
    std::string_view("gdbus"),
};

std::string_view moduleOf(void* pc) {
    Dl_info info{};
    if (dladdr(pc, &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}

bool isRuntime(std::string_view module) {
    return module.find("/libtsan.so") != std::string_view::npos;
}

bool isUninstrumentedLibrary(std::string_view module) {
    for (std::string_view library : uninstrumentedLibraries)
        if (module.find(library) != std::string_view::npos)
            return true;
    return false;
}

// Whether the frame lies in the program itself, where all of our code is linked.
bool isOurs(void* pc) {
    Dl_info frame{}, program{};
    return dladdr(pc, &frame) != 0 && dladdr(reinterpret_cast<void*>(getauxval(AT_ENTRY)), &program) != 0 &&
           frame.dli_fbase == program.dli_fbase;
}

// The first frame of a stack past the runtime's own (an interceptor), or null.
void* callerPastRuntime(const Trace& trace) {
    for (void* pc : trace) {
        if (pc == nullptr)
            return nullptr;
        if (!isRuntime(moduleOf(pc)))
            return pc;
    }
    return nullptr;
}

// Whether our code started the thread through QThread::start (a QThread of ours, QThread::create). The
// creation stack holds the runtime's frames, the caller of pthread_create, and below them only the frames
// that the check keeps for instrumented code: a frame there means that our code was running, and Qt's frames
// between it and the call are not kept. Threads of Qt's pools are named, and told apart by their name first.
bool startedByUsThroughQThread(const Trace& trace) {
    const auto creator = std::find_if(trace.begin(), trace.end(),
                                      [](void* pc) { return pc == nullptr || !isRuntime(moduleOf(pc)); });
    if (creator == trace.end() || *creator == nullptr || std::next(creator) == trace.end() ||
        *std::next(creator) == nullptr)
        return false;
    Dl_info info{};
    return dladdr(*creator, &info) != 0 && info.dli_sname != nullptr &&
           std::string_view(info.dli_sname).starts_with("_ZN7QThread5start");
}

// Whether the thread `tid` of the report was started by one of those libraries for itself.
bool threadStartedByLibrary(void* report, int threadCount, int tid) {
    for (int index = 0; index < threadCount; ++index) {
        Trace trace{};
        int threadTid = 0, running = 0, parent = 0;
        unsigned long long osId = 0;
        const char* name = nullptr;
        if (__tsan_get_report_thread(report, static_cast<unsigned long>(index), &threadTid, &osId, &running,
                                     &name, &parent, trace.data(), traceDepth) == 0 ||
            threadTid != tid)
            continue;
        if (name != nullptr && std::find(libraryThreadNames.begin(), libraryThreadNames.end(),
                                         std::string_view(name)) != libraryThreadNames.end())
            return true;
        if (startedByUsThroughQThread(trace))
            return false;
        void* creator = callerPastRuntime(trace);
        return creator != nullptr && isUninstrumentedLibrary(moduleOf(creator));
    }
    return false;
}

enum class Access { OursOnOurThread, OnLibraryThread, LibraryCall, Undecided };

Access classify(void* report, int threadCount, unsigned long index) {
    Trace trace{};
    int tid = 0, size = 0, write = 0, atomic = 0;
    void* address = nullptr;
    if (__tsan_get_report_mop(report, index, &tid, &address, &size, &write, &atomic, trace.data(),
                              traceDepth) == 0)
        return Access::OursOnOurThread;
    if (threadStartedByLibrary(report, threadCount, tid))
        return Access::OnLibraryThread;
    // Only our own code is instrumented for plain reads and writes. An earlier access whose stack is lost may
    // have been one of them.
    if (trace[0] == nullptr || !isRuntime(moduleOf(trace[0])))
        return Access::OursOnOurThread;
    // A call through the runtime's interceptor, whose caller is kept: our own memset, memcpy, free or read is
    // ours. Below a library's caller only our frames are kept, so a copy that Qt makes inside a Qt call of
    // ours is not told apart from our call into Qt itself: both are the library's, and the memory decides.
    void* caller = callerPastRuntime(trace);
    if (caller != nullptr && isOurs(caller))
        return Access::OursOnOurThread;
    return caller != nullptr && isUninstrumentedLibrary(moduleOf(caller)) ? Access::LibraryCall
                                                                          : Access::Undecided;
}

// Why a report is left out.
enum class Rule { None, SuppressionsFile, LibraryThread, LibraryCallsOnly, LibraryLocks };

const char* nameOf(Rule rule) {
    switch (rule) {
    case Rule::SuppressionsFile:
        return "suppressions-file";
    case Rule::LibraryThread:
        return "library-thread";
    case Rule::LibraryCallsOnly:
        return "library-calls-only";
    case Rule::LibraryLocks:
        return "library-locks";
    case Rule::None:
        break;
    }
    return "none";
}

// Whether the race is on memory of ours: a heap block that our code allocated (its allocation's caller past
// the runtime is ours), or a variable of the program.
bool onOurMemory(void* report, int locations) {
    for (int index = 0; index < locations; ++index) {
        Trace trace{};
        const char* type = nullptr;
        void* address = nullptr;
        unsigned long start = 0, size = 0;
        int tid = 0, fd = 0, suppressable = 0;
        if (__tsan_get_report_loc(report, static_cast<unsigned long>(index), &type, &address, &start, &size,
                                  &tid, &fd, &suppressable, trace.data(), traceDepth) == 0 ||
            type == nullptr)
            continue;
        if (std::strcmp(type, "heap") == 0) {
            if (void* allocator = callerPastRuntime(trace); allocator != nullptr && isOurs(allocator))
                return true;
        } else if (std::strcmp(type, "global") == 0 && isOurs(address)) {
            return true;
        }
    }
    return false;
}

Rule librarysOwnRace(void* report, const char* description, int accesses, int locations, int threads) {
    if (description == nullptr || std::strcmp(description, "data-race") != 0)
        return Rule::None;
    bool ours = false, library = false;
    for (int index = 0; index < accesses; ++index) {
        switch (classify(report, threads, static_cast<unsigned long>(index))) {
        case Access::OnLibraryThread:
            return Rule::LibraryThread;
        case Access::OursOnOurThread:
            ours = true;
            break;
        case Access::LibraryCall:
            library = true;
            break;
        case Access::Undecided:
            break;
        }
    }
    return library && !ours && !onOurMemory(report, locations) ? Rule::LibraryCallsOnly : Rule::None;
}

// A lock-order inversion among libdbus's own locks: a frame of libdbus and none of ours in the stacks of the
// acquisitions. They are read deeper than a race's, as our frame may lie below many of the libraries'.
Rule libdbusOwnLockOrder(void* report, const char* description, int stacks) {
    if (description == nullptr || std::strcmp(description, "lock-order-inversion") != 0)
        return Rule::None;
    bool libdbus = false;
    for (int index = 0; index < stacks; ++index) {
        std::array<void*, 64> trace{};
        if (__tsan_get_report_stack(report, static_cast<unsigned long>(index), trace.data(), trace.size()) ==
            0)
            return Rule::None;
        for (void* pc : trace) {
            if (pc == nullptr)
                break;
            if (isOurs(pc))
                return Rule::None;
            libdbus = libdbus || moduleOf(pc).find("/libdbus-1.so") != std::string_view::npos;
        }
    }
    return libdbus ? Rule::LibraryLocks : Rule::None;
}

// One frame as its module and the offset in it (not the address: that differs from run to run).
struct Frame {
    const char* module = nullptr; // dladdr's name, which lives as long as the module is loaded
    unsigned long offset = 0;
    bool operator==(const Frame& other) const {
        return offset == other.offset &&
               (module == other.module || (module && other.module && std::strcmp(module, other.module) == 0));
    }
};

Frame frameOf(void* pc) {
    Dl_info info{};
    if (pc == nullptr || dladdr(pc, &info) == 0 || info.dli_fname == nullptr)
        return {nullptr, reinterpret_cast<unsigned long>(pc)};
    return {info.dli_fname,
            reinterpret_cast<unsigned long>(pc) - reinterpret_cast<unsigned long>(info.dli_fbase)};
}

struct Drop {
    char type[32] = {};
    Frame frames[2];
    Rule rule = Rule::None;
    unsigned long count = 0;
};

// Kept apart once this many distinct drops are counted: they count in `uncounted`.
constexpr int dropCapacity = 256;
struct Drops {
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    Drop drops[dropCapacity];
    int distinct = 0;
    unsigned long uncounted = 0;
};
Drops dropped;

// The top frame past the runtime's own of the report's access `index` (a race), else of its stack `index`
// (a lock-order inversion's acquisitions), or none.
Frame topFrame(void* report, int index, int accesses, int stacks) {
    Trace trace{};
    const auto at = static_cast<unsigned long>(index);
    if (index < accesses) {
        int tid = 0, size = 0, write = 0, atomic = 0;
        void* address = nullptr;
        if (__tsan_get_report_mop(report, at, &tid, &address, &size, &write, &atomic, trace.data(),
                                  traceDepth) == 0)
            return {};
    } else if (index >= stacks || __tsan_get_report_stack(report, at, trace.data(), traceDepth) == 0) {
        return {};
    }
    void* pc = callerPastRuntime(trace);
    return frameOf(pc != nullptr ? pc : trace[0]);
}

void countDrop(void* report, const char* description, int accesses, int stacks, Rule rule) {
    Drop drop;
    std::snprintf(drop.type, sizeof drop.type, "%s", description ? description : "?");
    for (int index = 0; index < 2; ++index)
        drop.frames[index] = topFrame(report, index, accesses, stacks);
    drop.rule = rule;
    while (dropped.busy.test_and_set(std::memory_order_acquire)) {
    }
    Drop* same = nullptr;
    for (int index = 0; index < dropped.distinct && !same; ++index) {
        Drop& known = dropped.drops[index];
        if (std::strcmp(known.type, drop.type) == 0 && known.rule == drop.rule &&
            known.frames[0] == drop.frames[0] && known.frames[1] == drop.frames[1])
            same = &known;
    }
    if (!same && dropped.distinct < dropCapacity)
        same = &(dropped.drops[dropped.distinct++] = drop);
    if (same)
        ++same->count;
    else
        ++dropped.uncounted;
    dropped.busy.clear(std::memory_order_release);
}

void writeFrame(FILE* file, const Frame& frame) {
    std::fprintf(file, " %s+0x%lx", frame.module ? frame.module : "?", frame.offset);
}

// Into <folder>/<program>.<pid>: "<count> <type> <module>+<offset> <module>+<offset> <rule>" a line.
void writeDrops() {
    const char* folder = std::getenv("CORVANE_DROPPED_RACES");
    if (folder == nullptr || *folder == '\0')
        return;
    while (dropped.busy.test_and_set(std::memory_order_acquire)) {
    }
    if (dropped.distinct > 0 || dropped.uncounted > 0) {
        char program[256] = "program";
        if (const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1); length > 0)
            program[length] = '\0';
        const char* name = std::strrchr(program, '/');
        char path[4096];
        std::snprintf(path, sizeof path, "%s/%s.%d", folder, name ? name + 1 : program, int(getpid()));
        mkdir(folder, 0755);
        if (FILE* file = std::fopen(path, "w")) {
            for (int index = 0; index < dropped.distinct; ++index) {
                const Drop& drop = dropped.drops[index];
                std::fprintf(file, "%lu %s", drop.count, drop.type);
                writeFrame(file, drop.frames[0]);
                writeFrame(file, drop.frames[1]);
                std::fprintf(file, " %s\n", nameOf(drop.rule));
            }
            if (dropped.uncounted > 0)
                std::fprintf(file, "%lu more, not told apart\n", dropped.uncounted);
            std::fclose(file);
        }
    }
    dropped.busy.clear(std::memory_order_release);
}

// After the program's own statics are gone, so that reports made while they go are counted too.
__attribute__((destructor(101))) void writeDropsAtTheEnd() {
    writeDrops();
}

} // namespace

namespace __tsan {
struct ReportDesc;

// Whether the report is left out: the suppressions file's answer, or a race of the libraries alone. Each
// report left out is counted.
bool OnReport(const ReportDesc* report, bool suppressed) {
    void* const data = const_cast<ReportDesc*>(report);
    const char* description = nullptr;
    int count = 0, stacks = 0, accesses = 0, locations = 0, mutexes = 0, threads = 0, tids = 0;
    void* sleepTrace = nullptr;
    if (__tsan_get_report_data(data, &description, &count, &stacks, &accesses, &locations, &mutexes, &threads,
                               &tids, &sleepTrace, 1) == 0)
        return suppressed;
    Rule rule = suppressed ? Rule::SuppressionsFile
                           : librarysOwnRace(data, description, accesses, locations, threads);
    if (rule == Rule::None)
        rule = libdbusOwnLockOrder(data, description, stacks);
    if (rule == Rule::None)
        return false;
    countDrop(data, description, accesses, stacks, rule);
    return true;
}
} // namespace __tsan
