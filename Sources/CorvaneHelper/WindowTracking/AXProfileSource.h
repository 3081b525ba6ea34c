#pragma once

#include "CorvaneHelper/WindowTracking/AX.h"
#include "CorvaneHelper/WindowTracking/ChromeMenuDriver.h"
#include "CorvaneHelper/WindowTracking/ProfileClassifier.h"
#include "CorvaneHelper/WindowTracking/WindowProfileSource.h"
#include "CorvaneHost/Workspace.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace host {
class AXObserver;
class Timer;
} // namespace host

// One Chrome window of the tracker's map.
struct TrackedWindow {
    AXWindowRef ref;
    Classification classification;
    std::optional<QString> title;
    std::optional<host::AXElement> tabStrip;
    bool didSeekTabStrip = false;
    QStringList groups; // the tab groups its strip shows, in strip order
    // Its strip shows group headers of no form known here: its groups cannot be read.
    bool unknownGroupHeaders = false;
    // Its number in the window server's list, read when the window was met: what is asked of the window
    // server while Chrome does not answer.
    std::optional<quint32> windowNumber;
    // When it entered the map: how long its number is sought at fast passes (see numberSought).
    QDateTime metAt;
};

// The helper's tracker of Chrome's windows: it follows Chrome's launch and exit, observes its accessibility
// notifications, keeps a map of its standard windows classified by profile and kind, counts them for the
// proxy apps' scopes, and raises, closes and opens windows and tab groups. Main thread only; create it
// through std::make_shared (timers, observers and delayed steps hold it weakly).
//
// The main thread answers every link and client of the helper, so the tracker never lets it wait on Chrome:
// its reads stay synchronous, but each pass, poll, operation and report look begins only once Chrome has
// answered a request sent for it (`whenChromeAnswers`), waited for on the main loop, never on the thread.
// A Chrome that has stopped is then known as not answering and its reads fail at once; a report says what
// the last look found. This keeps the tracker's reads and rules as they are, at the cost of one round trip
// per pass, where a thread of its own would need every read and notification handed across. What is left:
// a Chrome that stops in the middle of a pass holds that pass once, for its time-out.
class AXProfileSource final : public WindowProfileSource,
                              public std::enable_shared_from_this<AXProfileSource> {
public:
    static constexpr double reconcileInterval = 5.0;
    static constexpr double fastInterval = 0.5;
    static constexpr double fastDuration = 30.0;
    static constexpr double groupInterval = 1.0;
    static constexpr double settlingTime = 3.0;
    static constexpr int launchRetries = 5;
    static constexpr double retryDelay = 0.6;
    static constexpr double messagingTimeout = 0.5;
    static constexpr double wakeInterval = 15.0;
    static constexpr double answeringCacheTime = 1.0;
    static constexpr double pendingLaunchLifetime = 20.0;
    static constexpr double groupOpeningTime = 8.0;
    static constexpr double perWindowCloseTimeout = 1.5;
    static constexpr double groupPollInterval = 0.15;
    static constexpr double moveBudget = 6.0;
    static constexpr double closeGroupBudget = 2.0;
    // How long a raised window is given to become the active one before its menus are opened anyway (the one
    // wait between a raise and Chrome's menus).
    static constexpr double activationWait = 1.0;
    // How long a collapsed group's tabs are awaited after its header was pressed to expand it.
    static constexpr double expandBudget = 2.0;
    // How long Chrome may show windows on screen without publishing them before the user is told.
    static constexpr double unseenWindowsGrace = 5.0;

    static const QStringList tabGroupsMenuTitles;
    static const QStringList moveTitles;
    static const QStringList closeTitles;
    static const QStringList openTitles;
    static const QStringList openInOwnWindowTitles;

    AXProfileSource();
    ~AXProfileSource() override;

    // WindowProfileSource
    void setDelegate(std::weak_ptr<WindowProfileSourceDelegate> delegate) override { delegate_ = delegate; }
    std::weak_ptr<WindowProfileSourceDelegate> delegate() const override { return delegate_; }
    std::optional<qint32> chromePID() const override { return chromePID_; }
    bool isChromeRunning() const override;
    qint64 trackedWindowCount() const override { return qint64(windows_.size()); }
    void start() override;
    void stop() override;
    void refresh(const QString& reason) override;
    void updateProfiles(const std::vector<ChromeProfile>& profiles) override;
    void updateWatched(const std::vector<WatchScope>& scopes) override;
    void noteLaunch(const QString& profileDirectory) override;
    ProfileWindowReport report(const WatchScope& scope) override;
    void raise(const WatchScope& scope, RaiseCompletion completion) override;
    void close(const WatchScope& scope, std::optional<qint64> limit, double budget,
               CloseCompletion completion) override;
    void tabGroups(const QString& profile, bool deep, TabGroupsCompletion completion) override;

    // The window map, in the order windows entered it (for diagnostics and tests).
    const std::vector<TrackedWindow>& windows() const { return windows_; }
    bool hasObserver() const { return observer_ != nullptr; }
    bool hasFastTimer() const { return fastTimer_ != nullptr; }
    bool hasGroupTimer() const { return groupTimer_ != nullptr; }

    static std::vector<TabGroupInfo> assemble(const QHash<QString, int>& open, const QSet<QString>& saved);

private:
    struct PendingLaunch {
        QString profileDirectory;
        QDateTime deadline;
        std::unordered_set<AXWindowRef> preexisting;
        quint64 id = 0;
        // Chrome's own list of its windows is in `preexisting`: no window is taken for the launch's before.
        bool listed = false;
    };
    struct Responsiveness {
        QDateTime checked;
        bool isAnswering = false;
    };
    using WaitCompletion = std::function<void(bool)>;
    // A tab-group operation is handed the function it calls once it is over (more calls do nothing).
    using Finished = std::function<void()>;
    using GroupOperation = std::function<void(const Finished&)>;
    // Whether the caller of an operation still waits for its answer.
    using CallerWaits = std::function<bool()>;
    using PatientOperation = std::function<void(const Finished&, const CallerWaits&)>;

    friend void axObserverCallback(std::weak_ptr<AXProfileSource> context, const host::AXElement& element,
                                   const QString& notification);

    std::optional<host::RunningApplication> runningChrome() const;
    void observeWorkspace();
    void chromeLaunched(qint32 pid);
    void chromeTerminated(qint32 pid);
    void attachToChrome(int retriesRemaining);
    void wakeAccessibilityTree(const host::AXElement& application);
    void handleNotification(const QString& notification, const host::AXElement& element);
    void catchUpOnceTheQueueIsDrained();
    void catchUp();
    void noteUnseenWindows(std::optional<bool> visibleWindows);
    void updateFastTimer();
    void armGroupTimer();
    void refreshNow(const QString& reason);
    void whenChromeAnswers(std::function<void()> work, bool passFirst = true);
    bool refreshGroups(bool force);
    // Whether Chrome answers, read now (within a pass that waited for Chrome's answer) or as the last look
    // found it (never waiting).
    bool chromeIsAnsweringAX();
    bool chromeAnsweredLastLook();
    // Keeps what a look found; true when it differs from what a report said since the last news.
    bool noteAnswering(bool answering);
    void lookWhetherChromeAnswers();
    // How many of `windows` the window server still has, minimised ones included, while accessibility shows
    // none; where none of them has a number, how many of Chrome's windows it shows on screen. None when the
    // window server cannot tell.
    static std::optional<int> windowsTheWindowServerKeeps(const std::vector<TrackedWindow>& windows);
    std::optional<QString> consumePendingLaunch(const host::AXElement& window);
    void tellDelegate();

    // Whether another tracked window carries the number of `window` too.
    bool numberShared(const TrackedWindow& window) const;
    // Whether `window` still lacks a number of its own and is new enough for fast passes to seek it.
    bool numberSought(const TrackedWindow& window) const;
    TrackedWindow* find(const AXWindowRef& ref);
    std::optional<host::AXElement> liveTabStrip(const AXWindowRef& ref);
    std::vector<TrackedWindow> windows(const WatchScope& scope) const;
    std::optional<TrackedWindow> anyWindow(const WatchScope& scope) const;
    // A group being opened is the profile's own: another profile's group of the same name is another group.
    using GroupOfProfile = std::pair<QString, QString>;
    static GroupOfProfile groupOfProfile(const QString& profileDirectory, const QString& group);
    bool isOpening(const QString& profileDirectory, const QString& group);
    // The names that tell which reading of an ambiguous collapsed group's header in `window` is its name: the
    // saved-group buttons' and the app menu's entries as the deep scan last read them for its profile.
    std::function<QStringList()> knownGroupNames(const TrackedWindow& window) const;
    bool windowsWithUnreadableStrip(const QString& profileDirectory) const;
    void noteUnknownHeaders(const QStringList& headers);

    // Runs `operation` once no other tab-group operation is running (at once when none is).
    void runGroupOperation(GroupOperation operation);
    // What a tab-group operation does on this tracker, handing its answer to `answer` once it is over.
    template <typename Answer>
    using GroupWork = std::function<void(AXProfileSource& self, const CallerWaits& callerWaits,
                                         std::function<void(Answer)> answer)>;
    // Runs `work` in its turn, as above, for a caller that waits `patience` seconds from now (none: as long
    // as it takes) and hears its answer through `completion`: answered by `notDone()` without running where
    // its turn comes after the caller gave up, and by `whenGone` where the tracker has gone meanwhile.
    template <typename Answer>
    void runGroupOperation(std::optional<double> patience, std::function<void(Answer)> completion,
                           std::function<Answer()> notDone, Answer whenGone, GroupWork<Answer> work);
    // `operation` for a caller that waits `patience` seconds from now for its answer: where its turn comes
    // later, the caller has given up (and done without it), so it is answered by `notDone` without running.
    // Once running, it is told whether the caller still waits, for its presses that cannot be undone.
    static GroupOperation withPatience(double patience, std::function<void()> notDone,
                                       PatientOperation operation);
    void startGroupOperation(GroupOperation operation);
    void groupOperationFinished();

    // The groups that the profile's windows show and save, without opening any menu.
    std::vector<TabGroupInfo> listGroups(const QString& profile, QHash<QString, int>* open = nullptr,
                                         QSet<QString>* saved = nullptr);
    void deepScan(const QString& profile, TabGroupsCompletion completion);
    void activateGroup(const WatchScope& scope, const CallerWaits& callerWaits, RaiseCompletion completion);
    void expandAndActivate(const QString& name, const AXWindowRef& window, const host::AXElement& header,
                           RaiseCompletion completion);
    void openGroup(const QString& name, const WatchScope& scope, const CallerWaits& callerWaits,
                   RaiseCompletion completion);
    void chooseGroupFromMenus(const QString& name, const WatchScope& scope, const host::AXElement& menuButton,
                              const host::AXElement& window, const CallerWaits& callerWaits,
                              RaiseCompletion completion);
    // Answers an activation whose caller stopped waiting before the group was reopened.
    static void answerReopenTooLate(const QString& name, const RaiseCompletion& completion);
    // Raises the window, then runs `then` once the window manager has made it the active window, or after
    // activationWait at the latest.
    static void raiseAndWaitUntilActive(const host::AXElement& window, std::function<void()> then);
    // What a run through Chrome's menus from `window` does before each attempt: raising it, as above.
    static ChromeMenuDriver::BringForward bringingForward(const host::AXElement& window);
    void groupIsOpening(const QString& name, const WatchScope& scope, RaiseCompletion completion);
    void moveToOwnWindow(const QString& name, const WatchScope& scope);
    void moveGroup(const QString& name, const WatchScope& scope, std::function<void(bool)> completion);
    // Reads the groups afresh every groupPollInterval until `reached` says so, for `budget` seconds at most;
    // `completion` hears whether it did (false once the tracker has gone).
    void waitForGroups(double budget, std::function<bool(AXProfileSource&)> reached,
                       WaitCompletion completion);
    // A poll whose looks read Chrome, each once Chrome has answered.
    void pollChrome(double budget, double interval, std::function<bool()> reached,
                    std::function<void(bool)> done);
    void closeWindows(const WatchScope& scope, std::optional<qint64> limit, double budget,
                      CloseCompletion completion);
    qint64 groupsShown(const WatchScope& scope) const;
    void closeGroup(const QString& name, const WatchScope& scope, CloseCompletion completion);
    void closeShownGroup(const QString& name, const WatchScope& scope, CloseCompletion completion);
    void chooseGroupClose(const host::AXElement& header, const host::AXElement& window,
                          const WatchScope& scope, qint64 shown, CloseCompletion completion);

    std::weak_ptr<WindowProfileSourceDelegate> delegate_;
    std::optional<qint32> chromePID_;
    std::optional<host::AXElement> appElement_;
    std::shared_ptr<host::AXObserver> observer_;
    std::vector<TrackedWindow> windows_;
    ProfileClassifier classifier_;
    std::vector<PendingLaunch> pendingLaunches_;
    QMap<GroupOfProfile, QDateTime> pendingGroupOpens_;
    QHash<QString, QStringList> menuGroupNames_; // by profile, as the deep scan read them from the app menu
    bool groupOperationRunning_ = false;
    std::deque<GroupOperation> waitingGroupOperations_;
    QSet<QString> watchedGroups_;
    std::shared_ptr<host::Timer> groupTimer_;
    std::optional<QString> lastFocusedProfile_;
    std::shared_ptr<host::Timer> reconcileTimer_;
    std::shared_ptr<host::Timer> fastTimer_;
    std::shared_ptr<host::Timer> settledTimer_;
    std::optional<QDateTime> fastTimerDeadline_;
    std::optional<QDateTime> settlingUntil_;
    std::optional<Responsiveness> lastResponsiveness_;
    std::optional<QDateTime> lastWakeAttempt_;
    // The workspace's launch and exit notifications, while started. (After a drop without stop() the
    // registration only holds a weak handle.)
    std::optional<int> applicationObserver_;
    // Attached while not trusted: the first refresh with trust makes the observer.
    bool observerDeferred_ = false;
    // What notifications asked for, done once the main queue has handed over the rest of their burst: the
    // windows whose titles changed, and a refresh (with the reason of the first that asked for it).
    bool catchUpQueued_ = false;
    bool groupPollQueued_ = false;
    bool answeringLookQueued_ = false;
    std::optional<bool> answeringSaid_;
    quint64 launchesNoted_ = 0;
    std::vector<host::AXElement> retitled_;
    std::optional<QString> refreshReason_;
    // Since when Chrome has shown windows on screen that its accessibility tree lacks, and whether that was
    // logged for this Chrome process.
    std::optional<QDateTime> unseenWindowsSince_;
    bool toldUnseenWindows_ = false;
    bool toldOfUnknownHeaders_ = false;
};

// The observer's callback: hands the notification to the main queue; does nothing once the tracker is gone.
void axObserverCallback(std::weak_ptr<AXProfileSource> context, const host::AXElement& element,
                        const QString& notification);
