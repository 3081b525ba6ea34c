/*
 * These tests cover how LinkHandler picks where a link opens and what it logs and records. The
 * order tried is the rules held in RuleStore (by address or by source app), localFileTarget for
 * file links, the rule set's fallback, and then a last resort the handler picks from the installed
 * browsers. LinkHandlerTest runs on FakeWorkspace and virtual time. Each route() runs the clock
 * until idle, so opens, retries and history writes have finished before the assertions.
 * LinkHandlerOnThisMachineTest instead uses the host's own workspace, event delivery and Qt main
 * queue. Its browsers are shell scripts that append each link they get to a records file, and the
 * tests pump the real event loop until those files show the outcome.
 */
#include "CorvaneCore/Foundation/Paths.h"
#include "CorvaneCore/Routing/RecentLinks.h"
#include "CorvaneCore/Routing/RuleStore.h"
#include "CorvaneHelper/Shell/LinkHandler.h"
#include "CorvaneHost/BackgroundWork.h"
#include "CorvaneHost/Linux/HostWorkspace.h"
#include "CorvaneHost/Linux/Processes/EventDelivery.h"
#include "CorvaneHost/Linux/QtMainQueue.h"
#include "Support/Eventually.h"
#include "Support/FakeWorkspace.h"
#include "Support/Files.h"
#include "Support/HelperDoubles.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryHome.h"
#include "Support/VirtualTime.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const QString firefoxID = QStringLiteral("org.mozilla.firefox");
const QString chromeID = QStringLiteral("com.google.Chrome");
const QString safariID = QStringLiteral("com.apple.Safari");
const QString mailID = QStringLiteral("com.example.Mail");

// Builds an enabled rule (true) that uses MatchMode::any and has a single condition of `kind` over
// `addresses`. Every call draws a fresh QUuid, so tests compare against the id in the saved set,
// e.g. set.rules[0].id.
LinkRule rule(const QString& name, const QStringList& addresses, const RouteTarget& target,
              Condition::Kind kind = Condition::Kind::addresses) {
    LinkRule result{QUuid::createUuid(), name, target, true, MatchMode::any, {}};
    result.conditions = {Condition{kind, addresses}};
    return result;
}

class LinkHandlerTest : public testing::Test {
protected:
    void SetUp() override {
        // The support folder must exist before the stores are created. The handler holds
        // references to *rules and *history, and it is declared after them, so it is destroyed
        // first.
        Corvane::ensureSupportDirectory();
        rules = std::make_unique<RuleStore>();
        history = std::make_unique<RecentLinksStore>();
        handler = std::make_shared<LinkHandler>(*rules, *history);
        // Counts each history record the handler reports. Tests compare it with the number of
        // links routed.
        handler->onHistoryRecorded = [this] { ++recorded; };
    }

    QString addBrowser(const QString& name, const QString& id) {
        return workspace->addApplication(name, test::FakeWorkspace::browserInfo(id));
    }

    void save(const RuleSet& set) { rules->save(set); }

    void route(const QString& link, std::optional<host::RunningApplication> source = std::nullopt) {
        handler->route(QUrl(link), source);
        // route may finish its work later on the main queue. runUntilIdle drains it, so the opens,
        // logs and history are final when route returns.
        time->runUntilIdle();
    }

    // A fresh store reads the file on disk, so this shows what was actually written, not what the
    // handler's store holds in memory.
    std::vector<RecentLink> storedLinks() { return RecentLinksStore().links(); }

    test::TemporaryHome home;
    test::VirtualTimeScope time;
    test::FakeWorkspaceScope workspace;
    test::HelperHostScope hostScope;
    test::LogCapture log;
    std::unique_ptr<RuleStore> rules;
    std::unique_ptr<RecentLinksStore> history;
    std::shared_ptr<LinkHandler> handler;
    int recorded = 0;
};

// Pid 4242 is the one SenderIsTheSendingApplicationUnlessItIsTheHelper resolves to this
// application.
const host::RunningApplication mail{4242, mailID, QStringLiteral("Mail"), QString()};

TEST_F(LinkHandlerTest, MatchedRuleWithInstalledTargetOpensThereAndIsRecorded) {
    const QString firefox = addBrowser(QStringLiteral("Firefox"), firefoxID);
    addBrowser(QStringLiteral("Safari"), safariID);
    RuleSet set;
    set.rules = {
        rule(QStringLiteral("Work"), {QStringLiteral("example.com")}, RouteTarget::browser(firefoxID))};
    save(set);

    // Link opens must activate the target and must not add to recent items. The log line follows
    // "routed <link> from <source bundle> to <app name>.app via <rule name>".
    route(QStringLiteral("https://example.com/a"), mail);

    ASSERT_EQ(workspace->opens.size(), 1u);
    EXPECT_EQ(workspace->opens[0].appPath, firefox);
    EXPECT_EQ(workspace->opens[0].urls, QList<QUrl>{QUrl(QStringLiteral("https://example.com/a"))});
    EXPECT_TRUE(workspace->opens[0].configuration.activates);
    EXPECT_FALSE(workspace->opens[0].configuration.addsToRecentItems);
    EXPECT_TRUE(log.contains(
        QStringLiteral("helper"), host::LogLevel::Info,
        QStringLiteral("routed https://example.com/a from com.example.Mail to Firefox.app via Work")));

    const auto links = storedLinks();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].url, QStringLiteral("https://example.com/a"));
    EXPECT_EQ(links[0].sourceBundleID, mailID);
    EXPECT_EQ(links[0].sourceName, QStringLiteral("Mail"));
    EXPECT_EQ(links[0].targetBundleID, firefoxID);
    EXPECT_EQ(links[0].targetName, QStringLiteral("Firefox"));
    EXPECT_EQ(links[0].ruleID, set.rules[0].id);
    EXPECT_EQ(links[0].ruleName, QStringLiteral("Work"));
    EXPECT_FALSE(links[0].targetWasMissing);
    EXPECT_EQ(recorded, 1);
}

TEST_F(LinkHandlerTest, RuleOnTheSourceApplicationChoosesItsTarget) {
    const QString firefox = addBrowser(QStringLiteral("Firefox"), firefoxID);
    addBrowser(QStringLiteral("Safari"), safariID);
    RuleSet set;
    set.rules = {
        rule(QStringLiteral("From mail"), {mailID}, RouteTarget::browser(firefoxID), Condition::Kind::apps)};
    save(set);

    route(QStringLiteral("https://news.example.org/"), mail);
    // Without a source the apps condition cannot match. No fallback is set, yet the log line names
    // the Safari bundle and "via fallback".
    route(QStringLiteral("https://news.example.org/"));

    ASSERT_EQ(workspace->opens.size(), 2u);
    EXPECT_EQ(workspace->opens[0].appPath, firefox);
    EXPECT_NE(workspace->opens[1].appPath, firefox);
    EXPECT_TRUE(log.contains(
        QStringLiteral("routed https://news.example.org/ from unknown to Safari.app via fallback")));
}

TEST_F(LinkHandlerTest, MissingRuleTargetFallsThroughToTheFallbackAndIsMarkedMissing) {
    const QString firefox = addBrowser(QStringLiteral("Firefox"), firefoxID);
    RuleSet set;
    set.rules = {
        rule(QStringLiteral("Video"), {QStringLiteral("*.video.test")}, RouteTarget::browser(chromeID))};
    set.fallback = RouteTarget::browser(firefoxID);
    save(set);

    // The rule matches, but chromeID is not installed. The handler logs an error and falls through
    // to the fallback. The log and the record still name the rule "Video", set targetWasMissing,
    // and give the fallback's bundle as the target.
    route(QStringLiteral("https://www.video.test/watch"));

    EXPECT_TRUE(
        log.contains(QStringLiteral("helper"), host::LogLevel::Error,
                     QStringLiteral("rule “Video” points at com.google.Chrome, which is not installed; "
                                    "falling through")));
    ASSERT_EQ(workspace->opens.size(), 1u);
    EXPECT_EQ(workspace->opens[0].appPath, firefox);
    EXPECT_TRUE(log.contains(
        QStringLiteral("routed https://www.video.test/watch from unknown to Firefox.app via Video")));
    const auto links = storedLinks();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_TRUE(links[0].targetWasMissing);
    EXPECT_EQ(links[0].ruleName, QStringLiteral("Video"));
    EXPECT_EQ(links[0].targetBundleID, firefoxID);
}

TEST_F(LinkHandlerTest, MissingTargetLineNamesTheTargetAsStoredEvenWhenEmpty) {
    addBrowser(QStringLiteral("Firefox"), firefoxID);
    RuleSet set;
    set.rules = {
        rule(QStringLiteral("Blank"), {QStringLiteral("example.com")}, RouteTarget::browser(QString()))};
    save(set);

    // The rule's target identifier is empty. It counts as not installed, and the error line shows
    // the empty text between "at" and the comma. The link still opens through the last resort.
    route(QStringLiteral("https://example.com/"));

    // The matched rule always has a target, so the line shows its identifier as it is, never a stand-in.
    EXPECT_TRUE(
        log.contains(QStringLiteral("helper"), host::LogLevel::Error,
                     QStringLiteral("rule “Blank” points at , which is not installed; falling through")));
    ASSERT_EQ(workspace->opens.size(), 1u);
}

TEST_F(LinkHandlerTest, LocalFileTargetServesFilesOnlyAndBeforeTheFallback) {
    const QString firefox = addBrowser(QStringLiteral("Firefox"), firefoxID);
    const QString safari = addBrowser(QStringLiteral("Safari"), safariID);
    RuleSet set;
    set.localFileTarget = RouteTarget::browser(firefoxID);
    set.fallback = RouteTarget::browser(safariID);
    save(set);
    const QString page = home.file(QStringLiteral("page.html"));
    // Opening the file for writing creates it empty, so the file link points at a file that
    // exists.
    QFile(page).open(QIODevice::WriteOnly);

    route(QUrl::fromLocalFile(page).toString());
    // localFileTarget takes only the file link. The https link skips it and reaches the fallback.
    route(QStringLiteral("https://example.com/"));

    ASSERT_EQ(workspace->opens.size(), 2u);
    EXPECT_EQ(workspace->opens[0].appPath, firefox);
    EXPECT_EQ(workspace->opens[1].appPath, safari);
}

TEST_F(LinkHandlerTest, NoRuleAndNoFallbackGoesToTheLastResort) {
    addBrowser(QStringLiteral("Firefox"), firefoxID);
    const QString chrome = addBrowser(QStringLiteral("Google Chrome"), chromeID);
    // An empty RuleSet has no rules and no fallback. With both bundles installed, the last resort
    // opens the chromeID bundle. The record carries no rule id or name.
    save(RuleSet{});

    route(QStringLiteral("https://example.com/x?q=1"));

    ASSERT_EQ(workspace->opens.size(), 1u);
    EXPECT_EQ(workspace->opens[0].appPath, chrome);
    EXPECT_TRUE(log.contains(
        QStringLiteral("routed https://example.com/x?q=1 from unknown to Google Chrome.app via fallback")));
    const auto links = storedLinks();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_FALSE(links[0].ruleID.has_value());
    EXPECT_FALSE(links[0].ruleName.has_value());
    EXPECT_FALSE(links[0].targetWasMissing);
    EXPECT_EQ(links[0].targetName, QStringLiteral("Google Chrome"));
}

TEST_F(LinkHandlerTest, NothingToOpenWithIsLoggedAndStillRecorded) {
    save(RuleSet{});

    // No application is installed. The handler logs an error, opens nothing, and still records the
    // link with targetWasMissing set and no target fields.
    route(QStringLiteral("https://example.com/"));

    EXPECT_TRUE(workspace->opens.empty());
    EXPECT_TRUE(log.contains(QStringLiteral("helper"), host::LogLevel::Error,
                             QStringLiteral("no application available to open https://example.com/")));
    const auto links = storedLinks();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_TRUE(links[0].targetWasMissing);
    EXPECT_FALSE(links[0].targetBundleID.has_value());
    EXPECT_FALSE(links[0].targetName.has_value());
    EXPECT_EQ(recorded, 1);
}

TEST_F(LinkHandlerTest, HistoryOffRecordsNothingOnEveryPath) {
    addBrowser(QStringLiteral("Firefox"), firefoxID);
    RuleSet set;
    set.recordsHistory = false;
    save(set);
    route(QStringLiteral("https://example.com/"));
    // Removing the application that opened the first link sends the second one down the
    // nothing-to-open path. With recordsHistory false, neither path writes the history file or
    // calls onHistoryRecorded.
    workspace->removeApplication(workspace->opens.at(0).appPath);
    route(QStringLiteral("https://example.com/again"));

    EXPECT_TRUE(log.contains(QStringLiteral("no application available to open https://example.com/again")));
    EXPECT_TRUE(storedLinks().empty());
    EXPECT_FALSE(QFile::exists(Corvane::recentLinksURL()));
    EXPECT_EQ(recorded, 0);
}

TEST_F(LinkHandlerTest, PrivateTargetRunsTheScriptWithTheTargetsIdentifier) {
    const QString chrome = addBrowser(QStringLiteral("Google Chrome"), chromeID);
    RuleSet set;
    // The second argument to RouteTarget::browser asks for a private window. Such a target is
    // opened by a script run through hostScope.scripts(), not by a workspace open.
    set.fallback = RouteTarget::browser(chromeID, true);
    save(set);

    route(QStringLiteral("https://bank.test/"), mail);

    EXPECT_TRUE(workspace->opens.empty());
    ASSERT_EQ(hostScope.scripts().sources.size(), 1);
    EXPECT_TRUE(hostScope.scripts().sources[0].startsWith(
        QStringLiteral("tell application id \"com.google.Chrome\"\n")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("helper"), host::LogLevel::Info,
                     QStringLiteral("routed https://bank.test/ from com.example.Mail to a private window of "
                                    "com.google.Chrome via fallback")));
    const auto links = storedLinks();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_FALSE(links[0].targetWasMissing);
}

// The browser is asked for the link the user clicked, not for the parsed link's normalised text.
TEST_F(LinkHandlerTest, APrivateWindowIsAskedForTheLinkAsWritten) {
    addBrowser(QStringLiteral("Google Chrome"), chromeID);
    RuleSet set;
    set.fallback = RouteTarget::browser(chromeID, true);
    save(set);
    handler->install();
    // The link has percent escapes that URL parsing would normalise. It goes in through the
    // installed event handler, and the script must contain the text exactly as dispatched.
    const QString link = QStringLiteral("https://Caf%C3%A9.example/menu?day=%41%7e");

    hostScope.application().dispatch(host::AppleEvent::getURL(link, std::nullopt));
    time->runUntilIdle();

    ASSERT_EQ(hostScope.scripts().sources.size(), 1);
    EXPECT_TRUE(hostScope.scripts().sources[0].contains(
        QStringLiteral("set URL of active tab of privateWindow to \"%1\"\n").arg(link)))
        << hostScope.scripts().sources[0].toStdString();
}

TEST_F(LinkHandlerTest, PrivateWindowAfterAMissingRuleTargetIsRecordedAsMissing) {
    addBrowser(QStringLiteral("Google Chrome"), chromeID);
    RuleSet set;
    set.rules = {rule(QStringLiteral("Bank"), {QStringLiteral("bank.test")}, RouteTarget::browser(safariID))};
    set.fallback = RouteTarget::browser(chromeID, true);
    save(set);

    // The "Bank" rule's target is not installed, so the private fallback opens the link. The
    // record still names "Bank" and sets targetWasMissing.
    route(QStringLiteral("https://bank.test/"), mail);

    EXPECT_TRUE(workspace->opens.empty());
    EXPECT_TRUE(log.contains(QStringLiteral("routed https://bank.test/ from com.example.Mail to a private "
                                            "window of com.google.Chrome via Bank")));
    const auto links = storedLinks();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_TRUE(links[0].targetWasMissing);
    EXPECT_EQ(links[0].ruleName, QStringLiteral("Bank"));
}

TEST_F(LinkHandlerTest, FailedOrUncompilablePrivateScriptOpensTheSameBrowserNormally) {
    const QString chrome = addBrowser(QStringLiteral("Google Chrome"), chromeID);
    RuleSet set;
    set.fallback = RouteTarget::browser(chromeID, true);
    save(set);

    // Any script error leads to an error line that names the failure and to a normal open of the
    // same bundle. Setting compiles to false below covers the compile-failure path, which logs
    // scriptFailed with its own message.
    hostScope.scripts().error = QVariantMap{{host::kScriptErrorNumber, qint64(-1743)}};
    route(QStringLiteral("https://a.test/"));
    EXPECT_TRUE(log.contains(QStringLiteral("helper"), host::LogLevel::Error,
                             QStringLiteral("could not open https://a.test/ privately in com.google.Chrome: "
                                            "notPermitted — opening normally instead")));

    hostScope.scripts().compiles = false;
    route(QStringLiteral("https://b.test/"));
    EXPECT_TRUE(
        log.contains(QStringLiteral("could not open https://b.test/ privately in com.google.Chrome: "
                                    "scriptFailed(\"the script could not be compiled\") — opening normally "
                                    "instead")));

    ASSERT_EQ(workspace->opens.size(), 2u);
    EXPECT_EQ(workspace->opens[0].appPath, chrome);
    EXPECT_EQ(workspace->opens[1].appPath, chrome);
    EXPECT_EQ(workspace->opens[1].urls, QList<QUrl>{QUrl(QStringLiteral("https://b.test/"))});
}

TEST_F(LinkHandlerTest, FailedOpenRetriesWithTheLastResortButNeverTheSameApplication) {
    const QString firefox = addBrowser(QStringLiteral("Firefox"), firefoxID);
    const QString chrome = addBrowser(QStringLiteral("Google Chrome"), chromeID);
    RuleSet set;
    set.fallback = RouteTarget::browser(firefoxID);
    save(set);
    // Every open of the fallback's app fails with the given SystemError. The handler logs its
    // description ("it crashed") and retries once with the last resort, activating it too.
    workspace->failOpens(firefox, host::SystemError(QStringLiteral("Test"), 1, QStringLiteral("it crashed")));

    route(QStringLiteral("https://example.com/"));

    EXPECT_TRUE(
        log.contains(QStringLiteral("helper"), host::LogLevel::Error,
                     QStringLiteral("could not open https://example.com/ in Firefox.app: it crashed")));
    ASSERT_EQ(workspace->opens.size(), 2u);
    EXPECT_EQ(workspace->opens[1].appPath, chrome);
    EXPECT_TRUE(workspace->opens[1].configuration.activates);
    EXPECT_EQ(storedLinks().at(0).targetBundleID, firefoxID); // the record names the application that failed

    // The last resort itself fails: it is not tried a second time.
    workspace->failOpens(chrome, host::SystemError(QStringLiteral("Test"), 2, QStringLiteral("gone")));
    // With no fallback, the last resort is the chromeID bundle itself, and it fails. The handler
    // does not try the same application again, so exactly one open is made.
    set.fallback.reset();
    save(set);
    workspace->opens.clear();
    route(QStringLiteral("https://example.com/2"));
    EXPECT_EQ(workspace->opens.size(), 1u);
}

// A link as chat clients and editors hand it on (raw "|" and "{}", an escape a parsed URL would decode): the
// rule sees its decoded query, and the browser, the retry included, gets the very text that arrived.
TEST_F(LinkHandlerTest, ALinkAsDesktopProgramsSendItReachesTheRuleAndTheBrowserAsWritten) {
    const QString firefox = addBrowser(QStringLiteral("Firefox"), firefoxID);
    const QString chrome = addBrowser(QStringLiteral("Google Chrome"), chromeID);
    RuleSet set;
    // The rule pattern has a raw "|" and "~{x}". The incoming link writes "~" as %7E, so the rule
    // only matches if it is compared against the decoded query.
    set.rules = {rule(QStringLiteral("Fonts"), {QStringLiteral("fonts.example/css?family=*|*&text=~{x}")},
                      RouteTarget::browser(firefoxID))};
    save(set);
    handler->install();
    // The first open fails, which forces the retry. Both opens must carry writtenLinks equal to
    // the text that arrived, not a re-encoded form.
    workspace->failOpens(firefox, host::SystemError(QStringLiteral("Test"), 1, QStringLiteral("it crashed")));
    const QString link = QStringLiteral("https://fonts.example/css?family=Roboto|Lato&text=%7E{x}");

    hostScope.application().dispatch(host::AppleEvent::getURL(link, std::nullopt));
    time->runUntilIdle();

    ASSERT_EQ(workspace->opens.size(), 2u);
    EXPECT_EQ(workspace->opens[0].appPath, firefox);
    EXPECT_EQ(workspace->opens[0].configuration.writtenLinks, QStringList{link});
    EXPECT_EQ(workspace->opens[1].appPath, chrome);
    EXPECT_EQ(workspace->opens[1].configuration.writtenLinks, QStringList{link});
    EXPECT_TRUE(log.contains(QStringLiteral("routed %1 from unknown to Firefox.app via Fonts").arg(link)));
    ASSERT_EQ(storedLinks().size(), 1u);
    EXPECT_EQ(storedLinks()[0].url, link);
    EXPECT_EQ(storedLinks()[0].ruleName, QStringLiteral("Fonts"));
}

TEST_F(LinkHandlerTest, SenderIsTheSendingApplicationUnlessItIsTheHelper) {
    const host::RunningApplication helper{777, Corvane::helperBundleID, QStringLiteral("CorvaneHelper"),
                                          QString()};
    // The running applications must be registered before sender() can resolve a pid to a
    // RunningApplication.
    workspace->addRunning(mail);
    workspace->addRunning(helper);

    // A sender pid that matches a running application resolves to it. The helper's own pid (777)
    // resolves to nullopt, and the frontmost app is not consulted in that case. With no pid, the
    // frontmost app is used unless it is the helper.
    EXPECT_EQ(LinkHandler::sender(host::AppleEvent::getURL(QStringLiteral("https://x.test/"), 4242)), mail);
    // The helper itself, or no sender: the frontmost application, unless that is the helper too.
    EXPECT_EQ(LinkHandler::sender(host::AppleEvent::getURL(QStringLiteral("https://x.test/"), 777)),
              std::nullopt);
    workspace->setFrontmost(mail);
    EXPECT_EQ(LinkHandler::sender(host::AppleEvent::getURL(QStringLiteral("https://x.test/"), std::nullopt)),
              mail);
    workspace->setFrontmost(helper);
    EXPECT_EQ(LinkHandler::sender(host::AppleEvent::getURL(QStringLiteral("https://x.test/"), 777)),
              std::nullopt);
}

TEST_F(LinkHandlerTest, EventHandlerRoutesOnlyAbsoluteLinksWithAScheme) {
    const QString firefox = addBrowser(QStringLiteral("Firefox"), firefoxID);
    save(RuleSet{});
    handler->install();
    // install() registers the handler for GURL events and logs that it did.
    EXPECT_TRUE(log.contains(QStringLiteral("registered as a URL handler")));
    auto& application = hostScope.application();

    // Each text that is refused is logged as it came, control characters escaped.
    const QStringList refused{QStringLiteral("--remote-debugging-port=9222"), QStringLiteral("relative/path"),
                              QStringLiteral(""), QStringLiteral("http://exa mple.com/"),
                              QStringLiteral("https://a.example\\@b.example/")};
    // Every refused text is logged once, quoted as it came: an option-like argument, a relative
    // path, an empty string, a host with a space, and a host with a backslash before "@". The link
    // with a newline is logged with the newline written as \n.
    for (const QString& text : refused)
        application.dispatch(host::AppleEvent::getURL(text, std::nullopt));
    application.dispatch(host::AppleEvent::getURL(QStringLiteral("https://a.example/\nx"), std::nullopt));
    // An event with no URL parameter at all is logged once with the bare message.
    application.dispatch(
        host::AppleEvent{host::kURLEventClass, host::kURLEventID, std::nullopt, {}, std::nullopt});
    time->runUntilIdle();
    EXPECT_TRUE(workspace->opens.empty());
    for (const QString& text : refused)
        EXPECT_EQ(log.count(QStringLiteral("a GURL event carried no usable URL: \"%1\"").arg(text)), 1)
            << text.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("a GURL event carried no usable URL: \"https://a.example/\\nx\"")), 1);
    EXPECT_EQ(log.count(QStringLiteral("a GURL event carried no usable URL")), 1);

    // After all the refusals, a well-formed link still routes normally.
    application.dispatch(host::AppleEvent::getURL(QStringLiteral("https://example.com/ok"), std::nullopt));
    time->runUntilIdle();
    ASSERT_EQ(workspace->opens.size(), 1u);
    EXPECT_EQ(workspace->opens[0].appPath, firefox);
}

TEST_F(LinkHandlerTest, AnEscapedHostIsRoutedAndComparedAsWrittenLikeItsRecord) {
    const QString firefox = addBrowser(QStringLiteral("Firefox"), firefoxID);
    const QString chrome = addBrowser(QStringLiteral("Google Chrome"), chromeID);
    RuleSet set;
    set.fallback = RouteTarget::browser(firefoxID);
    save(set);
    handler->install();
    auto& application = hostScope.application();
    // The host is percent-escaped. The handler keeps it as written in the open, the log and the
    // record, and displayHost() returns the escaped form.
    const QString link = QStringLiteral("https://Caf%C3%A9.example/menu?day=1");

    // No rule yet: the fallback opens it, and the record shows the link as written.
    application.dispatch(host::AppleEvent::getURL(link, std::nullopt));
    time->runUntilIdle();
    ASSERT_EQ(workspace->opens.size(), 1u);
    EXPECT_EQ(workspace->opens[0].appPath, firefox);
    EXPECT_TRUE(log.contains(QStringLiteral("routed %1 from unknown to Firefox.app via fallback").arg(link)));
    EXPECT_EQ(workspace->opens[0].configuration.writtenLinks, QStringList{link});
    const auto links = storedLinks();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].url, link);
    EXPECT_EQ(links[0].displayHost(), QStringLiteral("Caf%C3%A9.example"));

    // A rule made from that record takes the very same link.
    set.rules = {rule(QStringLiteral("Café"), {links[0].displayHost()}, RouteTarget::browser(chromeID))};
    save(set);
    application.dispatch(host::AppleEvent::getURL(link, std::nullopt));
    time->runUntilIdle();
    ASSERT_EQ(workspace->opens.size(), 2u);
    EXPECT_EQ(workspace->opens[1].appPath, chrome);

    // A broken escape, or a space, in the host still makes no usable link.
    for (const QString& text :
         {QStringLiteral("https://caf%C3%G9.example/"), QStringLiteral("https://caf%C3.example/"),
          QStringLiteral("https://caf%C3%A9 x.example/")})
        application.dispatch(host::AppleEvent::getURL(text, std::nullopt));
    time->runUntilIdle();
    EXPECT_EQ(log.messages(QStringLiteral("helper")).filter(QStringLiteral("carried no usable URL")).size(),
              3);
    EXPECT_EQ(workspace->opens.size(), 2u);
}

TEST_F(LinkHandlerTest, EditedRulesApplyToTheNextLink) {
    const QString firefox = addBrowser(QStringLiteral("Firefox"), firefoxID);
    const QString safari = addBrowser(QStringLiteral("Safari"), safariID);
    save(RuleSet{});
    route(QStringLiteral("https://example.com/"));

    RuleSet edited;
    edited.rules = {rule(QStringLiteral("All"), {QStringLiteral("*")}, RouteTarget::browser(firefoxID))};
    // A second RuleStore writes the file, as another process would. The handler's store picks up
    // the edit on the next link, so the second route uses rule "All". The first route, made with
    // no rules, went to the Safari bundle.
    RuleStore().save(edited); // another process's store writes the file
    route(QStringLiteral("https://example.com/"));

    ASSERT_EQ(workspace->opens.size(), 2u);
    EXPECT_EQ(workspace->opens[0].appPath, safari);
    EXPECT_EQ(workspace->opens[1].appPath, firefox);
}

} // namespace

namespace {

TEST_F(LinkHandlerTest, AHistoryThatCannotBeWrittenDoesNotStopTheLink) {
    const QString firefox = addBrowser(QStringLiteral("Firefox"), firefoxID);
    save(RuleSet{});
    // A folder where the history file belongs: every write of it fails.
    ASSERT_TRUE(QDir().mkpath(Corvane::recentLinksURL() + QStringLiteral("/blocked")));

    route(QStringLiteral("https://example.com/"));

    ASSERT_EQ(workspace->opens.size(), 1u);
    EXPECT_EQ(workspace->opens[0].appPath, firefox);
    EXPECT_TRUE(
        log.contains(QStringLiteral("routed https://example.com/ from unknown to Firefox.app via fallback")));
}

} // namespace

namespace {

// The helper on this machine's own workspace, with stand-in browsers that record the links they are started
// with, each in `records/<bundle identifier>.txt`, and Google Chrome, a bundle that takes them, as the last
// resort.
class LinkHandlerOnThisMachineTest : public testing::Test {
protected:
    // Creates the records folder, then a chromeID bundle whose ending is empty. That bundle only
    // records its links and exits 0, which makes it the last resort that succeeds.
    void SetUp() override {
        Corvane::ensureSupportDirectory();
        QDir().mkpath(records);
        bundleBrowser(QStringLiteral("Google Chrome"), chromeID, QString());
    }
    // The launch checks run on background threads and post their answers to the Qt main queue.
    // Waiting for them and then processing events lets those answers run while the fixture still
    // exists.
    void TearDown() override {
        // The launches' confirmations run in the background and hand their answers to this test's main
        // queue: they end before it goes.
        EXPECT_TRUE(host::waitForBackgroundWork()) << "background work still runs after the test";
        QCoreApplication::processEvents();
    }

    // A browser bundle whose program records its links and ends as `ending` says.
    void bundleBrowser(const QString& name, const QString& id, const QString& ending) {
        // The bundle's information declares the http and https URL schemes, which marks it as a
        // browser. Its executable "run" is the recording script, written under the temporary
        // home's Applications folder as "<name>.app".
        const QVariantMap info{
            {QStringLiteral("CFBundleIdentifier"), id},
            {QStringLiteral("CFBundleName"), name},
            {QStringLiteral("CFBundleExecutable"), QStringLiteral("run")},
            {QStringLiteral("CFBundleURLTypes"),
             QVariantList{QVariantMap{{QStringLiteral("CFBundleURLSchemes"),
                                       QStringList{QStringLiteral("http"), QStringLiteral("https")}}}}}};
        ASSERT_TRUE(test::writeScriptBundle(home.file(QStringLiteral("Applications/%1.app").arg(name)), info,
                                            recordingScript(id, ending)));
    }
    // The same as a desktop browser: its entry "<id>.desktop" runs a launcher; its identifier is
    // "desktop.<id>".
    QString desktopBrowser(const QString& id, const QString& ending) {
        // The records file is named after the returned identifier, e.g. "desktop.failing", because
        // the launcher records under that name.
        const QString identifier = QStringLiteral("desktop.") + id;
        const QString launcher = home.file(QStringLiteral("bin/") + id);
        QDir().mkpath(QFileInfo(launcher).absolutePath());
        QFile script(launcher);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(recordingScript(identifier, ending).toUtf8());
        script.close();
        // The launcher is made executable for the owner alone.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The desktop entry is written under XDG_DATA_HOME/applications. Exec passes the link as
        // %u to the launcher, and MimeType registers it for http and https.
        QFile entry(qEnvironmentVariable("XDG_DATA_HOME") +
                    QStringLiteral("/applications/%1.desktop").arg(id));
        QDir().mkpath(QFileInfo(entry).absolutePath());
        EXPECT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 %u\n"
                                   "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
                        .arg(id, launcher)
                        .toUtf8());
        return identifier;
    }
    QString recordingScript(const QString& id, const QString& ending) const {
        // The script prints each argument on its own line, appends it to records/<id>.txt, then
        // runs `ending`. For example, "sleep 0.3; exit 1" records the link, waits 0.3 s and fails
        // with status 1.
        return QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1/%2.txt'\n%3\n")
            .arg(records, id, ending);
    }
    QStringList linksOf(const QString& id) const {
        return test::linesOf(records + QStringLiteral("/%1.txt").arg(id));
    }

    // Routes `link` with the browser `id` as the rules' fallback.
    void routeTo(const QString& id, const QString& link) {
        RuleSet set;
        set.fallback = RouteTarget::browser(id);
        rules.save(set);
        handler->route(QUrl(link), std::nullopt);
    }

    test::TemporaryHome home;
    // Each ServiceOverride swaps in the real host service for the life of the fixture. The handler
    // is declared last, so it is destroyed first, while the stores it references still exist.
    test::ServiceOverride<host::Workspace> workspace{host::services().workspace,
                                                     std::make_shared<host::HostWorkspace>()};
    test::ServiceOverride<host::EventDelivery> delivery{host::services().eventDelivery,
                                                        std::make_shared<host::EventChannelDelivery>()};
    test::ServiceOverride<host::MainQueue> queue{host::services().mainQueue,
                                                 std::make_shared<host::QtMainQueue>()};
    const QString records = home.file(QStringLiteral("records"));
    RuleStore rules;
    RecentLinksStore history;
    std::shared_ptr<LinkHandler> handler = std::make_shared<LinkHandler>(rules, history);
};

// A browser started for a link fails (status 1) before it took it while the helper's main thread is busy for
// 2 s (an accessibility scan of a large browser, a slow disk). The failure is still seen, and the link goes
// to the last-resort browser.
TEST_F(LinkHandlerOnThisMachineTest, ABrowserThatFailsAtItsStartWhileTheHelperIsBusyHandsOnToTheLastResort) {
    const QString failingID = QStringLiteral("com.example.failing");
    bundleBrowser(QStringLiteral("Failing Browser"), failingID, QStringLiteral("sleep 0.3; exit 1"));
    const QString link = QStringLiteral("https://example.com/busy");

    routeTo(failingID, link);
    // The main queue is blocked for 2000 ms right after the launch. The failing script exits after
    // 0.3 s, so its failure arrives while the main thread is busy.
    host::mainQueue().async([] { QThread::msleep(2000); });

    // Up to 20 s is allowed for the last resort to record the link. The failing bundle must have
    // received the link exactly once.
    EXPECT_TRUE(test::pumpUntil([&] { return linksOf(chromeID).contains(link); }, 20000));
    EXPECT_EQ(linksOf(failingID), QStringList{link});
}

// A desktop browser cannot be asked whether it took a link. One whose launcher fails at its start (its
// running copy does not answer, its profile is held by another host) did not hand it on: the link goes to
// the last-resort browser, once. One whose launcher ends cleanly (a script that started the browser and
// went, a copy that handed the link to the browser already running) did: nothing more happens.
TEST_F(LinkHandlerOnThisMachineTest, ADesktopBrowserThatFailsAtItsStartHandsOnToTheLastResort) {
    const QString failing = desktopBrowser(QStringLiteral("failing"), QStringLiteral("exit 1"));
    const QString handing = desktopBrowser(QStringLiteral("handing"), QStringLiteral("exit 0"));
    const QString failed = QStringLiteral("https://example.com/failed");
    const QString handed = QStringLiteral("https://example.com/handed");

    routeTo(failing, failed);
    // The failing launcher exits 1, so the link must reach the last resort within 10 s.
    EXPECT_TRUE(test::pumpUntil([&] { return linksOf(chromeID).contains(failed); }, 10000));
    EXPECT_EQ(linksOf(failing), QStringList{failed});

    routeTo(handing, handed);
    EXPECT_TRUE(test::pumpUntil([&] { return linksOf(handing).contains(handed); }));
    // After the handing launcher records its link, the loop pumps for one more second. This gives
    // a wrong hand-off time to show up before the last resort's records are checked to hold only
    // the failed link.
    QElapsedTimer settling;
    settling.start();
    test::pumpUntil([&] { return settling.elapsed() > 1000; });
    EXPECT_EQ(linksOf(chromeID), QStringList{failed})
        << "a link went to the last resort twice, or for nothing";
}

} // namespace
