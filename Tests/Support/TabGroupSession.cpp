/*
 * Starts a Chromium session that loads the tab-group extension and drives Work through that
 * extension's worker with JSON commands keyed by "op". start() brings up the extension, then
 * Chromium, then the helper with a client that keeps it running, then Work's worker. run() and
 * report() target the worker found there, so they need start() to have succeeded. The anchor
 * window opened while looking for that worker is the one closeAllButTheAnchor() keeps.
 */
#include "Support/TabGroupSession.h"

#include <QJsonArray>

namespace test {
namespace {

const QString work = QStringLiteral("Work");
const QString anchorTitle = QStringLiteral("work-anchor");

DesktopSession::Options loading(const QString& extension) {
    DesktopSession::Options options;
    options.extraChromiumArguments = {QStringLiteral("--load-extension=") + extension};
    return options;
}

} // namespace

// extension_ is declared before chromium_, so it is already constructed when its directory is read
// here; reordering those fields would break this.
TabGroupSession::TabGroupSession()
    : chromium_(loading(extension_.directory())) {}

bool TabGroupSession::start() {
    // The extension starts before Chromium, which loads it from its directory as it launches.
    if (!extension_.start()) {
        failure_ = extension_.failure();
        return false;
    }
    if (!chromium_.start()) {
        failure_ = chromium_.failure();
        return false;
    }
    if (!ensureHelper()) {
        failure_ = QStringLiteral("the helper did not answer a hello");
        return false;
    }
    failure_ = findWorkersWorker();
    return failure_.isEmpty();
}

bool TabGroupSession::ensureHelper() {
    // A helper with a pid and a live keeper needs nothing; otherwise any stale client is dropped
    // before the helper is started again.
    if (helper().pid() > 0 && keeper_)
        return true;
    keeper_.reset();
    if (!helper().start(desktop().programEnvironment()))
        return false;
    keeper_ = HelperClient::connect(QStringLiteral("Home"), false);
    return keeper_ != nullptr;
}

// Home's worker asks first; then a window of Work, showing a page of known title, brings Work's, told apart
// from Home's by that page in its report.
QString TabGroupSession::findWorkersWorker() {
    if (!DesktopSession::waitUntil([this] { return !extension_.workers().isEmpty(); }, 30))
        return QStringLiteral("the extension's worker of Home never asked for commands: was it loaded?");
    if (!desktop().openWindow(work, extension_.pageURL(anchorTitle)))
        return QStringLiteral("no window of Work");
    const bool found = DesktopSession::waitUntil(
        [this] {
            for (const QString& worker : extension_.workers())
                for (const ChromiumReport::Window& window : extension_.report(worker).windows)
                    for (const ChromiumReport::Tab& tab : window.tabs)
                        if (tab.title == anchorTitle) {
                            // The worker whose report holds the anchor's tab is Work's, and the
                            // window holding that tab is remembered as the anchor.
                            workWorker_ = worker;
                            anchorWindow_ = window.id;
                            return true;
                        }
            return false;
        },
        30);
    return found ? QString() : QStringLiteral("no worker of the extension reported Work's window");
}

std::optional<QJsonObject> TabGroupSession::run(const QJsonObject& command) {
    return extension_.run(workWorker_, command);
}

ChromiumReport TabGroupSession::report() {
    return extension_.report(workWorker_);
}

qint64 TabGroupSession::openWindow(const QString& prefix) {
    const QJsonArray urls{extension_.pageURL(prefix + QStringLiteral("-start")),
                          extension_.pageURL(prefix + QStringLiteral("-other"))};
    const auto result =
        run({{QStringLiteral("op"), QStringLiteral("openWindow")}, {QStringLiteral("urls"), urls}});
    // A missing or non-numeric windowId also gives 0, the same as no answer.
    return result ? result->value(QStringLiteral("windowId")).toInteger() : 0;
}

TabGroupSession::Group TabGroupSession::makeGroup(qint64 windowId, const QString& title, bool collapsed) {
    const QString stem = title.toLower();
    // Example: the title "Alpha" gives the tabs "alpha-one" and "alpha-two"; groupId stays 0
    // unless Chromium answers with one.
    Group made{windowId, 0, {stem + QStringLiteral("-one"), stem + QStringLiteral("-two")}};
    QJsonArray urls;
    for (const QString& tab : made.tabTitles)
        urls.append(extension_.pageURL(tab));
    const auto result = run({{QStringLiteral("op"), QStringLiteral("makeGroup")},
                             {QStringLiteral("windowId"), windowId},
                             {QStringLiteral("index"), 1},
                             {QStringLiteral("urls"), urls},
                             {QStringLiteral("title"), title},
                             {QStringLiteral("collapsed"), collapsed}});
    if (result)
        made.groupId = result->value(QStringLiteral("groupId")).toInteger();
    return made;
}

TabGroupSession::Group TabGroupSession::makeGroupInNewWindow(const QString& title, bool collapsed) {
    const qint64 window = openWindow(title.toLower());
    // makeGroupInNewWindow("Alpha") opens a window with "alpha-start" and "alpha-other", then
    // groups "alpha-one" and "alpha-two" in it; a failed window yields an all-zero Group.
    return window ? makeGroup(window, title, collapsed) : Group{};
}

bool TabGroupSession::closeAllButTheAnchor() {
    bool closed = true;
    for (const ChromiumReport::Window& window : report().windows) {
        if (window.id != anchorWindow_) {
            // closed comes last in the && so that every window's close is still sent after one of
            // them has failed.
            closed = run({{QStringLiteral("op"), QStringLiteral("closeWindow")},
                          {QStringLiteral("windowId"), window.id}})
                         .has_value() &&
                     closed;
            continue;
        }
        // A group reopened there goes too.
        QJsonArray others;
        // Tabs are told apart by title, so the anchor's page stays whatever its position.
        for (const ChromiumReport::Tab& tab : window.tabs)
            if (tab.title != anchorTitle)
                others.append(tab.id);
        if (!others.isEmpty())
            closed =
                run({{QStringLiteral("op"), QStringLiteral("closeTabs")}, {QStringLiteral("tabIds"), others}})
                    .has_value() &&
                closed;
    }
    return closed;
}

bool TabGroupSession::groupInFront(const QString& title) {
    const ChromiumReport now = report();
    const auto groups = now.groupsTitled(title);
    // Zero groups, or several with that title, count as not in front.
    if (groups.size() != 1)
        return false;
    const ChromiumReport::Window* front = now.focusedWindow();
    if (!front || front->id != groups[0].windowId)
        return false;
    for (const ChromiumReport::Tab& tab : front->tabs)
        if (tab.active)
            return tab.groupId == groups[0].id;
    return false;
}

} // namespace test
