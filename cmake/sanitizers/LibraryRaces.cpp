// Which of ThreadSanitizer's data-race reports are a library's own business, decided for every program of the
// thread-checked build.
//
// Qt, GLib and libdbus are not built with the thread check. They hand work between threads under locks and
// atomics of their own (futexes), which the check cannot see, so the few of their memory accesses that it
// does see (those they make through the C library: allocations, frees, copies) look unordered. A race is left
// out here only when a library evidently made it:
// - one of its accesses was made by the library (not by a plain read or write of our code, nor a call of ours
//   to the C library) on a thread that such a library started for itself (Qt's thread pool, its D-Bus
//   thread), told by the name the library gives it or by its creation in the library: what reaches such a
//   thread was handed over under the library's locks. A thread that our code started through QThread::start
//   (a QThread of ours, QThread::create) is ours, and our code's own accesses are ours on any thread;
// - or none of its accesses is a read or write of our own code (a plain one, or a call of ours to the C
//   library's memset, memcpy, free, read...), at least one was made by a call of such a library (its frame is
//   the caller of the runtime's interceptor), and the memory is not ours (a block allocated under a frame of
//   ours, Qt's containers of ours included; a variable of the program; a stack of a thread of ours): two
//   calls of ours into Qt on memory of ours are reported;
// - or it is a race on the lock inside one of Qt's QWaitConditions with no frame of ours in its stacks.
// A race in which our code read or wrote is reported, also when the other side is Qt copying or freeing our
// buffer on a thread of ours.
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
// stacks as module and offset, the rule that left it out) is counted, and at the program's end written into
// the folder that CORVANE_DROPPED_RACES names (the thread-checked tests set it) with the stacks it was first
// seen with, so that a rise, or a frame of ours among them, shows: scripts/sanitize fails on a top frame of
// ours that is not listed in cmake/sanitizers/tsan-dropped-ours. The runtime holds its locks while it asks:
// nothing is allocated then, the counts live in static storage.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
// Writes the frames at `pc` (the innermost inlined one first) in `format`, each ended by a null character.
[[gnu::weak]] void __sanitizer_symbolize_pc(void* pc, const char* format, char* out, unsigned long size);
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
// scales images for the painter), its D-Bus and X11 readers, its file model's gatherer of file details (the
// name cut to fifteen characters), GLib's main-context and D-Bus workers. A thread's creation stack does not
// always tell: the frames of an uninstrumented caller may be missing from it, and a QThread that Qt starts
// inside a call of ours looks like one of ours.
constexpr std::array libraryThreadNames{
    std::string_view("Thread (pooled)"), std::string_view("QDBusConnection"),
    std::string_view("QXcbEventQueue"),  std::string_view("QFileInfoGather"),
    std::string_view("gmain"),           std::string_view("gdbus"),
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

// Whether the code at `pc`, in the program, is Qt's own, inlined from its headers (a slot object's call, a
// container's copy): Qt orders it with the locks inside Qt, as its code in the library. The standard
// library's code inlined into it (the atomic count of a shared string that Qt's destructor drops) is its
// caller's: the first inlined frame outside the standard library's headers decides.
bool inQtHeaders(void* pc) {
    char files[4096] = {};
    if (__sanitizer_symbolize_pc == nullptr)
        return false;
    __sanitizer_symbolize_pc(pc, "%s", files, sizeof files - 1);
    for (const char* file = files; *file != '\0'; file += std::strlen(file) + 1)
        if (std::strstr(file, "/c++/") == nullptr)
            return std::strstr(file, "/qt6/") != nullptr;
    return false;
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

// Who made an access.
enum class Maker { Ours, Library, Unknown };

// The name of the function at `pc` as its module exports it, or empty.
std::string_view exportedName(void* pc) {
    Dl_info info{};
    return dladdr(pc, &info) != 0 && info.dli_sname != nullptr ? info.dli_sname : std::string_view();
}

// Whether the runtime's frame is one of its allocators (malloc, calloc, realloc, operator new or new[]): the
// allocation writes the new block, and its caller may be missing from the stack.
bool isAllocator(void* pc) {
    std::string_view name = exportedName(pc);
    if (name.starts_with("__interceptor_"))
        name.remove_prefix(std::strlen("__interceptor_"));
    return name == "malloc" || name == "calloc" || name == "realloc" || name.starts_with("_Znwm") ||
           name.starts_with("_Znam");
}

Maker makerOf(const Trace& trace) {
    // Only the program is instrumented for plain reads and writes: our code, and Qt's inlined from its
    // headers. An earlier access whose stack is lost may have been one of ours.
    if (trace[0] == nullptr)
        return Maker::Ours;
    if (!isRuntime(moduleOf(trace[0])))
        return inQtHeaders(trace[0]) ? Maker::Library : Maker::Ours;
    // A call through the runtime's interceptor, whose caller is kept: our own memset, memcpy, free or read is
    // ours. Below a library's caller only our frames are kept, so a copy that Qt makes inside a Qt call of
    // ours is not told apart from our call into Qt itself: both are the library's, and the memory decides.
    // An allocation's caller may be missing, so that the frame below it is no sign of who allocated: the
    // block's hand-over to another thread, not its allocation, is what a race of ours would be made of.
    void* caller = callerPastRuntime(trace);
    if (caller != nullptr && isUninstrumentedLibrary(moduleOf(caller)))
        return Maker::Library;
    if (caller == nullptr || !isOurs(caller) || isAllocator(trace[0]))
        return Maker::Unknown;
    return inQtHeaders(caller) ? Maker::Library : Maker::Ours;
}

// Why a report is left out.
enum class Rule { None, SuppressionsFile, LibraryThread, LibraryCallsOnly, LibraryLocks, LibraryWaits };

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
    case Rule::LibraryWaits:
        return "library-waits";
    case Rule::None:
        break;
    }
    return "none";
}

bool anyOurs(const Trace& trace) {
    for (void* pc : trace) {
        if (pc == nullptr)
            return false;
        if (isOurs(pc))
            return true;
    }
    return false;
}

// One memory location of a report: its kind ("heap", "global", "stack", ...; none where it could not be
// read), its address, the thread it belongs to and the stack that allocated it.
struct Location {
    Trace trace{};
    const char* type = nullptr;
    void* address = nullptr;
    int tid = 0;
};

Location locationOf(void* report, int index) {
    Location location;
    unsigned long start = 0, size = 0;
    int fd = 0, suppressable = 0;
    if (__tsan_get_report_loc(report, static_cast<unsigned long>(index), &location.type, &location.address,
                              &start, &size, &location.tid, &fd, &suppressable, location.trace.data(),
                              traceDepth) == 0)
        location.type = nullptr;
    return location;
}

// Whether the race is on memory of ours: a heap block allocated on a thread of ours or under a frame of ours
// (also inside a Qt call of ours, as a QByteArray's, a QString's or a QList's are: the stack keeps only the
// callers of our functions, so a thread of ours counts whole), a variable of the program, or the stack of a
// thread of ours.
bool onOurMemory(void* report, int locations, int threads) {
    for (int index = 0; index < locations; ++index) {
        const Location location = locationOf(report, index);
        if (location.type == nullptr)
            continue;
        if (std::strcmp(location.type, "heap") == 0 &&
            (anyOurs(location.trace) || !threadStartedByLibrary(report, threads, location.tid)))
            return true;
        if (std::strcmp(location.type, "global") == 0 && isOurs(location.address))
            return true;
        if (std::strcmp(location.type, "stack") == 0 &&
            !threadStartedByLibrary(report, threads, location.tid))
            return true;
    }
    return false;
}

// A race is the libraries' own when an access on a thread that a library started for itself was the
// library's (what reaches such a thread was handed over under the library's locks), or when no access was
// ours, at least one was a library's call, and the memory is not ours. A plain access of our code is ours on
// any thread, Qt's included.
Rule librarysOwnRace(void* report, const char* description, int accesses, int locations, int threads) {
    if (description == nullptr || std::strcmp(description, "data-race") != 0)
        return Rule::None;
    bool ours = false, library = false, libraryThread = false;
    for (int index = 0; index < accesses; ++index) {
        Trace trace{};
        int tid = 0, size = 0, write = 0, atomic = 0;
        void* address = nullptr;
        if (__tsan_get_report_mop(report, static_cast<unsigned long>(index), &tid, &address, &size, &write,
                                  &atomic, trace.data(), traceDepth) == 0)
            return Rule::None;
        const Maker maker = makerOf(trace);
        if (maker == Maker::Ours) {
            ours = true;
            continue;
        }
        library = library || maker == Maker::Library;
        libraryThread = libraryThread || threadStartedByLibrary(report, threads, tid);
    }
    if (libraryThread)
        return Rule::LibraryThread;
    return library && !ours && !onOurMemory(report, locations, threads) ? Rule::LibraryCallsOnly : Rule::None;
}

// Whether the caller of the stack's runtime frames is QWaitCondition's constructor (its allocation of the
// lock and condition inside it).
bool madeByWaitConditionConstructor(const Trace& trace) {
    void* caller = callerPastRuntime(trace);
    return caller != nullptr && exportedName(caller).starts_with("_ZN14QWaitConditionC");
}

// Whether the race is on the insides of a QWaitCondition, a block that its constructor allocated.
bool onWaitConditionInsides(void* report, int locations) {
    for (int index = 0; index < locations; ++index) {
        const Location location = locationOf(report, index);
        if (location.type != nullptr && std::strcmp(location.type, "heap") == 0 &&
            madeByWaitConditionConstructor(location.trace))
            return true;
    }
    return false;
}

// Qt's image code spreads a large scaling or blur over threads of its own, whose wait conditions are made in
// one thread and woken from another under the lock of Qt's thread pool, taken in Qt's code, which the check
// does not see. A race on a QWaitCondition (a frame of it in each access's stack) is left out when no frame
// of ours lies in its accesses' stacks. So is a race between a wait condition's making and a wake or wait
// (its insides allocated by its constructor, one access that allocation or of a stack the check lost, the
// others in QWaitCondition's calls but its destructor): Qt made it inside a call of ours and published it
// under its lock. A wait condition of ours woken and deleted unordered is still reported.
Rule qtsOwnWaitCondition(void* report, const char* description, int accesses, int locations) {
    if (description == nullptr || std::strcmp(description, "data-race") != 0)
        return Rule::None;
    bool ours = false, waitConditionOnly = true, madeAndUsed = onWaitConditionInsides(report, locations);
    for (int index = 0; index < accesses; ++index) {
        std::array<void*, 64> trace{};
        int tid = 0, size = 0, write = 0, atomic = 0;
        void* address = nullptr;
        if (__tsan_get_report_mop(report, static_cast<unsigned long>(index), &tid, &address, &size, &write,
                                  &atomic, trace.data(), trace.size()) == 0)
            return Rule::None;
        bool waitCondition = false, destructor = false;
        for (void* pc : trace) {
            if (pc == nullptr)
                break;
            ours = ours || isOurs(pc);
            const std::string_view name = exportedName(pc);
            waitCondition = waitCondition || name.find("14QWaitCondition") != std::string_view::npos;
            destructor = destructor || name.starts_with("_ZN14QWaitConditionD");
        }
        waitConditionOnly = waitConditionOnly && waitCondition;
        const Trace top{trace[0], trace[1], trace[2], trace[3]};
        const bool making = trace[0] == nullptr || (isRuntime(moduleOf(trace[0])) && isAllocator(trace[0]) &&
                                                    madeByWaitConditionConstructor(top));
        madeAndUsed = madeAndUsed && (making || (waitCondition && !destructor));
    }
    return (waitConditionOnly && !ours) || madeAndUsed ? Rule::LibraryWaits : Rule::None;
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
    // The stacks of its first two accesses (a race) or acquisitions (a lock-order inversion) as first seen,
    // past the runtime's frames, and whether each one's top frame is ours.
    Trace pcs[2] = {};
    Frame stacks[2][traceDepth] = {};
    bool ours[2] = {};
};

// Kept apart once this many distinct drops are counted: they count in `uncounted`.
constexpr int dropCapacity = 256;
struct Drops {
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    Drop drops[dropCapacity];
    int distinct = 0;
    unsigned long uncounted = 0;
    // The file the counts go to, "<folder>/<program>.<pid>[.<n>]", named at the first drop: empty until then.
    char path[4096] = {};
};
Drops dropped;

// The folder that CORVANE_DROPPED_RACES names and the program's name, read at its start: a drop is counted
// while the runtime holds its locks, where nothing may be allocated.
char folder[3584] = {};
char program[256] = "program";

__attribute__((constructor(101))) void readWhereDropsGo() {
    const char* named = std::getenv("CORVANE_DROPPED_RACES");
    if (named == nullptr || *named == '\0')
        return;
    std::snprintf(folder, sizeof folder, "%s", named);
    char executable[sizeof program] = {};
    if (readlink("/proc/self/exe", executable, sizeof executable - 1) > 0) {
        const char* name = std::strrchr(executable, '/');
        std::snprintf(program, sizeof program, "%s", name ? name + 1 : executable);
    }
}

bool exists(const char* path) {
    return syscall(SYS_faccessat, AT_FDCWD, path, F_OK, 0) == 0;
}

// Names the file of counts at the first drop, one that no earlier program of the same number left, and marks
// it "<path>.lost" until the counts are written there: a program that a signal ends leaves the mark. Made
// with the system's calls themselves, past the runtime's interceptors, as the runtime holds its locks.
void nameTheFile() {
    if (folder[0] == '\0' || dropped.path[0] != '\0')
        return;
    syscall(SYS_mkdirat, AT_FDCWD, folder, 0755);
    const long pid = syscall(SYS_getpid);
    for (int attempt = 1; attempt < 100; ++attempt) {
        char path[sizeof dropped.path], mark[sizeof dropped.path + 8];
        if (attempt == 1)
            std::snprintf(path, sizeof path, "%s/%s.%ld", folder, program, pid);
        else
            std::snprintf(path, sizeof path, "%s/%s.%ld.%d", folder, program, pid, attempt);
        std::snprintf(mark, sizeof mark, "%s.lost", path);
        if (exists(path))
            continue;
        const long file = syscall(SYS_openat, AT_FDCWD, mark, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        if (file < 0)
            continue;
        syscall(SYS_close, file);
        std::memcpy(dropped.path, path, sizeof path);
        return;
    }
}

// The top frame past the runtime's own of the report's access `index` (a race), else of its stack `index`
// (a lock-order inversion's acquisitions), or none; `pcs` gets that stack from there on, and `ours` whether
// the access was made by our code.
Frame topFrame(void* report, int index, int accesses, int stacks, Trace& pcs, bool& ours) {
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
    const auto top = std::find_if(trace.begin(), trace.end(),
                                  [](void* pc) { return pc == nullptr || !isRuntime(moduleOf(pc)); });
    std::copy(top == trace.end() || *top == nullptr ? trace.begin() : top, trace.end(), pcs.begin());
    ours = index < accesses && pcs[0] != nullptr && makerOf(trace) == Maker::Ours;
    return frameOf(pcs[0]);
}

void countDrop(void* report, const char* description, int accesses, int stacks, Rule rule) {
    Drop drop;
    std::snprintf(drop.type, sizeof drop.type, "%s", description ? description : "?");
    for (int index = 0; index < 2; ++index)
        drop.frames[index] = topFrame(report, index, accesses, stacks, drop.pcs[index], drop.ours[index]);
    drop.rule = rule;
    while (dropped.busy.test_and_set(std::memory_order_acquire)) {
    }
    nameTheFile();
    Drop* same = nullptr;
    for (int index = 0; index < dropped.distinct && !same; ++index) {
        Drop& known = dropped.drops[index];
        if (std::strcmp(known.type, drop.type) == 0 && known.rule == drop.rule &&
            known.frames[0] == drop.frames[0] && known.frames[1] == drop.frames[1])
            same = &known;
    }
    if (!same && dropped.distinct < dropCapacity) {
        same = &(dropped.drops[dropped.distinct++] = drop);
        for (int stack = 0; stack < 2; ++stack)
            for (unsigned long frame = 0; frame < traceDepth && drop.pcs[stack][frame]; ++frame)
                same->stacks[stack][frame] = frameOf(drop.pcs[stack][frame]);
    }
    if (same)
        ++same->count;
    else
        ++dropped.uncounted;
    dropped.busy.clear(std::memory_order_release);
}

void writeFrame(FILE* file, const Frame& frame) {
    std::fprintf(file, " %s+0x%lx", frame.module ? frame.module : "?", frame.offset);
}

// Our function at `pc`, with its source line, as the runtime's symbolizer tells it.
void writeOurFunction(FILE* file, void* pc, const char* format) {
    char text[1024] = "?";
    if (__sanitizer_symbolize_pc != nullptr)
        __sanitizer_symbolize_pc(pc, format, text, sizeof text);
    std::fputs(text, file);
}

// The stack, a frame a line: its module and offset, and for a frame of ours its function and source line.
void writeStack(FILE* file, const Drop& drop, int stack) {
    std::fprintf(file, "  stack %d:\n", stack + 1);
    for (unsigned long index = 0; index < traceDepth && drop.pcs[stack][index]; ++index) {
        std::fprintf(file, "    #%lu", index);
        writeFrame(file, drop.stacks[stack][index]);
        if (isOurs(drop.pcs[stack][index])) {
            std::fputc(' ', file);
            writeOurFunction(file, drop.pcs[stack][index], "%f %s:%l");
        }
        std::fputc('\n', file);
    }
}

// Into the file named at the first drop, for each distinct drop: a line "<count> <type> <module>+<offset>
// <module>+<offset> <rule>", a line "  ours: <function> (<source file>)" for each of its two accesses that
// our code made, and its stacks. The mark of counts not yet written goes once they are.
void writeDrops() {
    while (dropped.busy.test_and_set(std::memory_order_acquire)) {
    }
    if (dropped.path[0] != '\0') {
        if (FILE* file = std::fopen(dropped.path, "w")) {
            for (int index = 0; index < dropped.distinct; ++index) {
                const Drop& drop = dropped.drops[index];
                std::fprintf(file, "%lu %s", drop.count, drop.type);
                writeFrame(file, drop.frames[0]);
                writeFrame(file, drop.frames[1]);
                std::fprintf(file, " %s\n", nameOf(drop.rule));
                for (int stack = 0; stack < 2; ++stack) {
                    if (!drop.ours[stack])
                        continue;
                    std::fputs("  ours: ", file);
                    writeOurFunction(file, drop.pcs[stack][0], "%f (%s)");
                    std::fputc('\n', file);
                }
                for (int stack = 0; stack < 2; ++stack)
                    writeStack(file, drop, stack);
            }
            if (dropped.uncounted > 0)
                std::fprintf(file, "%lu more, not told apart\n", dropped.uncounted);
            std::fclose(file);
            char mark[sizeof dropped.path + 8];
            std::snprintf(mark, sizeof mark, "%s.lost", dropped.path);
            unlink(mark);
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
        rule = qtsOwnWaitCondition(data, description, accesses, locations);
    if (rule == Rule::None)
        rule = libdbusOwnLockOrder(data, description, stacks);
    if (rule == Rule::None)
        return false;
    countDrop(data, description, accesses, stacks, rule);
    return true;
}
} // namespace __tsan
