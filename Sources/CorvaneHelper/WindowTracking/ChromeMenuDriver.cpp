#include "CorvaneHelper/WindowTracking/ChromeMenuDriver.h"

#include "CorvaneCore/Foundation/Logging.h"
#include "CorvaneHelper/WindowTracking/AX.h"
#include "CorvaneHelper/WindowTracking/Polling.h"
#include "CorvaneHelper/WindowTracking/TabGroupLocator.h"
#include "CorvaneHost/MainQueue.h"
#include "CorvaneHost/Services.h"

#include <QDateTime>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

namespace ChromeMenuDriver {

namespace {

using Elements = QList<host::AXElement>;

// A menu that opened, with what can be pressed on it and their labels, read together in the turn that found
// it: what is read ahead lasts that turn only.
struct Surface {
    host::AXElement window;
    Elements items;
    QStringList labels; // of each item, in the same order
};
using SurfaceCompletion = std::function<void(std::optional<Surface>)>;

const QString pressAction = QStringLiteral("AXPress");

// Runs wait for each other: a run that watched for new windows while another opened its menus would take
// those menus for its own. The queue belongs to one main queue (tests install a fresh one each).
struct RunQueue {
    std::weak_ptr<host::MainQueue> owner{};
    bool running = false;
    std::deque<std::function<void()>> waiting{};
};

RunQueue& runQueue() {
    static RunQueue queue;
    host::mainQueue(); // makes sure the program's queue exists
    const std::shared_ptr<host::MainQueue> current = host::services().mainQueue;
    if (queue.owner.expired() || queue.owner.lock() != current)
        queue = RunQueue{current};
    return queue;
}

void enqueueRun(std::function<void()> start) {
    RunQueue& queue = runQueue();
    if (queue.running) {
        queue.waiting.push_back(std::move(start));
        return;
    }
    queue.running = true;
    start();
}

void runFinished() {
    RunQueue& queue = runQueue();
    if (queue.waiting.empty()) {
        queue.running = false;
        return;
    }
    auto next = std::move(queue.waiting.front());
    queue.waiting.pop_front();
    host::mainQueue().async(std::move(next));
}

// A run's menus take Chrome longer to answer than the tracker's reads may wait, and the messaging time-out
// holds for all of Chrome's process: the run's own is set from its first attempt on, and the one Chrome had
// before is set again once the run is over, however it ends (a run dropped unfinished too), so that the
// tracker's reads of a silent Chrome go on failing within their own time-out.
class RunTimeout {
public:
    RunTimeout() = default;
    RunTimeout(const RunTimeout&) = delete;
    RunTimeout& operator=(const RunTimeout&) = delete;
    ~RunTimeout() { restore(); }

    void apply(const host::AXElement& application) {
        auto& accessibility = host::accessibility();
        if (!applied_) {
            applied_ = application;
            previous_ = accessibility.messagingTimeout(application);
        }
        accessibility.setMessagingTimeout(application, messagingTimeout);
    }

    void restore() {
        if (const auto application = std::exchange(applied_, std::nullopt))
            host::accessibility().setMessagingTimeout(*application, previous_);
    }

private:
    std::optional<host::AXElement> applied_;
    double previous_ = 0;
};

template <typename Result>
std::function<void(Result)> finishing(std::function<void(Result)> completion,
                                      std::shared_ptr<RunTimeout> timeout) {
    return [completion = std::move(completion), timeout = std::move(timeout)](Result result) {
        timeout->restore();
        completion(std::move(result));
        runFinished();
    };
}

host::AXElement runApplication(const host::AXElement& app, RunTimeout& timeout) {
    auto& accessibility = host::accessibility();
    qint32 pid = 0;
    if (accessibility.pid(app, pid) != host::AXError::success)
        return app;
    host::AXElement application = accessibility.createApplication(pid);
    timeout.apply(application);
    return application;
}

Elements extras(const host::AXElement& app, const Elements& beyond) {
    Elements found;
    for (const host::AXElement& window : AX::windows(app))
        if (!beyond.contains(window))
            found.append(window);
    return found;
}

QString summary(const Surface& surface) {
    QStringList labels;
    for (qsizetype index = 0; index < surface.labels.size() && index < summaryLength; ++index)
        if (const QString& text = surface.labels.at(index); !text.isEmpty())
            labels.append(text);
    return labels.join(QStringLiteral(" | "));
}

// The first of `windows` that offers something to press.
std::optional<Surface> surfaceAmong(const Elements& windows) {
    for (const host::AXElement& window : windows)
        if (Elements items = pressables(window); !items.isEmpty()) {
            host::accessibility().prefetchTexts(items);
            QStringList labels;
            for (const host::AXElement& item : items)
                labels.append(label(item));
            return Surface{window, std::move(items), std::move(labels)};
        }
    return std::nullopt;
}

// The control among `items` (labelled `labels`) that `matcher` names.
std::optional<host::AXElement> controlAmong(const Matcher& matcher, const Elements& items,
                                            const QStringList& labels);

// Each step of a run returns to the event loop before it reads Chrome's tree again: a step reads dozens of
// elements, a round trip to Chrome each, and the helper answers every link and client on this thread. It
// begins once Chrome (`app`) has answered: while Chrome builds or takes down a menu it answers nothing, and a
// step begun then would hold the thread until it is done. Where Chrome does not answer, the step begins all
// the same, and its reads fail at once (Chrome is taken as not answering until it answers again).
void nextTurn(const host::AXElement& app, std::function<void()> step) {
    host::accessibility().whenAnswering(app, [step = std::move(step)](bool) { step(); });
}

// Waits for the first window beyond `notIn` that offers something to press, looking every attemptInterval
// until the deadline. Listing Chrome's windows and reading a new one's items each take a turn of their own,
// and so does acting on what was found. Only the scheduled next step holds the wait.
struct SurfaceWait : std::enable_shared_from_this<SurfaceWait> {
    host::AXElement app;
    Elements notIn;
    QDateTime deadline;
    SurfaceCompletion completion;

    void look() {
        const Elements windows = extras(app, notIn);
        if (windows.isEmpty())
            return lookAgain();
        nextTurn(app, [self = shared_from_this(), windows] { self->read(windows); });
    }

    void read(const Elements& windows) {
        if (auto surface = surfaceAmong(windows))
            return nextTurn(app, [completion = std::move(completion), surface = std::move(*surface)] {
                completion(surface);
            });
        lookAgain();
    }

    void lookAgain() {
        if (host::clock().now() >= deadline)
            return nextTurn(app, [completion = std::move(completion)] { completion(std::nullopt); });
        host::mainQueue().schedule(
            attemptInterval, [self = shared_from_this()] { nextTurn(self->app, [self] { self->look(); }); });
    }
};

void waitForSurface(const host::AXElement& app, const Elements& notIn, double wait,
                    SurfaceCompletion completion) {
    auto surfaceWait = std::make_shared<SurfaceWait>();
    surfaceWait->app = app;
    surfaceWait->notIn = notIn;
    surfaceWait->deadline = host::clock().now().addMSecs(qint64(wait * 1000));
    surfaceWait->completion = std::move(completion);
    nextTurn(app, [surfaceWait] { surfaceWait->look(); });
}

// Whether pressing the element may open a menu of its own: it says so, or what it says could not be read
// (Chrome answered too late, or is taken as not answering). A menu on its way must not be taken for none, or
// the path would count as chosen although nothing was; an element that says nothing opens none.
bool mayOpenMenu(const host::AXElement& element) {
    host::AXValue value;
    switch (host::accessibility().copyAttributeValue(element, QStringLiteral("AXHasPopup"), value)) {
    case host::AXError::success:
        return std::holds_alternative<bool>(value) && std::get<bool>(value);
    case host::AXError::attributeUnsupported:
    case host::AXError::noValue:
        return false;
    default:
        return true;
    }
}

// The menus the run opened that are still open. A browser window that the last press opened is not a menu
// and stays: counting it would only send Escapes into it.
int openMenus(const host::AXElement& app, const Elements& baseline) {
    int open = 0;
    for (const host::AXElement& window : extras(app, baseline))
        if (AX::string(window, QStringLiteral("AXSubrole")) != QStringLiteral("AXStandardWindow"))
            ++open;
    return open;
}

// Menus are closed with Escape until nothing the run opened is left, then `done` runs. Each Escape is given
// its pause to take effect before the menus are counted again; the thread goes on meanwhile.
void dismiss(const host::AXElement& app, const Elements& baseline, std::function<void()> done,
             int pressed = 0) {
    if (pressed >= mostEscapes || openMenus(app, baseline) == 0)
        return done();
    auto& accessibility = host::accessibility();
    accessibility.postKeyboardEvent(escapeKeyCode, true);
    accessibility.postKeyboardEvent(escapeKeyCode, false);
    host::mainQueue().schedule(escapePause, [app, baseline, done = std::move(done), pressed]() mutable {
        nextTurn(app, [app, baseline, done = std::move(done), pressed]() mutable {
            dismiss(app, baseline, std::move(done), pressed + 1);
        });
    });
}

// After a press that Chromium acted on, Chromium closes its menus itself, though its accessibility tree lists
// them a moment longer. An Escape sent in that moment finds no menu and reaches the window, where it stops
// the page load of a tab just opened (a reopened group's tab keeps an empty title). So the run waits for the
// menus to go, within a bound, and dismisses only those still open then.
void dismissAfterLastPress(const host::AXElement& app, const Elements& baseline, std::function<void()> done) {
    nextTurn(app, [app, baseline, done = std::move(done)]() mutable {
        Polling::untilAnswered(
            app, menusClosingWait, attemptInterval, [app, baseline] { return openMenus(app, baseline) == 0; },
            [app, baseline, done = std::move(done)](bool) mutable {
                nextTurn(app,
                         [app, baseline, done = std::move(done)]() mutable { dismiss(app, baseline, done); });
            });
    });
}

// Makes the run's application element, reads the baseline and performs the anchor action; false when the
// anchor refused it.
bool begin(const host::AXElement& app, const host::AXElement& anchor, const QString& action,
           RunTimeout& timeout, host::AXElement& runApp, Elements& baseline) {
    runApp = runApplication(app, timeout);
    baseline = AX::windows(runApp);
    if (host::accessibility().performAction(anchor, action) != host::AXError::success) {
        Log::ax.error(QStringLiteral("Chrome refused %1 on the anchor").arg(action));
        return false;
    }
    return true;
}

// What a choosing and a listing run share: its attempts, each from the anchor action on, and the closing of
// what an attempt that failed opened.
struct Run : std::enable_shared_from_this<Run> {
    host::AXElement chrome; // the application as the caller gave it
    host::AXElement anchor;
    QString action;
    BringForward bringForward;
    int attempts = 0;
    std::shared_ptr<RunTimeout> timeout = std::make_shared<RunTimeout>();
    host::AXElement app; // the attempt's, with the run's messaging time-out
    Elements baseline;   // Chrome's windows before the attempt's anchor action

    virtual ~Run() = default;
    // The path's first step, once the anchor action was performed.
    virtual void firstStep() = 0;
    // Reports that the run failed.
    virtual void failed() = 0;

    // Makes the first attempt once the runs before it are over.
    void start(const host::AXElement& application, const host::AXElement& anchorElement,
               const QString& anchorAction, BringForward bringingForward) {
        chrome = application;
        anchor = anchorElement;
        action = anchorAction;
        bringForward = std::move(bringingForward);
        enqueueRun([self = shared_from_this()] { self->attempt(); });
    }

    void attempt() {
        ++attempts;
        auto self = shared_from_this();
        const auto act = [self] {
            nextTurn(self->chrome, [self] {
                if (!begin(self->chrome, self->anchor, self->action, *self->timeout, self->app,
                           self->baseline))
                    return self->failed();
                self->firstStep();
            });
        };
        if (!bringForward)
            return act();
        bringForward(act);
    }

    // Closes what the attempt opened, then makes the run once more where its menu went away (only menus were
    // pressed, so nothing is done twice) and an attempt is left, or reports the failure.
    void fail(bool menuWentAway) {
        auto self = shared_from_this();
        dismiss(app, baseline, [self, menuWentAway] {
            if (!menuWentAway || self->attempts >= mostAttempts)
                return self->failed();
            Log::ax.log(QStringLiteral("Chrome's menu went away under the run: trying once more"));
            self->attempt();
        });
    }
};

// A press refused for want of an answer may still have been carried out; one refused outright was not.
bool refusedOutright(host::AXError status) {
    return status != host::AXError::cannotComplete;
}

struct ChooseRun : Run {
    QList<Matcher> matchers;
    ChooseCompletion completion;
    StillWanted stillWanted;

    void firstStep() override { step(matchers, baseline); }
    void failed() override { completion(false); }

    // `announced`: the press before this step was of an entry that says a menu follows it, or may
    // (mayOpenMenu).
    void step(QList<Matcher> path, const Elements& known, bool announced = false) {
        auto self = std::static_pointer_cast<ChooseRun>(shared_from_this());
        const Matcher& upcoming = path.first();
        // A step that applies only where a menu opens is no longer optional once the entry pressed before it
        // announced one: a menu that comes late would otherwise be taken for none, and the path for chosen
        // although nothing was. Such a menu is given longer, since it is known to come.
        const bool optional = upcoming.onlyIfAMenuOpens && !announced;
        const double wait = upcoming.onlyIfAMenuOpens && announced ? announcedMenuWait : surfaceWait;
        waitForSurface(app, known, wait, [self, path, optional](std::optional<Surface> surface) {
            const Matcher& current = path.first();
            if (!surface && optional)
                return dismiss(self->app, self->baseline, [self] { self->completion(true); });
            if (!surface) {
                Log::ax.log(QStringLiteral("Chrome surface for %1 never appeared").arg(current.text()));
                // The press before a step that applies only where a menu opens may have done what it names.
                return self->fail(!current.onlyIfAMenuOpens);
            }
            const auto found = controlAmong(current, surface->items, surface->labels);
            if (!found) {
                Log::ax.log(QStringLiteral("nothing matched %1; surface offered: %2")
                                .arg(current.text(), summary(*surface)));
                return self->fail(false);
            }
            // A press may do what the run is for, and that is not undone: the run ends here once nobody waits
            // for it.
            if (self->stillWanted && !self->stillWanted()) {
                Log::ax.log(
                    QStringLiteral("%1 not pressed: the run is no longer wanted").arg(current.text()));
                return dismiss(self->app, self->baseline, [self] { self->completion(false); });
            }
            const Elements next = AX::windows(self->app);
            const bool opensMenu = path.size() > 1 && path.at(1).onlyIfAMenuOpens && mayOpenMenu(*found);
            if (const host::AXError status = host::accessibility().performAction(*found, pressAction);
                status != host::AXError::success) {
                Log::ax.log(QStringLiteral("%1 refused to be pressed").arg(current.text()));
                return self->fail(refusedOutright(status));
            }
            if (path.size() == 1)
                return dismissAfterLastPress(self->app, self->baseline, [self] { self->completion(true); });
            self->step(path.mid(1), next, opensMenu);
        });
    }
};

struct ListRun : Run {
    QList<Matcher> after;
    ListCompletion completion;

    void firstStep() override { walk(after, baseline); }
    void failed() override { completion({}); }

    // A listing presses nothing but menu entries: a menu that never opened or went away is tried again.
    void walk(QList<Matcher> path, const Elements& known) {
        auto self = std::static_pointer_cast<ListRun>(shared_from_this());
        waitForSurface(app, known, surfaceWait, [self, path](std::optional<Surface> surface) {
            if (!surface) {
                const QString what = path.isEmpty() ? QStringLiteral("the anchor") : path.first().text();
                Log::ax.log(
                    QStringLiteral("Chrome opened nothing for %1 \u2014 it is probably not frontmost, or "
                                   "the window raised is not its key window")
                        .arg(what));
                return self->fail(true);
            }
            if (path.isEmpty()) {
                QStringList labels;
                for (const QString& text : surface->labels)
                    if (!text.isEmpty())
                        labels.append(text);
                return dismiss(self->app, self->baseline, [self, labels] { self->completion(labels); });
            }
            const Matcher& current = path.first();
            const auto found = controlAmong(current, surface->items, surface->labels);
            if (!found) {
                Log::ax.log(QStringLiteral("nothing matched %1 while listing; surface offered: %2")
                                .arg(current.text(), summary(*surface)));
                return self->fail(false);
            }
            const Elements next = AX::windows(self->app);
            if (host::accessibility().performAction(*found, pressAction) != host::AXError::success) {
                Log::ax.log(QStringLiteral("%1 refused to be pressed").arg(current.text()));
                return self->fail(true);
            }
            self->walk(path.mid(1), next);
        });
    }
};

// Reads what pressables() asks of the surface's tree (roles and children) a level at a time, one round trip
// a level instead of one per element and question.
void readTreeAhead(const host::AXElement& surface) {
    Elements level{surface};
    for (int depth = 0; depth <= deepestLevel && !level.isEmpty(); ++depth) {
        host::accessibility().prefetch(level);
        Elements below;
        if (depth < deepestLevel)
            for (const host::AXElement& element : level)
                if (AX::string(element, QStringLiteral("AXRole")) != QStringLiteral("AXWebArea"))
                    below.append(AX::children(element));
        level = below;
    }
}

} // namespace

QString Matcher::text() const {
    if (kind == Kind::loosely)
        return titles.join(QLatin1Char('/'));
    return QStringLiteral("group \u201C") + name + QStringLiteral("\u201D");
}

void choose(const QList<Matcher>& matchers, const host::AXElement& anchor, const QString& action,
            const host::AXElement& app, ChooseCompletion completion, BringForward bringForward,
            StillWanted stillWanted) {
    if (matchers.isEmpty())
        return completion(false);
    auto run = std::make_shared<ChooseRun>();
    run->matchers = matchers;
    run->stillWanted = std::move(stillWanted);
    run->completion = finishing<bool>(std::move(completion), run->timeout);
    run->start(app, anchor, action, std::move(bringForward));
}

void list(const QList<Matcher>& after, const host::AXElement& anchor, const QString& action,
          const host::AXElement& app, ListCompletion completion, BringForward bringForward) {
    if (after.isEmpty())
        return completion({});
    auto run = std::make_shared<ListRun>();
    run->after = after;
    run->completion = finishing<QStringList>(std::move(completion), run->timeout);
    run->start(app, anchor, action, std::move(bringForward));
}

QString label(const host::AXElement& element) {
    if (const auto title = AX::string(element, QStringLiteral("AXTitle")); title && !title->isEmpty())
        return *title;
    return AX::string(element, QStringLiteral("AXDescription")).value_or(QString());
}

QList<host::AXElement> pressables(const host::AXElement& surface) {
    readTreeAhead(surface);
    Elements found;
    std::function<void(const host::AXElement&, int)> scan = [&](const host::AXElement& element, int depth) {
        if (depth > deepestLevel || found.size() >= mostPressables)
            return;
        const QString role = AX::string(element, QStringLiteral("AXRole")).value_or(QString());
        if (role == QStringLiteral("AXMenuItem") || role == QStringLiteral("AXButton"))
            found.append(element);
        if (role == QStringLiteral("AXWebArea"))
            return;
        for (const host::AXElement& child : AX::children(element))
            scan(child, depth + 1);
    };
    scan(surface, 0);
    return found;
}

std::optional<host::AXElement> control(const Matcher& matcher, const host::AXElement& surface) {
    const Elements items = pressables(surface);
    QStringList labels;
    for (const host::AXElement& item : items)
        labels.append(label(item));
    return controlAmong(matcher, items, labels);
}

namespace {

std::optional<host::AXElement> controlAmong(const Matcher& matcher, const Elements& items,
                                            const QStringList& labels) {
    if (matcher.kind == Matcher::Kind::group) {
        for (qsizetype index = 0; index < items.size(); ++index)
            if (TabGroupLocator::labelNamesGroup(labels.at(index), matcher.name))
                return items.at(index);
        return std::nullopt;
    }
    for (const QString& title : matcher.titles)
        for (qsizetype index = 0; index < items.size(); ++index)
            if (labels.at(index).contains(title, Qt::CaseInsensitive))
                return items.at(index);
    return std::nullopt;
}

} // namespace

} // namespace ChromeMenuDriver
