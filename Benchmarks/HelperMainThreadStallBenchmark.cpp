// How long the helper's main thread stops answering while it works a real Chromium's windows and tab groups,
// on a private desktop with the test's extension (Support/TabGroupSession.h). A client of its own asks the
// helper for its `status` over and over from a thread of this program; the helper answers it on its main
// thread from what it knows, so a round trip lasts as long as that thread was busy. Meanwhile another client
// has the helper, each round (after half a second of nothing, "idle", which shows what the machine's load
// alone makes of a round trip):
//   - raise: bring a group's window forward from behind another window;
//   - lateRaise: the same while the window manager is held for 150 ms, as a busy one is late;
//   - close: close the group (kept saved);
//   - reopen: reopen the closed group;
//   - deepScan: list the saved groups, menus included.
// The figures of each are the longest `status` round trip over the rounds (target under 20 ms) and the
// median of each round's longest. What the helper holds on purpose counts too: each Escape that dismisses
// one of Chromium's menus waits 0.15 s.
// Run by hand: build/Benchmarks/HelperMainThreadStallBenchmark (as root it re-runs itself as the test user).
#include "CorvaneHost/Linux/X11/X11Display.h"
#include "Figures.h"
#include "Rig.h"
#include "Samples.h"
#include "StatusProbe.h"
#include "Support/TabGroupSession.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <thread>

namespace {

const QString work = QStringLiteral("Work");
const QString group = QStringLiteral("Bench stall");

test::TabGroupSession* session = nullptr;

using Clock = std::chrono::steady_clock;

// The longest stall while `operation` runs (it says whether it did what it should), or none.
std::optional<double> stallDuring(bench::StatusProbe& probe, const std::function<bool()>& operation) {
    const Clock::time_point from = Clock::now();
    if (!operation())
        return std::nullopt;
    return probe.longestBetween(from, Clock::now());
}

void mainThreadStalls(benchmark::State& state) {
    const test::TabGroupSession::Group made = session->makeGroupInNewWindow(group);
    const qint64 other = session->openWindow(QStringLiteral("other"));
    auto client = test::HelperClient::connect(work, false, group, false);
    auto lister = test::HelperClient::connect(work, false);
    // Asks back to back, 2 ms apart.
    bench::StatusProbe probe(QStringLiteral("Home"), std::chrono::milliseconds(2), 30);
    if (!made.groupId || !other || !client || !lister || !client->hears(1, 30) || !probe.connected()) {
        state.SkipWithError("no group of Chromium's to work");
        return;
    }
    const auto groupOpen = [](bool open) {
        return test::DesktopSession::waitUntil(
            [&] { return session->report().groupsTitled(group).empty() != open; }, 20);
    };
    const auto otherInFront = [&] {
        return session->run({{QStringLiteral("op"), QStringLiteral("focusWindow")},
                             {QStringLiteral("windowId"), other}}) &&
               test::DesktopSession::waitUntil([&] { return !session->groupInFront(group); }, 10);
    };
    const auto raise = [&](std::chrono::milliseconds windowManagerLate) {
        const pid_t windowManager = session->desktop().windowManagerPid();
        if (windowManagerLate.count() > 0)
            ::kill(windowManager, SIGSTOP);
        const std::optional<Response> answer = client->send(Request(0, Request::Op::activate), 30);
        if (windowManagerLate.count() > 0) {
            std::this_thread::sleep_for(windowManagerLate);
            ::kill(windowManager, SIGCONT);
        }
        return answer && answer->action == Response::Action::raised &&
               test::DesktopSession::waitUntil([&] { return session->groupInFront(group); }, 10);
    };
    // Each operation with what sets it up, which is not timed.
    struct Operation {
        std::string name;
        std::function<bool()> setUp;
        std::function<bool()> run;
    };
    const std::vector<Operation> operations = {
        // Nothing asked: what the machine's load alone makes of a round trip, for comparison.
        {"idle", nullptr,
         [] {
             std::this_thread::sleep_for(std::chrono::milliseconds(500));
             return true;
         }},
        {"raise", otherInFront, [&] { return raise(std::chrono::milliseconds(0)); }},
        {"lateRaise", otherInFront, [&] { return raise(std::chrono::milliseconds(150)); }},
        {"close", nullptr,
         [&] {
             const std::optional<Response> closed = client->send(Request(0, Request::Op::closeWindows), 30);
             return closed && closed->closed == 1 && groupOpen(false);
         }},
        {"reopen", nullptr,
         [&] {
             const std::optional<Response> answer = client->send(Request(0, Request::Op::activate), 30);
             return answer && answer->action == Response::Action::openedGroup && groupOpen(true);
         }},
        {"deepScan", nullptr,
         [&] {
             Request request(0, Request::Op::listTabGroups);
             request.profileDirectory = work;
             request.deep = true;
             const std::optional<Response> answer = lister->send(request, 30);
             return answer && answer->tabGroups && !answer->tabGroups->empty();
         }},
    };
    std::map<std::string, std::vector<double>> stalls;
    for (auto _ : state) {
        for (const Operation& operation : operations) {
            if (operation.setUp && !operation.setUp()) {
                state.SkipWithError(("could not set up " + operation.name).c_str());
                return;
            }
            const std::optional<double> stall = stallDuring(probe, operation.run);
            if (!stall) {
                state.SkipWithError(("the helper did not " + operation.name).c_str());
                return;
            }
            stalls[operation.name].push_back(*stall);
        }
        client->drain();
        lister->drain();
    }
    for (const auto& [name, ms] : stalls)
        bench::countTimes(state, name + "_", ms);
}
BENCHMARK(mainThreadStalls)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::mainOnDesktop(argc, argv, session,
                                {
                                    {"mainThreadStalls", "raise_max_ms", "<", 20, "ms"},
                                    {"mainThreadStalls", "lateRaise_max_ms", "<", 20, "ms"},
                                    {"mainThreadStalls", "close_max_ms", "<", 20, "ms"},
                                    {"mainThreadStalls", "reopen_max_ms", "<", 20, "ms"},
                                    {"mainThreadStalls", "deepScan_max_ms", "<", 20, "ms"},
                                });
}
