// Speed of the real desktop under the host layer, against a real Chromium on a private desktop session:
//   - reading one browser window's classification inputs (title, toolbar, avatar button, tab strip; the
//     helper's searches within depth 10 that skip web content, lists and text, each from the program afresh):
//     target median under 3 ms per window;
//   - a window change in Chromium (another window becomes the active one) to the observer's callback on the
//     main queue: target under 100 ms;
//   - one read of the X11 window list: target under 2 ms.
// Run by hand: build/Benchmarks/DesktopBenchmark (as root it re-runs itself as the test user).
#include "CorvaneHelper/WindowTracking/AX.h"
#include "CorvaneHost/Accessibility.h"
#include "CorvaneHost/Services.h"
#include "CorvaneHost/WindowList.h"
#include "Figures.h"
#include "Rig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <optional>

namespace {

using host::AXElement;
using host::AXError;
using host::AXValue;

test::DesktopSession* session = nullptr;
AXElement application;

template <typename T> std::optional<T> read(const AXElement& element, const QString& attribute) {
    AXValue value;
    if (host::accessibility().copyAttributeValue(element, attribute, value) != AXError::success)
        return std::nullopt;
    if (const T* typed = std::get_if<T>(&value))
        return *typed;
    return std::nullopt;
}

// The window search the helper makes (breadth first, bounded, not below the roles it skips, each level read
// ahead at once).
AXElement findDescendant(const AXElement& root, int maxDepth, const AX::Match& matches,
                         bool readTexts = false) {
    return AX::findDescendant(root, maxDepth, 2000, AX::skipRoles(), matches, nullptr, readTexts)
        .value_or(AXElement());
}

AXElement workWindow() {
    for (const AXElement& window :
         read<QList<AXElement>>(application, QStringLiteral("AXWindows")).value_or(QList<AXElement>()))
        if (read<QString>(window, QStringLiteral("AXTitle"))
                .value_or(QString())
                .endsWith(QStringLiteral(" - Chromium - Work")))
            return window;
    return {};
}

void classificationInputs(benchmark::State& state) {
    const AXElement window = workWindow();
    if (window.isNull()) {
        state.SkipWithError("no window of Work");
        return;
    }
    for (auto _ : state) {
        // Each pass of the helper starts from the program: what one read ahead ends with the turn.
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        benchmark::DoNotOptimize(read<QString>(window, QStringLiteral("AXTitle")));
        const AXElement toolbar = findDescendant(window, 10, [](const AXElement&, const QString& role) {
            return role == QLatin1String("AXToolbar");
        });
        const AXElement chip = findDescendant(
            toolbar, 3,
            [](const AXElement& element, const QString& role) {
                return (role == QLatin1String("AXButton") || role == QLatin1String("AXPopUpButton")) &&
                       read<QString>(element, QStringLiteral("AXDescription")) == QStringLiteral("Work");
            },
            true);
        const AXElement strip = findDescendant(window, 10, [](const AXElement& element, const QString& role) {
            return role == QLatin1String("AXTabGroup") &&
                   read<QStringList>(element, QStringLiteral("AXDOMClassList"))
                       .value_or(QStringList())
                       .contains(QStringLiteral("TabContainerImpl"));
        });
        if (toolbar.isNull() || chip.isNull() || strip.isNull()) {
            state.SkipWithError("a classification input was not found");
            return;
        }
    }
}
BENCHMARK(classificationInputs)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void windowChangeToCallback(benchmark::State& state) {
    QList<AXElement> windows;
    for (const AXElement& window :
         read<QList<AXElement>>(application, QStringLiteral("AXWindows")).value_or(QList<AXElement>()))
        if (read<QString>(window, QStringLiteral("AXSubrole")) == QStringLiteral("AXStandardWindow"))
            windows.append(window);
    if (windows.size() < 2) {
        state.SkipWithError("fewer than two windows");
        return;
    }
    std::optional<AXElement> activated;
    std::shared_ptr<host::AXObserver> observer;
    host::accessibility().createObserver(
        session->chromiumPid(), [&](const AXElement& element, const QString&) { activated = element; },
        observer);
    observer->addNotification(application, host::AXNotification::focusedWindowChanged);
    int next = 0;
    for (auto _ : state) {
        const AXElement target = windows[next++ % windows.size()];
        test::DesktopSession::waitUntil([] { return false; }, 0.05); // let the previous change settle
        activated.reset();
        QElapsedTimer clock;
        clock.start();
        host::accessibility().performAction(target, QStringLiteral("AXRaise"));
        if (!test::DesktopSession::waitUntil([&] { return activated == target; }, 5)) {
            state.SkipWithError("no notification of the change");
            return;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(windowChangeToCallback)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void x11WindowList(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(host::windowList().windowList(
            host::WindowList::optionOnScreenOnly | host::WindowList::optionExcludeDesktopElements,
            host::WindowList::nullWindowID));
}
BENCHMARK(x11WindowList)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    bench::DesktopRig rig(argc, argv, session);
    if (!rig.start())
        return 1;
    session->openWindow(QStringLiteral("Work"));
    application = host::accessibility().createApplication(session->chromiumPid());
    host::accessibility().setMessagingTimeout(application, 0.5);
    test::DesktopSession::waitUntil([] { return !workWindow().isNull(); }, 30);
    session->openWindow(QStringLiteral("Home"));
    test::DesktopSession::waitUntil(
        [] {
            return read<QList<AXElement>>(application, QStringLiteral("AXWindows"))
                       .value_or(QList<AXElement>())
                       .size() >= 4;
        },
        30);
    const int result = bench::main(argc, argv,
                                   {
                                       {"classificationInputs", "time", "<", 3, "ms"},
                                       {"windowChangeToCallback", "time", "<", 100, "ms"},
                                       {"x11WindowList", "time", "<", 2, "ms"},
                                   });
    // The accessibility service goes before the session's buses do.
    application = {};
    host::replaceService(host::services().accessibility, {});
    return result;
}
