#include "CorvaneHelper/WindowTracking/AXProfileSource.h"

#include "CorvaneCore/Foundation/Logging.h"
#include "CorvaneCore/Foundation/NameOrder.h"
#include "CorvaneCore/Foundation/Paths.h"
#include "CorvaneCore/Messaging/IPCProtocol.h"
#include "CorvaneCore/ProxyApps/ChromeWindows.h"
#include "CorvaneHelper/WindowTracking/ChromeMenuDriver.h"
#include "CorvaneHelper/WindowTracking/Polling.h"
#include "CorvaneHelper/WindowTracking/TabGroupLocator.h"
#include "CorvaneHelper/WindowTracking/WindowActions.h"
#include "CorvaneHost/MainQueue.h"
#include "CorvaneHost/Services.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

const QString standardWindow = QStringLiteral("AXStandardWindow");
const QString attachReason = QStringLiteral("attach");
const QString periodicReason = QStringLiteral("periodic");

QDateTime now() {
    return host::clock().now();
}

QDateTime later(double seconds) {
    return now().addMSecs(qint64(seconds * 1000));
}

std::optional<quint32> windowNumberOf(const host::AXElement& window) {
    const auto number = AX::number(window, QStringLiteral("AXWindowNumber"));
    if (!number || *number < 1 || *number > double(std::numeric_limits<quint32>::max()))
        return std::nullopt;
    return quint32(*number);
}

double secondsSince(const QDateTime& time) {
    return double(time.msecsTo(now())) / 1000.0;
}

bool trusted() {
    return host::accessibility().isProcessTrusted();
}

// Only classified browser windows of the profile.
WatchScope profileOnly(const QString& profileDirectory) {
    return WatchScope{profileDirectory, std::nullopt, false, false, false};
}

// A completion that runs once: later calls are dropped.
template <typename Result> std::function<void(Result)> once(std::function<void(Result)> completion) {
    auto slot = std::make_shared<std::function<void(Result)>>(std::move(completion));
    return [slot](Result result) {
        Q_ASSERT(*slot);
        if (!*slot)
            return;
        auto done = std::move(*slot);
        *slot = nullptr;
        done(std::move(result));
    };
}

} // namespace

const QStringList AXProfileSource::tabGroupsMenuTitles{QStringLiteral("Tab Groups"),
                                                       QStringLiteral("Tab group"), QStringLiteral("Groups")};
const QStringList AXProfileSource::moveTitles{QStringLiteral("Move group to new window"),
                                              QStringLiteral("Move group")};
const QStringList AXProfileSource::closeTitles{QStringLiteral("Close group"),
                                               QStringLiteral("Close and hide group")};
// Chromium on this desktop makes each saved group's entry of its "Tab groups" menu a menu of its own, which
// opens the group ("Open group", "Open group in new window") or, for a group that is open, moves it ("Move
// group to new window"); where the entry opens no menu, pressing it has opened the group.
const QStringList AXProfileSource::openTitles{QStringLiteral("Open group")};
const QStringList AXProfileSource::openInOwnWindowTitles{QStringLiteral("Open group in new window"),
                                                         QStringLiteral("Move group to new window")};

void axObserverCallback(std::weak_ptr<AXProfileSource> context, const host::AXElement& element,
                        const QString& notification) {
    if (context.expired())
        return;
    host::mainQueue().async([context, element, notification] {
        if (auto source = context.lock())
            source->handleNotification(notification, element);
    });
}

AXProfileSource::AXProfileSource() = default;

AXProfileSource::~AXProfileSource() {
    for (const auto& timer : {reconcileTimer_, fastTimer_, groupTimer_, settledTimer_})
        if (timer)
            timer->cancel();
}

// MARK: Start, stop and Chrome's launch and exit

// Attached means running (an exit detaches): the list of running programs is asked only while detached, which
// keeps a report for every client cheap.
bool AXProfileSource::isChromeRunning() const {
    return chromePID_.has_value() || runningChrome().has_value();
}

std::optional<host::RunningApplication> AXProfileSource::runningChrome() const {
    return ChromeWindows::runningChrome();
}

void AXProfileSource::start() {
    classifier_.profiles = ChromeProfiles::load();
    observeWorkspace();
    attachToChrome(0);
    std::weak_ptr<AXProfileSource> weak = weak_from_this();
    reconcileTimer_ = host::mainQueue().schedule(
        reconcileInterval,
        [weak] {
            if (auto self = weak.lock())
                self->refresh(periodicReason);
        },
        true);
}

void AXProfileSource::stop() {
    for (auto* timer : {&reconcileTimer_, &fastTimer_, &groupTimer_, &settledTimer_}) {
        if (*timer)
            (*timer)->cancel();
        timer->reset();
    }
    observer_.reset();
    if (applicationObserver_)
        host::workspace().removeApplicationObserver(*applicationObserver_);
    applicationObserver_.reset();
}

void AXProfileSource::observeWorkspace() {
    if (applicationObserver_)
        return;
    std::weak_ptr<AXProfileSource> weak = weak_from_this();
    applicationObserver_ = host::workspace().addApplicationObserver(
        [weak](host::ApplicationEvent event, const host::RunningApplication& application) {
            auto self = weak.lock();
            if (!self || application.bundleIdentifier != Corvane::chromeBundleID)
                return;
            if (event == host::ApplicationEvent::didLaunch)
                self->chromeLaunched(application.processIdentifier);
            else
                self->chromeTerminated(application.processIdentifier);
        });
}

void AXProfileSource::chromeLaunched(qint32 pid) {
    // A second start of the browser (asked for a window, it hands the request over and ends) is no launch
    // while the attached one runs on.
    if (chromePID_ && *chromePID_ != pid && host::workspace().runningApplication(*chromePID_).has_value()) {
        Log::ax.debug(QStringLiteral("ignoring launch of transient Chrome process %1").arg(pid));
        return;
    }
    settlingUntil_ = later(settlingTime);
    attachToChrome(launchRetries);
    tellDelegate();
    // The reports' confidence changes when the settling time ends: the clients hear it then.
    if (settledTimer_)
        settledTimer_->cancel();
    std::weak_ptr<AXProfileSource> weak = weak_from_this();
    settledTimer_ = host::mainQueue().schedule(settlingTime, [weak] {
        if (auto self = weak.lock())
            self->tellDelegate();
    });
}

void AXProfileSource::chromeTerminated(qint32 pid) {
    if (!chromePID_ || *chromePID_ != pid) {
        Log::ax.debug(QStringLiteral("ignoring exit of transient Chrome process %1").arg(pid));
        return;
    }
    Log::ax.info(QStringLiteral("Chrome terminated"));
    observer_.reset();
    observerDeferred_ = false;
    chromePID_.reset();
    appElement_.reset();
    windows_.clear();
    pendingLaunches_.clear();
    tellDelegate();
}

void AXProfileSource::attachToChrome(int retriesRemaining) {
    const auto chrome = runningChrome();
    if (!chrome)
        return;
    const qint32 pid = chrome->processIdentifier;
    if (chromePID_ == pid && observer_)
        return;
    observer_.reset();
    if (chromePID_ != pid) {
        unseenWindowsSince_.reset();
        toldUnseenWindows_ = false;
    }
    auto& accessibility = host::accessibility();
    chromePID_ = pid;
    appElement_ = accessibility.createApplication(pid);
    accessibility.setMessagingTimeout(*appElement_, messagingTimeout);
    observerDeferred_ = !accessibility.isProcessTrusted();
    if (observerDeferred_) {
        Log::ax.log(QStringLiteral("not trusted for Accessibility yet; deferring observer"));
        return;
    }
    wakeAccessibilityTree(*appElement_);

    std::weak_ptr<AXProfileSource> weak = weak_from_this();
    std::shared_ptr<host::AXObserver> created;
    const host::AXError status = accessibility.createObserver(
        pid,
        [weak](const host::AXElement& element, const QString& notification) {
            axObserverCallback(weak, element, notification);
        },
        created);
    if (status == host::AXError::success && created) {
        observer_ = created;
        for (const QString& notification :
             {host::AXNotification::windowCreated, host::AXNotification::focusedWindowChanged,
              host::AXNotification::mainWindowChanged})
            observer_->addNotification(*appElement_, notification);
        Log::ax.info(QStringLiteral("attached to Chrome pid %1").arg(pid));
        refresh(attachReason);
        return;
    }
    if (retriesRemaining < 1) {
        Log::ax.error(QStringLiteral("AXObserverCreate failed: %1").arg(int(status)));
        return;
    }
    host::mainQueue().schedule(retryDelay, [weak, retriesRemaining] {
        if (auto self = weak.lock())
            self->attachToChrome(retriesRemaining - 1);
    });
}

void AXProfileSource::wakeAccessibilityTree(const host::AXElement& application) {
    lastWakeAttempt_ = now();
    // Asking for the enhanced interface is what makes Chrome build and publish its tree.
    host::accessibility().setAttributeValue(application, QStringLiteral("AXEnhancedUserInterface"), true);
}

void AXProfileSource::handleNotification(const QString& notification, const host::AXElement& element) {
    if (notification == host::AXNotification::uiElementDestroyed) {
        const auto before = windows_.size();
        std::erase_if(windows_, [&](const TrackedWindow& window) { return window.ref.element == element; });
        if (windows_.size() != before)
            tellDelegate();
        return;
    }
    if (notification == host::AXNotification::titleChanged) {
        if (!find(AXWindowRef{element}) ||
            std::find(retitled_.begin(), retitled_.end(), element) != retitled_.end())
            return;
        retitled_.push_back(element);
    } else if (!refreshReason_) {
        refreshReason_ = notification;
    }
    catchUpOnceTheQueueIsDrained();
}

// Chrome announces a change as a burst of notifications (a page that retitles itself, a window that is
// minimised): reading the windows once after the burst costs one read where one for each notification would
// cost as many, and, while Chrome does not answer, as many waits for its time-out before a client's request
// queued behind them is answered. The read waits for Chrome to answer first, without holding the thread:
// Chrome announces while it builds a window or a menu, and answers nothing until it is done.
void AXProfileSource::catchUpOnceTheQueueIsDrained() {
    if (catchUpQueued_)
        return;
    catchUpQueued_ = true;
    const auto catchUp = [weak = weak_from_this()](bool) {
        if (auto self = weak.lock())
            self->catchUp();
    };
    if (appElement_)
        host::accessibility().whenAnswering(*appElement_, catchUp);
    else
        host::mainQueue().async([catchUp] { catchUp(true); });
}

void AXProfileSource::catchUp() {
    if (!std::exchange(catchUpQueued_, false))
        return;
    const std::vector<host::AXElement> retitled = std::exchange(retitled_, {});
    const std::optional<QString> reason = std::exchange(refreshReason_, std::nullopt);
    bool changed = false;
    for (const host::AXElement& element : retitled) {
        TrackedWindow* window = find(AXWindowRef{element});
        if (!window)
            continue;
        window->title = AX::string(element, QStringLiteral("AXTitle"));
        if (window->classification.isUnclassified())
            window->classification = classifier_.classify(element, std::nullopt, std::nullopt);
        changed = true;
    }
    if (changed)
        tellDelegate();
    if (reason)
        refreshNow(*reason);
}

// Work that reads or drives Chrome begins once Chrome has answered a request sent for it, or has let its
// time-out pass, after which its reads fail at once: the main thread, which answers every link and client,
// never waits on a Chrome that has stopped. A refresh asked for before the work is done first, unless
// `passFirst` says the work must see Chrome as it is before any pass.
void AXProfileSource::whenChromeAnswers(std::function<void()> work, bool passFirst) {
    // A Chrome started since the last pass is attached first: the work waits for its first pass.
    if (!appElement_ && trusted())
        attachToChrome(0);
    if (!appElement_ || !trusted())
        return work();
    // The work is done whether or not the tracker is still there: it answers its caller for a tracker gone.
    host::accessibility().whenAnswering(*appElement_,
                                        [weak = weak_from_this(), work = std::move(work), passFirst](bool) {
                                            if (auto self = weak.lock(); self && passFirst)
                                                self->catchUp();
                                            work();
                                        });
}

// MARK: Reconciliation

// Refreshes asked for while one waits for Chrome are one pass; it tells the clients as the most telling of
// their reasons asks (an attach always tells, a periodic pass that changed nothing leaves the groups to their
// poll).
void AXProfileSource::refresh(const QString& reason) {
    if (reason == attachReason || !refreshReason_ || *refreshReason_ == periodicReason)
        refreshReason_ = reason;
    catchUpOnceTheQueueIsDrained();
}

void AXProfileSource::refreshNow(const QString& reason) {
    if (!trusted())
        return;
    // Attached while not yet trusted (the usual first run): the observer is made once trust is there. A pass
    // that attaches leaves the reading to the attach's own, which waits for Chrome's answer.
    if (!appElement_ || observerDeferred_)
        return attachToChrome(0);

    std::vector<host::AXElement> standard;
    for (const host::AXElement& window : AX::windows(*appElement_))
        if (AX::string(window, QStringLiteral("AXSubrole")) == standardWindow)
            standard.push_back(window);

    // The window server is asked only when accessibility shows no window: listing the running programs to
    // find Chrome's costs more than the rest of a pass.
    const std::optional<int> kept = standard.empty() ? windowsTheWindowServerKeeps(windows_) : std::nullopt;
    const bool keepMap = standard.empty() && kept != 0;
    const bool answeringNews = noteAnswering(!keepMap);

    if (keepMap) {
        if (answeringNews)
            tellDelegate();
        const QString detail =
            kept ? QStringLiteral("the window server still lists %1 of them, so Chrome is not answering")
                       .arg(*kept)
                 : QStringLiteral("this process cannot see other applications' windows, so there is no "
                                  "evidence either way");
        Log::ax.log(QStringLiteral(
                        "Accessibility reported no Chrome windows; %1 \u2014 keeping the window map we had")
                        .arg(detail));
        noteUnseenWindows(kept ? std::optional<bool>(*kept > 0) : std::nullopt);
        if (!lastWakeAttempt_ || secondsSince(*lastWakeAttempt_) >= wakeInterval) {
            Log::ax.log(QStringLiteral("asking Chrome to publish its accessibility tree"));
            wakeAccessibilityTree(*appElement_);
        }
        return;
    }
    unseenWindowsSince_.reset();

    const auto before = windows_.size();
    std::erase_if(windows_, [&](const TrackedWindow& tracked) {
        return std::find(standard.begin(), standard.end(), tracked.ref.element) == standard.end();
    });
    bool changed = windows_.size() != before;

    for (const host::AXElement& element : standard) {
        const auto title = AX::string(element, QStringLiteral("AXTitle"));
        TrackedWindow* tracked = find(AXWindowRef{element});
        if (!tracked) {
            const auto attributed = consumePendingLaunch(element);
            TrackedWindow window;
            window.ref = AXWindowRef{element};
            window.classification = classifier_.classify(element, attributed, lastFocusedProfile_);
            window.title = title;
            window.windowNumber = windowNumberOf(element);
            window.metAt = now();
            windows_.push_back(window);
            if (observer_)
                for (const QString& notification :
                     {host::AXNotification::uiElementDestroyed, host::AXNotification::titleChanged,
                      host::AXNotification::windowMiniaturized, host::AXNotification::windowDeminiaturized})
                    observer_->addNotification(element, notification);
            const Classification& c = window.classification;
            Log::ax.info(QStringLiteral("window %1 -> %2 via %3 kind=%4")
                             .arg(title.value_or(QStringLiteral("?")),
                                  c.profileDirectory.value_or(QStringLiteral("unknown")),
                                  c.source ? toString(*c.source) : QStringLiteral("none"), toString(c.kind)));
            changed = true;
        } else if (tracked->classification.isUnclassified()) {
            tracked->classification = classifier_.classify(element, std::nullopt, lastFocusedProfile_);
            tracked->title = title;
            if (!tracked->classification.isUnclassified())
                changed = true;
        } else if (tracked->title != title) {
            tracked->title = title;
        }
        // A window that could not yet be told from another of its size when it was found gets its number
        // once it can, and so does one given another's number (its own was not listed yet).
        if (tracked && (!tracked->windowNumber || numberShared(*tracked)))
            tracked->windowNumber = windowNumberOf(element);
    }

    if (const auto focused = AX::element(*appElement_, QStringLiteral("AXFocusedWindow")))
        if (const TrackedWindow* window = find(AXWindowRef{*focused});
            window && window->classification.kind != WindowKind::incognito &&
            window->classification.profileDirectory)
            lastFocusedProfile_ = window->classification.profileDirectory;

    const QDateTime current = now();
    // A launch that opened no window of its own (links into a window the profile already has) lapses; the
    // zero it made unsure is certain again, and the watchers must hear so or they wait on the unsure zero.
    const bool launchesLapsed = std::erase_if(pendingLaunches_, [&](const PendingLaunch& launch) {
                                    return launch.deadline < current;
                                }) > 0;
    updateFastTimer();
    // A periodic pass that found the windows as they were leaves their groups to the group poll, which reads
    // them within its interval anyway: read here too, every window's strip was read twice.
    const bool groupsLeftToPoll = reason == periodicReason && !changed && groupTimer_;
    const bool groupsChanged = !groupsLeftToPoll && refreshGroups(false);
    if (changed || launchesLapsed || groupsChanged || answeringNews || reason == attachReason)
        tellDelegate();
}

// Chrome reads the desktop's accessibility switch once, at its start: one started while the switch was off
// shows its windows on screen but never publishes them, whatever is done later.
void AXProfileSource::noteUnseenWindows(std::optional<bool> visibleWindows) {
    if (visibleWindows != true) {
        unseenWindowsSince_.reset();
        return;
    }
    if (!unseenWindowsSince_) {
        unseenWindowsSince_ = now();
        return;
    }
    if (toldUnseenWindows_ || secondsSince(*unseenWindowsSince_) < unseenWindowsGrace)
        return;
    toldUnseenWindows_ = true;
    Log::ax.log(QStringLiteral("Chrome shows windows that its accessibility tree does not publish; quit and "
                               "reopen Chrome so that its windows can be seen"));
}

std::optional<QString> AXProfileSource::consumePendingLaunch(const host::AXElement& window) {
    const AXWindowRef ref{window};
    for (auto it = pendingLaunches_.begin(); it != pendingLaunches_.end(); ++it) {
        if (it->listed && !it->preexisting.contains(ref)) {
            QString profile = it->profileDirectory;
            pendingLaunches_.erase(it);
            return profile;
        }
    }
    return std::nullopt;
}

void AXProfileSource::updateFastTimer() {
    const bool needed = !pendingLaunches_.empty() ||
                        std::any_of(windows_.begin(), windows_.end(), [this](const TrackedWindow& window) {
                            return window.classification.isUnclassified() || numberSought(window);
                        });
    if (!needed) {
        if (fastTimer_)
            fastTimer_->cancel();
        fastTimer_.reset();
        fastTimerDeadline_.reset();
        return;
    }
    if (fastTimer_)
        return;
    fastTimerDeadline_ = later(fastDuration);
    std::weak_ptr<AXProfileSource> weak = weak_from_this();
    fastTimer_ = host::mainQueue().schedule(
        fastInterval,
        [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            if (self->fastTimerDeadline_ && now() > *self->fastTimerDeadline_) {
                if (self->fastTimer_)
                    self->fastTimer_->cancel();
                self->fastTimer_.reset();
                return;
            }
            self->refresh(QStringLiteral("fast"));
        },
        true);
}

std::optional<host::AXElement> AXProfileSource::liveTabStrip(const AXWindowRef& ref) {
    TrackedWindow* window = find(ref);
    if (!window)
        return std::nullopt;
    // Chrome rebuilds its tab strip now and then; a kept strip that no longer answers is searched again. Its
    // role alone does not tell: the accessibility library answers a gone element's role from what it kept.
    // Its children are asked of Chrome, and a live strip has at least its new-tab button.
    const bool stale = window->tabStrip && (!AX::string(*window->tabStrip, QStringLiteral("AXRole")) ||
                                            AX::children(*window->tabStrip).isEmpty());
    if (!window->didSeekTabStrip || !window->tabStrip || stale) {
        window->tabStrip = TabGroupLocator::tabStrip(ref.element);
        window->didSeekTabStrip = true;
    }
    return window->tabStrip;
}

bool AXProfileSource::refreshGroups(bool force) {
    if (!trusted())
        return false;
    if (!force && watchedGroups_.isEmpty() && pendingGroupOpens_.isEmpty())
        return false;
    if (!chromeIsAnsweringAX())
        return false;
    bool changed = false;
    std::vector<AXWindowRef> refs;
    QList<host::AXElement> keptStrips;
    for (const TrackedWindow& window : windows_) {
        refs.push_back(window.ref);
        if (window.classification.kind == WindowKind::browser && window.tabStrip)
            keptStrips.append(*window.tabStrip);
    }
    // Every window's strip together, in a few round trips for all of them.
    const QList<StripItems> keptItems = TabGroupLocator::readAhead(keptStrips);
    for (const AXWindowRef& ref : refs) {
        const TrackedWindow* window = find(ref);
        if (!window || window->classification.kind != WindowKind::browser)
            continue;
        const auto strip = liveTabStrip(ref);
        TrackedWindow* entry = find(ref);
        if (!strip) {
            if (!entry->groups.isEmpty()) {
                entry->groups.clear();
                changed = true;
            }
            continue;
        }
        const qsizetype kept = keptStrips.indexOf(*strip);
        const StripGroups read =
            kept >= 0 ? TabGroupLocator::groupsAmong(keptItems.at(kept), knownGroupNames(*entry))
                      : TabGroupLocator::readGroups(*strip, knownGroupNames(*entry));
        noteUnknownHeaders(read.unknownHeaders);
        entry->unknownGroupHeaders = !read.unknownHeaders.isEmpty();
        const QStringList& names = read.names;
        // A group shown is no longer being opened, however the group came to show: Chromium opens one
        // reopened through its menus before the run through them is over, so it may have shown already when
        // it was marked. Only the profile's own windows show its group.
        if (entry->classification.profileDirectory)
            for (const QString& name : names)
                pendingGroupOpens_.remove(groupOfProfile(*entry->classification.profileDirectory, name));
        if (names == entry->groups)
            continue;
        entry->groups = names;
        changed = true;
    }
    return changed;
}

void AXProfileSource::armGroupTimer() {
    if (watchedGroups_.isEmpty() && pendingGroupOpens_.isEmpty()) {
        if (groupTimer_)
            groupTimer_->cancel();
        groupTimer_.reset();
        return;
    }
    if (groupTimer_)
        return;
    std::weak_ptr<AXProfileSource> weak = weak_from_this();
    groupTimer_ = host::mainQueue().schedule(
        groupInterval,
        [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            // Detached, there is nothing to read; the list of running programs is left to the periodic pass.
            if (self->groupPollQueued_ || !self->appElement_)
                return;
            self->groupPollQueued_ = true;
            self->whenChromeAnswers([weak] {
                auto self = weak.lock();
                if (!self)
                    return;
                self->groupPollQueued_ = false;
                if (self->refreshGroups(false))
                    self->tellDelegate();
                if (self->watchedGroups_.isEmpty() && self->pendingGroupOpens_.isEmpty()) {
                    if (self->groupTimer_)
                        self->groupTimer_->cancel();
                    self->groupTimer_.reset();
                }
            });
        },
        true);
}

bool AXProfileSource::chromeIsAnsweringAX() {
    if (!trusted() || !appElement_)
        return true;
    if (lastResponsiveness_ && secondsSince(lastResponsiveness_->checked) < answeringCacheTime)
        return lastResponsiveness_->isAnswering;
    const bool answering = !AX::windows(*appElement_).isEmpty() || windowsTheWindowServerKeeps(windows_) == 0;
    if (noteAnswering(answering))
        tellDelegate();
    return answering;
}

bool AXProfileSource::noteAnswering(bool answering) {
    lastResponsiveness_ = Responsiveness{now(), answering};
    const bool news = answeringSaid_ && *answeringSaid_ != answering;
    if (news)
        answeringSaid_.reset(); // the reports made for the news say it again
    return news;
}

// A report never waits on Chrome: it says what the last look found (not answering before the first), and a
// look older than the cache time is taken again once Chrome answers (or has let its time-out pass); the
// clients hear it when a look finds otherwise than a report said.
bool AXProfileSource::chromeAnsweredLastLook() {
    if (!trusted() || !appElement_)
        return true;
    if (!lastResponsiveness_ || secondsSince(lastResponsiveness_->checked) >= answeringCacheTime)
        lookWhetherChromeAnswers();
    answeringSaid_ = lastResponsiveness_ && lastResponsiveness_->isAnswering;
    return *answeringSaid_;
}

void AXProfileSource::lookWhetherChromeAnswers() {
    if (std::exchange(answeringLookQueued_, true))
        return;
    whenChromeAnswers([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self)
            return;
        self->answeringLookQueued_ = false;
        self->chromeIsAnsweringAX();
    });
}

std::optional<int> AXProfileSource::windowsTheWindowServerKeeps(const std::vector<TrackedWindow>& windows) {
    std::vector<quint32> numbers;
    for (const TrackedWindow& window : windows)
        if (window.windowNumber)
            numbers.push_back(*window.windowNumber);
    if (!numbers.empty())
        return ChromeWindows::listedCount(numbers);
    if (!ChromeWindows::canSeeOtherApplicationsWindows())
        return std::nullopt;
    return ChromeWindows::onScreenCount();
}

void AXProfileSource::tellDelegate() {
    if (auto delegate = delegate_.lock())
        delegate->windowsDidChange(*this);
}

bool AXProfileSource::numberShared(const TrackedWindow& window) const {
    return std::count_if(windows_.begin(), windows_.end(), [&](const TrackedWindow& other) {
               return other.windowNumber == window.windowNumber;
           }) > 1;
}

// A new window's number is what counts it while Chrome does not answer, and Chrome may stop answering any
// moment: one not listed yet when the window was found (or given another's) is sought again at fast passes,
// not only at the periodic one. For a while only: two windows alike on the window server (the same title and
// place) share one number for as long as they stay alike, and a desktop that never lists a window would have
// fast passes for good.
bool AXProfileSource::numberSought(const TrackedWindow& window) const {
    return (!window.windowNumber || numberShared(window)) && secondsSince(window.metAt) < fastDuration &&
           ChromeWindows::canSeeOtherApplicationsWindows();
}

TrackedWindow* AXProfileSource::find(const AXWindowRef& ref) {
    for (TrackedWindow& window : windows_)
        if (window.ref == ref)
            return &window;
    return nullptr;
}

// MARK: Counts and reports

void AXProfileSource::updateProfiles(const std::vector<ChromeProfile>& profiles) {
    classifier_.profiles = profiles;
}

void AXProfileSource::updateWatched(const std::vector<WatchScope>& scopes) {
    watchedGroups_.clear();
    for (const WatchScope& scope : scopes)
        if (scope.tabGroup)
            watchedGroups_.insert(*scope.tabGroup);
    armGroupTimer();
}

// The windows there before the launch are the map's at once, and those Chrome lists once it answers: a
// launched window takes Chrome far longer to build than one answer.
void AXProfileSource::noteLaunch(const QString& profileDirectory) {
    PendingLaunch launch{profileDirectory, later(pendingLaunchLifetime), {}, ++launchesNoted_};
    for (const TrackedWindow& window : windows_)
        launch.preexisting.insert(window.ref);
    launch.listed = !appElement_ || !trusted();
    pendingLaunches_.push_back(std::move(launch));
    updateFastTimer();
    if (pendingLaunches_.back().listed)
        return;
    // Chrome's list is read before any pass that waited with it, which could otherwise take a window it
    // had before for the launched one.
    const bool passFirst = false;
    whenChromeAnswers(
        [weak = weak_from_this(), id = launchesNoted_] {
            auto self = weak.lock();
            if (!self)
                return;
            const auto launch = std::find_if(self->pendingLaunches_.begin(), self->pendingLaunches_.end(),
                                             [id](const PendingLaunch& pending) { return pending.id == id; });
            if (launch == self->pendingLaunches_.end())
                return;
            if (self->appElement_)
                for (const host::AXElement& window : AX::windows(*self->appElement_))
                    launch->preexisting.insert(AXWindowRef{window});
            launch->listed = true;
        },
        passFirst);
}

std::vector<TrackedWindow> AXProfileSource::windows(const WatchScope& scope) const {
    std::vector<TrackedWindow> found;
    const bool wholeProfile = !scope.tabGroup || scope.tabGroup->isEmpty();
    for (const TrackedWindow& window : windows_) {
        const Classification& c = window.classification;
        if (!c.profileDirectory || !sameName(*c.profileDirectory, scope.profileDirectory))
            continue;
        bool counts = false;
        switch (c.kind) {
        case WindowKind::browser:
            counts = !scope.tabGroup ||
                     std::any_of(window.groups.begin(), window.groups.end(),
                                 [&](const QString& group) { return sameName(group, *scope.tabGroup); });
            break;
        case WindowKind::app:
            counts = scope.countAppWindows && wholeProfile;
            break;
        case WindowKind::incognito:
            counts = scope.includeIncognito && wholeProfile;
            break;
        }
        if (counts)
            found.push_back(window);
    }
    return found;
}

std::optional<TrackedWindow> AXProfileSource::anyWindow(const WatchScope& scope) const {
    const auto found = windows(scope);
    if (found.empty())
        return std::nullopt;
    for (const TrackedWindow& window : found)
        if (AX::boolean(window.ref.element, QStringLiteral("AXMinimized")) != true)
            return window;
    return found.front();
}

AXProfileSource::GroupOfProfile AXProfileSource::groupOfProfile(const QString& profileDirectory,
                                                                const QString& group) {
    return {canonicalName(profileDirectory), canonicalName(group)};
}

bool AXProfileSource::isOpening(const QString& profileDirectory, const QString& group) {
    const GroupOfProfile key = groupOfProfile(profileDirectory, group);
    const auto entry = pendingGroupOpens_.constFind(key);
    if (entry == pendingGroupOpens_.constEnd())
        return false;
    if (now() > *entry) {
        pendingGroupOpens_.remove(key);
        return false;
    }
    return true;
}

bool AXProfileSource::windowsWithUnreadableStrip(const QString& profileDirectory) const {
    return std::any_of(windows_.begin(), windows_.end(), [&](const TrackedWindow& window) {
        return window.classification.profileDirectory &&
               sameName(*window.classification.profileDirectory, profileDirectory) &&
               window.classification.kind == WindowKind::browser &&
               ((window.didSeekTabStrip && !window.tabStrip) || window.unknownGroupHeaders);
    });
}

// The texts read from Chrome's tab strip are those of its English interface: a Chrome that speaks another
// language shows headers of another form, whose groups are never guessed at (the strip counts as unreadable).
void AXProfileSource::noteUnknownHeaders(const QStringList& headers) {
    if (headers.isEmpty() || toldOfUnknownHeaders_)
        return;
    toldOfUnknownHeaders_ = true;
    Log::ax.log(
        QStringLiteral("tab group headers of no known form, as from Chrome's interface in a language other "
                       "than English; its tab groups are not read: %1")
            .arg(headers.first()));
}

ProfileWindowReport AXProfileSource::report(const WatchScope& scope) {
    if (!isChromeRunning())
        return {0, CountConfidence::certain, false};
    const auto counted = windows(scope);
    if (!counted.empty())
        return {qint64(counted.size()), CountConfidence::certain, true};

    const bool unsure =
        std::any_of(windows_.begin(), windows_.end(),
                    [](const TrackedWindow& window) { return window.classification.isUnclassified(); }) ||
        (settlingUntil_ && now() < *settlingUntil_) || !pendingLaunches_.empty() || !trusted();
    const bool answering = chromeAnsweredLastLook();
    CountConfidence confidence =
        (!answering || unsure) ? CountConfidence::unclassified : CountConfidence::certain;
    if (!scope.tabGroup)
        return {0, confidence, true};
    if (isOpening(scope.profileDirectory, *scope.tabGroup))
        confidence = CountConfidence::unclassified;
    if (scope.tabGroup->isEmpty())
        return {0, confidence, true};
    if (windowsWithUnreadableStrip(scope.profileDirectory))
        confidence = CountConfidence::unclassified;
    return {0, confidence, true};
}

// MARK: Tab groups

std::vector<TabGroupInfo> AXProfileSource::assemble(const QHash<QString, int>& open,
                                                    const QSet<QString>& saved) {
    QSet<QString> names = saved;
    for (auto it = open.begin(); it != open.end(); ++it)
        names.insert(it.key());
    QStringList sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end(), NameOrder::less);
    std::vector<TabGroupInfo> groups;
    for (const QString& name : sorted)
        groups.push_back(TabGroupInfo{name, open.contains(name), saved.contains(name), open.value(name, 0)});
    return groups;
}

// MARK: One tab-group operation at a time

// A tab-group operation raises a window and opens Chrome's menus; Chrome closes its menus when another window
// is raised, so an operation that raised a window while another's menus were open would spoil that one. The
// operations (a group's activation, the deep listing, a group's close, a group's move) therefore run one
// after another, each from its raise to its answer.
void AXProfileSource::runGroupOperation(GroupOperation operation) {
    if (groupOperationRunning_) {
        waitingGroupOperations_.push_back(std::move(operation));
        return;
    }
    groupOperationRunning_ = true;
    startGroupOperation(std::move(operation));
}

AXProfileSource::GroupOperation AXProfileSource::withPatience(double patience, std::function<void()> notDone,
                                                              PatientOperation operation) {
    const CallerWaits callerWaits = [answerBy = later(patience)] { return now() < answerBy; };
    return [patience, callerWaits, notDone = std::move(notDone),
            operation = std::move(operation)](const Finished& finished) {
        if (callerWaits())
            return operation(finished, callerWaits);
        Log::ax.log(
            QStringLiteral("a tab-group operation waited its turn past its caller's patience of %1 s; "
                           "answered as not done")
                .arg(patience));
        notDone();
        finished();
    };
}

template <typename Answer>
void AXProfileSource::runGroupOperation(std::optional<double> patience,
                                        std::function<void(Answer)> completion,
                                        std::function<Answer()> notDone, Answer whenGone,
                                        GroupWork<Answer> work) {
    std::weak_ptr<AXProfileSource> weak = weak_from_this();
    PatientOperation operation = [weak, completion, whenGone, work = std::move(work)](
                                     const Finished& finished, const CallerWaits& callerWaits) {
        const auto answer = [completion, finished](Answer given) {
            completion(std::move(given));
            finished();
        };
        if (auto self = weak.lock())
            return work(*self, callerWaits, answer);
        answer(whenGone);
    };
    if (!patience)
        return runGroupOperation([operation = std::move(operation)](const Finished& finished) {
            operation(finished, [] { return true; });
        });
    runGroupOperation(withPatience(
        *patience, [completion, notDone = std::move(notDone)] { completion(notDone()); },
        std::move(operation)));
}

// An operation begins once Chrome has answered (without holding the thread meanwhile): one that has just
// come back from not answering is taken as not answering until it does, and one busy with a menu or a window
// answers once it is done, after which the operation's reads are answered at once.
void AXProfileSource::startGroupOperation(GroupOperation operation) {
    auto ended = std::make_shared<bool>(false);
    std::weak_ptr<AXProfileSource> weak = weak_from_this();
    const auto start = [weak, ended, operation = std::move(operation)](bool) {
        operation([weak, ended] {
            if (std::exchange(*ended, true))
                return;
            if (auto self = weak.lock())
                self->groupOperationFinished();
        });
    };
    if (appElement_)
        host::accessibility().whenAnswering(*appElement_, start);
    else
        start(true);
}

void AXProfileSource::groupOperationFinished() {
    if (waitingGroupOperations_.empty()) {
        groupOperationRunning_ = false;
        return;
    }
    GroupOperation next = std::move(waitingGroupOperations_.front());
    waitingGroupOperations_.pop_front();
    std::weak_ptr<AXProfileSource> weak = weak_from_this();
    host::mainQueue().async([weak, next = std::move(next)] {
        if (auto self = weak.lock())
            self->startGroupOperation(next);
        else
            next([] {}); // it answers as for a tracker that is gone
    });
}

void AXProfileSource::tabGroups(const QString& profile, bool deep, TabGroupsCompletion completion) {
    completion = once(std::move(completion));
    std::weak_ptr<AXProfileSource> weak = weak_from_this();
    const auto shallow = [weak, profile] {
        auto self = weak.lock();
        return self ? self->listGroups(profile) : std::vector<TabGroupInfo>{};
    };
    if (!deep)
        return whenChromeAnswers([shallow, completion] { completion(shallow()); });
    runGroupOperation<std::vector<TabGroupInfo>>(
        IPC::deepListTimeout, completion, shallow, {},
        [profile](AXProfileSource& self, const CallerWaits&, TabGroupsCompletion answer) {
            self.deepScan(profile, std::move(answer));
        });
}

std::vector<TabGroupInfo> AXProfileSource::listGroups(const QString& profile, QHash<QString, int>* openOut,
                                                      QSet<QString>* savedOut) {
    refreshNow(QStringLiteral("listTabGroups"));
    refreshGroups(true);
    QHash<QString, int> open;
    QSet<QString> saved;
    for (const TrackedWindow& window : windows_) {
        if (!window.classification.profileDirectory ||
            !sameName(*window.classification.profileDirectory, profile) ||
            window.classification.kind != WindowKind::browser)
            continue;
        // Two groups of one name in a window are one window showing that name.
        QSet<QString> shown;
        for (const QString& name : window.groups)
            shown.insert(canonicalName(name));
        for (const QString& name : shown)
            open[name] += 1;
        for (const QString& name : TabGroupLocator::savedGroupNames(window.ref.element))
            saved.insert(canonicalName(name));
    }
    if (openOut)
        *openOut = open;
    if (savedOut)
        *savedOut = saved;
    return assemble(open, saved);
}

std::function<QStringList()> AXProfileSource::knownGroupNames(const TrackedWindow& window) const {
    const QStringList fromMenu =
        window.classification.profileDirectory
            ? menuGroupNames_.value(canonicalName(*window.classification.profileDirectory))
            : QStringList();
    return [element = window.ref.element, fromMenu] {
        return TabGroupLocator::savedGroupNames(element) + fromMenu;
    };
}

void AXProfileSource::deepScan(const QString& profile, TabGroupsCompletion completion) {
    QHash<QString, int> open;
    QSet<QString> saved;
    std::vector<TabGroupInfo> shallow = listGroups(profile, &open, &saved);
    const auto window = anyWindow(profileOnly(profile));
    if (!window || !appElement_)
        return completion(std::move(shallow));
    const auto button = TabGroupLocator::appMenuButton(window->ref.element);
    if (!button)
        return completion(assemble(open, saved));
    std::weak_ptr<AXProfileSource> weak = weak_from_this();
    ChromeMenuDriver::list(
        {ChromeMenuDriver::Matcher::loosely(tabGroupsMenuTitles)}, *button, QStringLiteral("AXPress"),
        *appElement_,
        [weak, profile, open, saved, completion](QStringList labels) mutable {
            QStringList listed;
            for (const QString& label : labels)
                if (const auto name = TabGroupLocator::groupName(label))
                    listed.append(canonicalName(*name));
            for (const QString& name : listed)
                saved.insert(name);
            // A menu that could not be read leaves what an earlier scan read.
            if (auto self = weak.lock(); self && !labels.isEmpty())
                self->menuGroupNames_.insert(canonicalName(profile), listed);
            QStringList names(saved.begin(), saved.end());
            names.sort();
            Log::helper.info(
                QStringLiteral("deep scan of %1 found: %2").arg(profile, names.join(QStringLiteral(", "))));
            completion(assemble(open, saved));
        },
        bringingForward(window->ref.element));
}

// MARK: Raising and closing

void AXProfileSource::raise(const WatchScope& scope, RaiseCompletion completion) {
    completion = once(std::move(completion));
    if (!trusted())
        return completion(RaiseOutcome::noWindows);
    std::weak_ptr<AXProfileSource> weak = weak_from_this();
    if (!scope.tabGroup) {
        return whenChromeAnswers([weak, scope, completion] {
            auto self = weak.lock();
            const auto window = self ? self->anyWindow(scope) : std::nullopt;
            if (!window)
                return completion(RaiseOutcome::noWindows);
            WindowActions::raise(window->ref.element);
            completion(RaiseOutcome::raised);
        });
    }
    // A launcher that has given up has opened a window of its profile itself: as when nothing was raised.
    runGroupOperation<RaiseOutcome>(
        IPC::activateGroupTimeout, completion, [] { return RaiseOutcome::noWindows; },
        RaiseOutcome::groupNotFound,
        [scope](AXProfileSource& self, const CallerWaits& callerWaits, RaiseCompletion answer) {
            self.activateGroup(scope, callerWaits, std::move(answer));
        });
}

void AXProfileSource::activateGroup(const WatchScope& scope, const CallerWaits& callerWaits,
                                    RaiseCompletion completion) {
    const QString& name = *scope.tabGroup;
    if (const auto window = anyWindow(scope)) {
        if (const auto strip = liveTabStrip(window->ref)) {
            if (const auto snapshot = TabGroupLocator::group(name, *strip, knownGroupNames(*window))) {
                WindowActions::raise(window->ref.element);
                if (snapshot->firstTab)
                    host::accessibility().performAction(*snapshot->firstTab, QStringLiteral("AXPress"));
                else if (const auto chip = TabGroupLocator::savedChip(name, window->ref.element))
                    host::accessibility().performAction(*chip, QStringLiteral("AXPress"));
                else if (snapshot->expandsOnPress)
                    return expandAndActivate(name, window->ref, snapshot->header, std::move(completion));
                return completion(RaiseOutcome::raised);
            }
        }
    }
    // Chrome shows a reopened group a moment after it was asked to: opening it again meanwhile would open it
    // twice (or, for a group that wants its own window, move it once more).
    if (isOpening(scope.profileDirectory, name)) {
        Log::ax.log(QStringLiteral("tab group %1 is being opened already").arg(name));
        return completion(RaiseOutcome::openedGroup);
    }
    openGroup(name, scope, callerWaits, std::move(completion));
}

// The tabs of a collapsed group are not shown, so none can be pressed (a saved group's button, which opens
// the group at its first tab, is pressed where there is one): the header expands the group, and its first
// tab is pressed once it is shown. The answer is what the group shows then: a group that stayed collapsed
// has no tab in front for the caller's links to go to, which is what the caller hears when nothing was
// raised.
void AXProfileSource::expandAndActivate(const QString& name, const AXWindowRef& window,
                                        const host::AXElement& header, RaiseCompletion completion) {
    host::accessibility().performAction(header, QStringLiteral("AXPress"));
    std::weak_ptr<AXProfileSource> weak = weak_from_this();
    auto tabPressed = std::make_shared<bool>(false);
    pollChrome(
        expandBudget, groupPollInterval,
        [weak, name, window, tabPressed] {
            auto self = weak.lock();
            if (!self)
                return true; // nothing is left to press it
            const auto strip = self->liveTabStrip(window);
            const auto snapshot = strip ? TabGroupLocator::group(name, *strip) : std::nullopt;
            if (!snapshot || !snapshot->firstTab)
                return false;
            host::accessibility().performAction(*snapshot->firstTab, QStringLiteral("AXPress"));
            *tabPressed = true;
            return true;
        },
        [name, completion, tabPressed](bool) {
            if (*tabPressed)
                return completion(RaiseOutcome::raised);
            Log::ax.log(QStringLiteral("tab group %1 did not expand when its header was pressed").arg(name));
            completion(RaiseOutcome::noWindows);
        });
}

void AXProfileSource::openGroup(const QString& name, const WatchScope& scope, const CallerWaits& callerWaits,
                                RaiseCompletion completion) {
    const auto window = anyWindow(profileOnly(scope.profileDirectory));
    if (!window)
        return completion(RaiseOutcome::noWindows);
    if (const auto chip = TabGroupLocator::savedChip(name, window->ref.element)) {
        if (!callerWaits())
            return answerReopenTooLate(name, completion);
        WindowActions::raise(window->ref.element);
        if (host::accessibility().performAction(*chip, QStringLiteral("AXPress")) == host::AXError::success)
            return groupIsOpening(name, scope, std::move(completion));
    }
    const auto button = TabGroupLocator::appMenuButton(window->ref.element);
    if (!button || !appElement_)
        return completion(RaiseOutcome::groupNotFound);
    chooseGroupFromMenus(name, scope, *button, window->ref.element, callerWaits, std::move(completion));
}

void AXProfileSource::answerReopenTooLate(const QString& name, const RaiseCompletion& completion) {
    Log::ax.log(
        QStringLiteral("the caller stopped waiting before tab group %1 was reopened; answered as not done")
            .arg(name));
    completion(RaiseOutcome::noWindows);
}

void AXProfileSource::chooseGroupFromMenus(const QString& name, const WatchScope& scope,
                                           const host::AXElement& menuButton, const host::AXElement& window,
                                           const CallerWaits& callerWaits, RaiseCompletion completion) {
    const bool ownWindow = scope.tabGroup && !scope.tabGroup->isEmpty() && scope.ownWindow;
    std::weak_ptr<AXProfileSource> weak = weak_from_this();
    ChromeMenuDriver::choose(
        {ChromeMenuDriver::Matcher::loosely(tabGroupsMenuTitles), ChromeMenuDriver::Matcher::group(name),
         ChromeMenuDriver::Matcher::looselyIfAMenuOpens(ownWindow ? openInOwnWindowTitles : openTitles)},
        menuButton, QStringLiteral("AXPress"), *appElement_,
        [weak, name, scope, callerWaits, completion](bool chosen) {
            auto self = weak.lock();
            if (!chosen && !callerWaits())
                return answerReopenTooLate(name, completion);
            if (!chosen || !self) {
                if (self)
                    Log::ax.log(QStringLiteral("could not reopen tab group %1").arg(name));
                return completion(RaiseOutcome::groupNotFound);
            }
            self->groupIsOpening(name, scope, completion);
        },
        bringingForward(window), callerWaits);
}

// A menu opened before the window manager has made the raised window the active one never appears (measured
// with Chromium 156 on this desktop). Every road through Chrome's menus waits here, and only here, for the
// window to be active: a fixed pause after the raise is too short on a loaded machine, where the window
// manager takes longer, and needlessly long on a quiet one. Past activationWait the menus are tried anyway.
void AXProfileSource::raiseAndWaitUntilActive(const host::AXElement& window, std::function<void()> then) {
    WindowActions::raise(window);
    // The first look, and what follows it, waits for the next turn of the event loop: what came before the
    // raise and the menus that follow it each take a turn of their own, and the helper answers its links and
    // clients in between.
    const QDateTime deadline = later(activationWait);
    host::mainQueue().async([window, deadline, then = std::move(then)]() mutable {
        host::accessibility().whenActive(window,
                                         double(std::max<qint64>(now().msecsTo(deadline), 0)) / 1000.0,
                                         [then = std::move(then)](bool) { host::mainQueue().async(then); });
    });
}

ChromeMenuDriver::BringForward AXProfileSource::bringingForward(const host::AXElement& window) {
    return [window](std::function<void()> then) { raiseAndWaitUntilActive(window, std::move(then)); };
}

void AXProfileSource::groupIsOpening(const QString& name, const WatchScope& scope,
                                     RaiseCompletion completion) {
    pendingGroupOpens_.insert(groupOfProfile(scope.profileDirectory, name), later(groupOpeningTime));
    armGroupTimer();
    if (scope.tabGroup && !scope.tabGroup->isEmpty() && scope.ownWindow)
        moveToOwnWindow(name, scope);
    completion(RaiseOutcome::openedGroup);
}

void AXProfileSource::moveToOwnWindow(const QString& name, const WatchScope& scope) {
    std::weak_ptr<AXProfileSource> weak = weak_from_this();
    const auto appeared = [scope](AXProfileSource& self) { return !self.windows(scope).empty(); };
    waitForGroups(moveBudget, appeared, [weak, name, scope](bool appeared) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!appeared) {
            Log::ax.log(QStringLiteral("group never appeared; not moving it to its own window"));
            return;
        }
        // Nobody waits for the move's answer.
        self->runGroupOperation<bool>(
            std::nullopt, [](bool) {}, {}, false,
            [name, scope](AXProfileSource& self, const CallerWaits&, std::function<void(bool)> answer) {
                self.moveGroup(name, scope, std::move(answer));
            });
    });
}

void AXProfileSource::moveGroup(const QString& name, const WatchScope& scope,
                                std::function<void(bool)> completion) {
    const auto window = appElement_ ? anyWindow(scope) : std::nullopt;
    const auto strip = window ? liveTabStrip(window->ref) : std::nullopt;
    const auto snapshot = strip ? TabGroupLocator::group(name, *strip) : std::nullopt;
    if (!snapshot || snapshot->tabCount >= TabGroupLocator::tabCount(*strip))
        return completion(false);
    ChromeMenuDriver::choose(
        {ChromeMenuDriver::Matcher::loosely(moveTitles)}, snapshot->header, QStringLiteral("AXShowMenu"),
        *appElement_,
        [completion](bool moved) {
            if (!moved)
                Log::ax.log(QStringLiteral("could not move the group to its own window"));
            completion(moved);
        },
        bringingForward(window->ref.element));
}

void AXProfileSource::waitForGroups(double budget, std::function<bool(AXProfileSource&)> reached,
                                    WaitCompletion completion) {
    std::weak_ptr<AXProfileSource> weak = weak_from_this();
    pollChrome(
        budget, groupPollInterval,
        [weak, reached] {
            auto self = weak.lock();
            if (!self)
                return true; // nothing is left to look
            self->refreshNow(QStringLiteral("await-group"));
            self->refreshGroups(true);
            return reached(*self);
        },
        [weak, completion](bool wasReached) { completion(wasReached && !weak.expired()); });
}

void AXProfileSource::pollChrome(double budget, double interval, std::function<bool()> reached,
                                 std::function<void(bool)> done) {
    if (appElement_)
        return Polling::untilAnswered(*appElement_, budget, interval, std::move(reached), std::move(done));
    Polling::until(budget, interval, std::move(reached), std::move(done));
}

qint64 AXProfileSource::groupsShown(const WatchScope& scope) const {
    qint64 shown = 0;
    for (const TrackedWindow& window : windows(scope))
        shown += std::count_if(window.groups.begin(), window.groups.end(),
                               [&](const QString& group) { return sameName(group, *scope.tabGroup); });
    return shown;
}

void AXProfileSource::close(const WatchScope& scope, std::optional<qint64> limit, double budget,
                            CloseCompletion completion) {
    completion = once(std::move(completion));
    if (scope.tabGroup)
        return closeGroup(*scope.tabGroup, scope, std::move(completion));
    whenChromeAnswers([weak = weak_from_this(), scope, limit, budget, completion] {
        if (auto self = weak.lock())
            return self->closeWindows(scope, limit, budget, completion);
        completion(CloseResult{0, 0, false});
    });
}

void AXProfileSource::closeWindows(const WatchScope& scope, std::optional<qint64> limit, double budget,
                                   CloseCompletion completion) {
    const std::vector<TrackedWindow> closing = windows(scope);
    QList<host::AXElement> elements;
    for (const TrackedWindow& window : closing)
        elements.append(window.ref.element);
    // A negative limit asks for nothing to be closed.
    if (limit && *limit < elements.size())
        elements = elements.mid(0, std::max<qint64>(*limit, 0));
    WindowActions::close(
        elements, budget, perWindowCloseTimeout,
        [application = appElement_, closing](const host::AXElement& window) {
            // A gone window may still answer from the accessibility library's cache: it is open while Chrome
            // lists it.
            if (!AX::string(window, QStringLiteral("AXRole")))
                return false;
            if (!application)
                return true;
            const QList<host::AXElement> listed = AX::windows(*application);
            if (!listed.isEmpty())
                return listed.contains(window);
            // Chrome lists nothing once its last window has gone, and also while it does not answer: the
            // window server tells the two apart by this window's number, minimised or not.
            std::vector<TrackedWindow> asked;
            std::copy_if(closing.begin(), closing.end(), std::back_inserter(asked),
                         [&](const TrackedWindow& tracked) { return tracked.ref.element == window; });
            return windowsTheWindowServerKeeps(asked) != 0;
        },
        [completion](CloseOutcome outcome) {
            completion(CloseResult{outcome.closed, outcome.remaining, outcome.blocked});
        });
}

void AXProfileSource::closeGroup(const QString& name, const WatchScope& scope, CloseCompletion completion) {
    if (!trusted() || !appElement_)
        return completion(CloseResult{0, 0, false});
    std::weak_ptr<AXProfileSource> weak = weak_from_this();
    const auto nothingClosed = [weak, scope] {
        auto self = weak.lock();
        return CloseResult{0, self ? self->groupsShown(scope) : 0, false};
    };
    runGroupOperation<CloseResult>(
        IPC::closeWindowsTimeout, completion, nothingClosed, CloseResult{0, 0, false},
        [name, scope](AXProfileSource& self, const CallerWaits&, CloseCompletion answer) {
            self.closeShownGroup(name, scope, std::move(answer));
        });
}

void AXProfileSource::closeShownGroup(const QString& name, const WatchScope& scope,
                                      CloseCompletion completion) {
    const auto window = appElement_ ? anyWindow(scope) : std::nullopt;
    const auto strip = window ? liveTabStrip(window->ref) : std::nullopt;
    const auto snapshot =
        strip ? TabGroupLocator::group(name, *strip, knownGroupNames(*window)) : std::nullopt;
    if (!snapshot)
        return completion(CloseResult{0, 0, false});
    refreshGroups(true);
    const qint64 shown = std::max<qint64>(groupsShown(scope), 1);
    chooseGroupClose(snapshot->header, window->ref.element, scope, shown, std::move(completion));
}

void AXProfileSource::chooseGroupClose(const host::AXElement& header, const host::AXElement& window,
                                       const WatchScope& scope, qint64 shown, CloseCompletion completion) {
    std::weak_ptr<AXProfileSource> weak = weak_from_this();
    ChromeMenuDriver::choose(
        {ChromeMenuDriver::Matcher::loosely(closeTitles)}, header, QStringLiteral("AXShowMenu"), *appElement_,
        [weak, scope, shown, completion](bool chosen) {
            auto self = weak.lock();
            if (!chosen || !self)
                return completion(CloseResult{0, shown, false});
            // Two groups of one name may be open: what closed is what the strips no longer show.
            const auto fewer = [scope, shown](AXProfileSource& self) {
                return self.groupsShown(scope) < shown;
            };
            self->waitForGroups(closeGroupBudget, fewer, [weak, scope, shown, completion](bool) {
                const auto self = weak.lock();
                const qint64 remaining = self ? self->groupsShown(scope) : shown;
                const qint64 closed = std::max<qint64>(shown - remaining, 0);
                completion(CloseResult{closed, remaining, false});
            });
        },
        bringingForward(window));
}
