// What the helper's once-a-second reading of every window's tab groups costs while a tab-group proxy app is
// connected, against a real Chromium of 10 windows, 30 groups (a third of them collapsed) and 200 tabs made
// by the test's extension (Support/TabGroupSession.h), on a private desktop:
//   - helperCpu/1: the helper's CPU time (the process's, all threads) over 20 s of nothing else, as a
//     share of one core (target under 0.5 %);
//   - pollDuration/1: how long the helper's main thread is busy with a poll, seen from a client of its own
//     that asks the helper for its `status` back to back (the main thread answers it): each second's longest
//     round trip, over 15 s; the figure is their median (target under 20 ms).
// The same figures with no group's app connected (/0) show what the machine's load alone makes of them.
// Run by hand: build/Benchmarks/TabGroupPollBenchmark (as root it re-runs itself as the test user).
#include "Figures.h"
#include "Rig.h"
#include "Samples.h"
#include "Support/ProcessCpu.h"
#include "Support/TabGroupSession.h"

#include <QJsonArray>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

const QString work = QStringLiteral("Work");
constexpr int windowCount = 10;
constexpr int groupsPerWindow = 3;
constexpr int tabsPerGroup = 4;
constexpr int ungroupedPerWindow = 8; // with the groups' tabs, 20 a window

test::TabGroupSession* session = nullptr;
std::unique_ptr<test::HelperClient> groupApp;

using Clock = std::chrono::steady_clock;

QJsonArray pages(const QString& stem, int count) {
    QJsonArray urls;
    for (int index = 0; index < count; ++index)
        urls.append(session->extension().pageURL(QStringLiteral("%1-%2").arg(stem).arg(index)));
    return urls;
}

bool madeGroups = false;

// Chromium's windows, groups and tabs; whether they came up.
bool makeGroups() {
    if (madeGroups)
        return true;
    for (int window = 0; window < windowCount; ++window) {
        const auto opened = session->run(
            {{QStringLiteral("op"), QStringLiteral("openWindow")},
             {QStringLiteral("urls"), pages(QStringLiteral("w%1").arg(window), ungroupedPerWindow)}});
        const qint64 id = opened ? opened->value(QStringLiteral("windowId")).toInteger() : 0;
        if (!id)
            return false;
        for (int group = 0; group < groupsPerWindow; ++group) {
            const QString title = QStringLiteral("Poll %1-%2").arg(window).arg(group);
            if (!session->run({{QStringLiteral("op"), QStringLiteral("makeGroup")},
                               {QStringLiteral("windowId"), id},
                               {QStringLiteral("index"), 1},
                               {QStringLiteral("urls"), pages(title.toLower(), tabsPerGroup)},
                               {QStringLiteral("title"), title},
                               {QStringLiteral("collapsed"), group == 0}}))
                return false;
        }
    }
    madeGroups = true;
    return true;
}

// Chromium's groups, and a group's app connected (with `connected`, else none); whether they came up.
bool setUp(bool connected) {
    if (!makeGroups())
        return false;
    if (!connected || groupApp)
        return true;
    groupApp = test::HelperClient::connect(work, false, QStringLiteral("Poll 0-1"), false);
    return groupApp && groupApp->hears(1, 60);
}

void helperCpu(benchmark::State& state) {
    if (!setUp(state.range(0) != 0)) {
        state.SkipWithError("Chromium's groups or the group's app did not come up");
        return;
    }
    const pid_t helper = session->helper().pid();
    std::this_thread::sleep_for(std::chrono::seconds(3)); // what the group's hello set off is over
    double percent = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const double before = test::processCpuSeconds(helper);
        std::this_thread::sleep_for(std::chrono::seconds(20));
        const double used = test::processCpuSeconds(helper) - before;
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        percent = 100 * used / wall;
    }
    state.counters["cpu_percent"] = percent;
}
void pollDuration(benchmark::State& state) {
    if (!setUp(state.range(0) != 0)) {
        state.SkipWithError("Chromium's groups or the group's app did not come up");
        return;
    }
    auto prober = test::HelperClient::connect(QStringLiteral("Home"), false);
    if (!prober) {
        state.SkipWithError("no client of the helper");
        return;
    }
    std::vector<double> longestEachSecond;
    for (auto _ : state) {
        for (int second = 0; second < 15; ++second) {
            double longest = 0;
            for (const Clock::time_point end = Clock::now() + std::chrono::seconds(1); Clock::now() < end;) {
                const Clock::time_point start = Clock::now();
                if (!prober->send(Request(0, Request::Op::status), 30)) {
                    state.SkipWithError("the helper stopped answering");
                    return;
                }
                longest = std::max(longest,
                                   std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            longestEachSecond.push_back(longest);
        }
    }
    bench::countTimes(state, "", longestEachSecond);
}
// Without the group's app first (the helper then reads no groups): what the machine's load alone makes of
// the figures.
BENCHMARK(helperCpu)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(pollDuration)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(helperCpu)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(pollDuration)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    bench::DesktopRig rig(argc, argv, session);
    if (!rig.start())
        return 1;
    const int status = bench::main(argc, argv,
                                   {
                                       {"helperCpu/1", "cpu_percent", "<", 0.5, "%"},
                                       {"pollDuration/1", "median_ms", "<", 20, "ms"},
                                   });
    groupApp.reset();
    return status;
}
