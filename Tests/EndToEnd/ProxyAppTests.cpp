// A proxy app as a user runs it: assembled from the built launcher template with its configuration, started
// beside the real helper, with a stand-in Chrome that records the arguments of every start.
#include "CorvaneCore/Foundation/Paths.h"
#include "CorvaneCore/Routing/RecentLinks.h"
#include "CorvaneCore/Routing/RuleStore.h"
#include "CorvaneHost/Linux/Desktop/DesktopEntries.h"
#include "CorvaneHost/PropertyList.h"
#include "CorvaneHost/Services.h"
#include "CorvaneHost/Workspace.h"
#include "CorvaneIcon/AppBuilder.h"
#include "Support/Eventually.h"
#include "Support/Files.h"
#include "Support/HostToolRun.h"
#include "Support/ProgramEnd.h"
#include "Support/TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>

namespace {

const QString buildDir = QStringLiteral(CORVANE_BUILD_DIR);
const QString toolsDir = QStringLiteral(CORVANE_HOST_TOOLS_DIR);
const QString proxyAppID = QStringLiteral("app.corvane.e2e0work0001");

class ProxyAppTest : public testing::Test {
protected:
    void SetUp() override {
        test::adoptDetachedPrograms();
        const QString creator = buildDir + QStringLiteral("/Corvane.app");
        ASSERT_TRUE(QFileInfo(creator + QStringLiteral("/Contents/Library/StubTemplate.app")).isDir());
        ASSERT_EQ(test::runLoggingTo(toolsDir + QStringLiteral("/corvane-dev-install"), {creator}, logFile())
                      .status,
                  0)
            << test::readText(logFile()).toStdString();
        QDir().mkpath(records());
        makeChrome();
        makeProxyApp();
    }

    void TearDown() override {
        if (HasFailure())
            ADD_FAILURE() << "log:\n" << test::readText(logFile()).toStdString();
        if (launcher.state() != QProcess::NotRunning) {
            test::askToEnd(pid_t(launcher.processId()));
            EXPECT_TRUE(launcher.waitForFinished(10000)) << "the launcher did not end when asked";
        }
        EXPECT_EQ(test::uncleanEnd(launcher), QString()) << "the launcher";
        // The helpers and launchers this test started stay resident; end them by their process number.
        for (const QString& identifier : {Corvane::helperBundleID, proxyAppID})
            test::endProgramsOf(identifier, home.path());
    }

    // "Chrome": writes its arguments, one a line, to records/launch-<time>.txt and ends.
    void makeChrome() {
        ASSERT_TRUE(test::writeScriptBundle(
            home.file(QStringLiteral("Applications/Google Chrome.app")),
            QVariantMap{{QStringLiteral("CFBundleIdentifier"), Corvane::chromeBundleID},
                        {QStringLiteral("CFBundleName"), QStringLiteral("Google Chrome")},
                        {QStringLiteral("CFBundleExecutable"), QStringLiteral("run")},
                        {QStringLiteral("CFBundlePackageType"), QStringLiteral("APPL")}},
            QStringLiteral("#!/bin/sh\nf='%1'/launch-$(date +%s%N)-$$\n"
                           "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$f.tmp\"; done\n"
                           "touch \"$f.tmp\"; mv \"$f.tmp\" \"$f.txt\"\n")
                .arg(records())));
    }

    // The proxy app for the profile "Work", made by the builder from the launcher template of the built
    // creator app, as the creator app makes it.
    void makeProxyApp() {
        host::workspace().registerBundle(buildDir + QStringLiteral("/Corvane.app"));
        AppBuilder::Request request;
        request.name = QStringLiteral("Work");
        request.bundleID = proxyAppID;
        request.config = StubConfig(QStringLiteral("Profile 1"), QStringLiteral("Work"));
        request.config.closeOnQuit = true;
        request.registerAsBrowser = true;
        request.destinationDirectory = home.file(QStringLiteral("Applications"));
        ASSERT_EQ(AppBuilder::build(request, QStringLiteral("-")).path, appPath());
    }

    void startLauncher() {
        launcher.setProcessChannelMode(QProcess::MergedChannels);
        launcher.setStandardOutputFile(logFile(), QIODevice::Append);
        launcher.start(appPath() + QStringLiteral("/Contents/MacOS/CorvaneStub"), {});
        ASSERT_TRUE(launcher.waitForStarted(10000));
    }
    // Starts the launcher, which opens Chrome and starts the helper it talks to; the helper, once it runs.
    void startLauncherAndItsHelper(std::optional<host::RunningApplication>& helper) {
        startLauncher();
        ASSERT_TRUE(test::eventually([&] { return chromeLaunches().size() == 1; }))
            << chromeLaunches().size();
        ASSERT_TRUE(test::eventually([&] {
            for (const auto& running : host::workspace().runningApplications(Corvane::helperBundleID))
                if (running.bundlePath.startsWith(home.path()))
                    helper = running;
            return helper.has_value();
        }));
    }
    // Hands `links` to the helper as the desktop does, through the helper bundle's hand-off program.
    void startHandOff(QProcess& handOff, const QStringList& links) {
        handOff.setProcessChannelMode(QProcess::MergedChannels);
        handOff.setStandardOutputFile(logFile(), QIODevice::Append);
        handOff.start(Corvane::installedHelperURL() + QStringLiteral("/Contents/MacOS/CorvaneHandOff"),
                      links);
        ASSERT_TRUE(handOff.waitForStarted(10000));
    }

    // Runs the proxy app's desktop entry for `links` as a desktop does: its Exec line, split by the entry
    // rules, with "%U" replaced by the links as they were given.
    test::ToolRun openWithDesktopEntry(const QStringList& links) {
        const auto entry =
            host::readDesktopEntry(qEnvironmentVariable("XDG_DATA_HOME") +
                                       QStringLiteral("/applications/%1.desktop").arg(proxyAppID),
                                   proxyAppID);
        const auto exec = entry ? host::splitExecLine(entry->exec) : std::nullopt;
        if (!exec || exec->empty()) {
            ADD_FAILURE() << "the proxy app has no desktop entry with a command";
            return {};
        }
        QStringList command;
        for (const host::ExecArgument& argument : *exec)
            command += argument.text == QLatin1String("%U") ? links : QStringList{argument.text};
        return test::runLoggingTo(command.first(), command.mid(1), logFile());
    }

    // The argument lists Chrome was started with, in order.
    std::vector<QStringList> chromeLaunches() const {
        std::vector<QStringList> launches;
        const QStringList files =
            QDir(records()).entryList({QStringLiteral("launch-*.txt")}, QDir::Files, QDir::Name);
        for (const QString& file : files)
            launches.push_back(test::readText(records() + QLatin1Char('/') + file)
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts));
        return launches;
    }

    QString appPath() const { return home.file(QStringLiteral("Applications/Work.app")); }
    QString records() const { return home.file(QStringLiteral("records")); }
    QString logFile() const { return home.file(QStringLiteral("e2e.log")); }

    test::TemporaryHome home;
    QProcess launcher;
    const QStringList profileArguments{QStringLiteral("--no-default-browser-check"),
                                       QStringLiteral("--profile-directory=Profile 1")};
};

TEST_F(ProxyAppTest, StartingOpensTheProfileLinksReachItAndTerminationEndsTheLauncher) {
    startLauncher();
    ASSERT_TRUE(test::eventually([&] { return chromeLaunches().size() == 1; })) << chromeLaunches().size();
    EXPECT_EQ(chromeLaunches()[0], profileArguments);
    EXPECT_EQ(launcher.state(), QProcess::Running);

    // A link opened with the proxy app reaches the running launcher, which hands it to Chrome in its profile.
    ASSERT_EQ(test::runLoggingTo(
                  toolsDir + QStringLiteral("/open"),
                  {QStringLiteral("-a"), appPath(), QStringLiteral("https://example.com/e2e?q=1")}, logFile())
                  .status,
              0);
    ASSERT_TRUE(test::eventually([&] { return chromeLaunches().size() == 2; }));
    EXPECT_EQ(chromeLaunches()[1],
              profileArguments + QStringList{QStringLiteral("https://example.com/e2e?q=1")});

    // A second start of the running app is a reopen of the first: it ends at once.
    QProcess second;
    second.start(appPath() + QStringLiteral("/Contents/MacOS/CorvaneStub"), {});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(launcher.state(), QProcess::Running);

    test::askToEnd(pid_t(launcher.processId()));
    ASSERT_TRUE(launcher.waitForFinished(12000));
    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(test::readText(logFile()).contains(QStringLiteral("terminating (selfQuit=false,")));
}

// Installing the creator app ends the running helper, asking first and forcing it 0.4 s later; a forced
// helper answers none of the senders it holds, who hand their links over again. A link the helper holds for a
// proxy app whose launcher is stopped reaches Chrome once all the same: the copy it handed on before it went
// and the copy handed over again through the next helper are one link to the launcher.
TEST_F(ProxyAppTest, ALinkHeldForAStoppedProxyAppWhileTheCreatorAppIsInstalledReachesChromeOnce) {
    RuleSet rules;
    rules.rules.push_back(
        LinkRule{QUuid::createUuid(),
                 QStringLiteral("Work"),
                 RouteTarget::proxyApp(proxyAppID),
                 true,
                 MatchMode::any,
                 {Condition{Condition::Kind::addresses, {QStringLiteral("work.example")}}}});
    rules.fallback = RouteTarget::browser(Corvane::chromeBundleID);
    RuleStore().save(rules);
    startLauncher();
    ASSERT_TRUE(test::eventually([&] { return chromeLaunches().size() == 1; })) << chromeLaunches().size();
    // The helper runs before the link that it holds: a first link, to Chrome, starts it.
    const QString handOff = Corvane::installedHelperURL() + QStringLiteral("/Contents/MacOS/CorvaneHandOff");
    ASSERT_EQ(test::runLoggingTo(handOff, {QStringLiteral("https://plain.example/first")}, logFile()).status,
              0);
    ASSERT_TRUE(test::eventually([&] { return chromeLaunches().size() == 2; })) << chromeLaunches().size();

    const pid_t launcherPid = pid_t(launcher.processId());
    ::kill(launcherPid, SIGSTOP);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{launcherPid};
    const QString link = QStringLiteral("https://work.example/held");
    QProcess sender;
    sender.setProcessChannelMode(QProcess::MergedChannels);
    sender.setStandardOutputFile(logFile(), QIODevice::Append);
    sender.start(handOff, {link});
    ASSERT_TRUE(sender.waitForStarted(10000));
    ASSERT_FALSE(sender.waitForFinished(1500))
        << "the helper answered before the stopped launcher took the link";

    const test::ToolRun install = test::runLoggingTo(toolsDir + QStringLiteral("/corvane-dev-install"),
                                                     {buildDir + QStringLiteral("/Corvane.app")}, logFile());
    ASSERT_EQ(install.status, 0) << install.output.toStdString();
    ::kill(launcherPid, SIGCONT);

    // The hand-off returns, but its status is not judged here: one whose helper was forced may give up its
    // start confirmation (its patience runs from the forced end) before the resumed launcher's answer comes
    // back through the next helper, and then says the links were not taken though they were.
    ASSERT_TRUE(sender.waitForFinished(60000)) << "the hand-off never returned";
    const auto arrivals = [&] {
        const std::vector<QStringList> launches = chromeLaunches();
        return std::count_if(launches.begin(), launches.end(),
                             [&](const QStringList& launch) { return launch.contains(link); });
    };
    EXPECT_TRUE(test::eventually([&] { return arrivals() >= 1; })) << "the link never reached Chrome";
    // A second copy comes, when it comes, within moments of the first.
    QThread::sleep(3);
    EXPECT_EQ(arrivals(), 1) << "the link reached Chrome " << arrivals() << " times";
}

// The proxy app's desktop entry is a road links enter by: what a chat client or an editor handed the desktop
// (raw "|", "{}", an escaped host, an escape a parsed URL would decode) reaches Chrome byte for byte, whether
// the launcher runs yet or not; a start with only a link that cannot be taken is logged and opens nothing.
TEST_F(ProxyAppTest, LinksFromItsDesktopEntryReachChromeAsWritten) {
    const QString cold = QStringLiteral("https://fonts.example/css?family=Roboto|Lato&text=%7E");
    test::ToolRun run = openWithDesktopEntry({cold});
    EXPECT_EQ(run.status, 0) << run.output.toStdString();
    ASSERT_TRUE(test::eventually([&] { return chromeLaunches().size() == 1; })) << chromeLaunches().size();
    EXPECT_EQ(chromeLaunches()[0], profileArguments + QStringList{cold});

    const QString warm = QString::fromUtf8("https://caf%C3%A9.example/menu?q={\"a\":1}|\xc3\xbc#%zz");
    run = openWithDesktopEntry({warm});
    EXPECT_EQ(run.status, 0) << run.output.toStdString();
    ASSERT_TRUE(test::eventually([&] { return chromeLaunches().size() == 2; })) << chromeLaunches().size();
    EXPECT_EQ(chromeLaunches()[1], profileArguments + QStringList{warm});

    const QString hidden = QStringLiteral("https://a.example\\@b.example/");
    run = openWithDesktopEntry({hidden});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(
        run.output.contains(QStringLiteral("a desktop start carried no usable URL: \"%1\"").arg(hidden)))
        << run.output.toStdString();
    EXPECT_FALSE(test::eventually([&] { return chromeLaunches().size() > 2; }, 1500))
        << "the start was taken as a plain reopen";
}

// Links the helper hands to a proxy app whose launcher is stopped are with the helper until the launcher
// takes them: the hand-off program that brought them waits meanwhile. The helper killed then, the hand-off
// program hands the links over again, to the next helper, which it starts, and which hands them to the
// launcher under the same marks as the first. Once the launcher runs again, it has them from both helpers and
// opens each once; the two links of the one hand-off are two links, not one and its repeat.
TEST_F(ProxyAppTest, LinksHeldForAStoppedLauncherReachChromeOnceThoughTheHelperIsKilled) {
    const QStringList links{QStringLiteral("https://held.example/once?q=1"),
                            QStringLiteral("https://held.example/twice")};
    LinkRule rule{QUuid::createUuid(),
                  QStringLiteral("Held"),
                  RouteTarget::proxyApp(proxyAppID),
                  true,
                  MatchMode::any,
                  {}};
    rule.conditions = {Condition{Condition::Kind::addresses, {QStringLiteral("held.example")}}};
    RuleSet set;
    set.rules = {rule};
    RuleStore().save(set);
    const auto launchesWith = [&](const QString& link) {
        int count = 0;
        for (const QStringList& launch : chromeLaunches())
            count += int(launch.count(link));
        return count;
    };
    RecentLinksStore history;
    const auto timesRouted = [&] {
        history.reloadIfChanged();
        return std::count_if(history.links().begin(), history.links().end(),
                             [&](const RecentLink& entry) { return links.contains(entry.url); });
    };

    std::optional<host::RunningApplication> helper;
    startLauncherAndItsHelper(helper);
    if (HasFatalFailure())
        return;

    const pid_t launcherPID = pid_t(launcher.processId());
    ASSERT_EQ(::kill(launcherPID, SIGSTOP), 0);
    auto resume = qScopeGuard([&] { ::kill(launcherPID, SIGCONT); });
    QProcess handOff;
    startHandOff(handOff, links);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(test::eventually([&] { return timesRouted() == 2; })) << "the helper never routed the links";
    // Its hand-over to the stopped launcher is under way (written to the launcher's socket) a moment later.
    EXPECT_FALSE(handOff.waitForFinished(500)) << "the hand-off returned while its links were held";

    ASSERT_EQ(::kill(pid_t(helper->processIdentifier), SIGKILL), 0);
    ASSERT_TRUE(test::eventually([&] { return timesRouted() == 4; }))
        << "the links never reached the next helper";
    EXPECT_FALSE(handOff.waitForFinished(500)) << "the hand-off returned while its links were held";
    resume.dismiss();
    ASSERT_EQ(::kill(launcherPID, SIGCONT), 0);

    EXPECT_TRUE(handOff.state() == QProcess::NotRunning || handOff.waitForFinished(20000))
        << "the hand-off program never returned";
    EXPECT_EQ(handOff.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(handOff.exitCode(), 0);
    for (const QString& link : links) {
        EXPECT_TRUE(test::eventually([&] { return launchesWith(link) >= 1; }))
            << link.toStdString() << " never reached Chrome";
        EXPECT_FALSE(test::eventually([&] { return launchesWith(link) > 1; }, 2000))
            << link.toStdString() << " reached Chrome twice";
    }
}

// A desktop browser cannot tell a link it is given twice. One hand-off brings two links: one for the proxy
// app, whose launcher is stopped, and one for a desktop browser, which the helper starts at once. The helper
// killed while it waits on the launcher, the hand-off program hands both links over again to the next helper;
// the desktop browser's link must not be opened a second time.
TEST_F(ProxyAppTest,
       ADesktopBrowsersLinkHandedOffBesideOneHeldForAStoppedLauncherOpensOnceThoughTheHelperIsKilled) {
    const QString held = QStringLiteral("https://held.example/beside");
    const QString plain = QStringLiteral("https://plain.example/beside");
    // The desktop browser: its entry runs a launcher that records its links and ends.
    const QString desktopRecord = records() + QStringLiteral("/desktop.txt");
    const QString launcherScript = home.file(QStringLiteral("bin/recorder"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    test::writeFile(launcherScript,
                    QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\n").arg(desktopRecord).toUtf8(),
                    now);
    QFile(launcherScript).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    test::writeFile(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/recorder.desktop"),
                    QStringLiteral("[Desktop Entry]\nType=Application\nName=Recorder\nExec=%1 %u\n"
                                   "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
                        .arg(launcherScript)
                        .toUtf8(),
                    now);
    RuleSet set;
    set.rules = {LinkRule{QUuid::createUuid(),
                          QStringLiteral("Held"),
                          RouteTarget::proxyApp(proxyAppID),
                          true,
                          MatchMode::any,
                          {Condition{Condition::Kind::addresses, {QStringLiteral("held.example")}}}}};
    set.fallback = RouteTarget::browser(QStringLiteral("desktop.recorder"));
    RuleStore().save(set);

    std::optional<host::RunningApplication> helper;
    startLauncherAndItsHelper(helper);
    if (HasFatalFailure())
        return;
    const pid_t launcherPID = pid_t(launcher.processId());
    ASSERT_EQ(::kill(launcherPID, SIGSTOP), 0);
    auto resume = qScopeGuard([&] { ::kill(launcherPID, SIGCONT); });

    QProcess handOff;
    startHandOff(handOff, {held, plain});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(test::eventually([&] { return test::linesOf(desktopRecord).contains(plain); }))
        << "the desktop browser never had its link";
    // The line's other link waits on the stopped launcher: the hand-off has no answer yet.
    EXPECT_FALSE(handOff.waitForFinished(500)) << "the hand-off returned while a link was held";

    ASSERT_EQ(::kill(pid_t(helper->processIdentifier), SIGKILL), 0);
    // The next helper, started by the hand-off program, has the line again.
    QThread::sleep(3);
    resume.dismiss();
    ASSERT_EQ(::kill(launcherPID, SIGCONT), 0);
    EXPECT_TRUE(handOff.state() == QProcess::NotRunning || handOff.waitForFinished(30000));
    EXPECT_EQ(handOff.exitCode(), 0);
    EXPECT_TRUE(test::eventually([&] {
        const auto launches = chromeLaunches();
        return std::any_of(launches.begin(), launches.end(),
                           [&](const QStringList& launch) { return launch.contains(held); });
    })) << "the held link never reached Chrome";
    QThread::sleep(2);
    EXPECT_EQ(test::linesOf(desktopRecord).count(plain), 1)
        << "the desktop browser was given its link " << test::linesOf(desktopRecord).count(plain) << " times";
}

} // namespace
