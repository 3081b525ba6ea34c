// What CI runs (.ci/run and the scripts of its stages) in a tree of its own: the scripts under test are the
// project's, copied; what they start around them (the bootstrap, the test runs, cmake, the fuzz targets) are
// stand-ins, so that a fault made on purpose reaches the verdict in seconds.
#include "Support/Files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

class CiTree {
public:
    CiTree() { EXPECT_TRUE(QDir().mkpath(folder_.filePath(QStringLiteral("bin")))); }

    // The project's own copy of `path` (relative to the source tree).
    void copyFromProject(const QString& path) {
        write(path, test::contents(QStringLiteral(CORVANE_SOURCE_DIR "/") + path));
        ASSERT_FALSE(test::contents(folder_.filePath(path)).isEmpty()) << path.toStdString();
    }
    // A shell script at `path` doing `body`; "bin/<name>" is found on the PATH before the machine's programs.
    void standIn(const QString& path, const QByteArray& body) { write(path, "#!/bin/sh\n" + body + "\n"); }

    // Runs .ci/run there; its status and what it printed.
    std::pair<int, QString> runCi() { return runScript(QStringLiteral(".ci/run")); }

    // Runs the script at `path` there with `arguments`; its status and what it printed.
    std::pair<int, QString> runScript(const QString& path, const QStringList& arguments = {}) {
        QProcess ci;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), folder_.filePath(QStringLiteral("bin")) +
                                                       QLatin1Char(':') + environment.value("PATH"));
        environment.remove(QStringLiteral("CI"));
        environment.insert(QStringLiteral("FUZZ_SECONDS"), QStringLiteral("1"));
        ci.setProcessEnvironment(environment);
        ci.setProcessChannelMode(QProcess::MergedChannels);
        ci.setWorkingDirectory(folder_.path());
        ci.start(QStringLiteral("bash"), QStringList{folder_.filePath(path)} + arguments);
        EXPECT_TRUE(ci.waitForFinished(60000));
        return {ci.exitStatus() == QProcess::NormalExit ? ci.exitCode() : -1,
                QString::fromUtf8(ci.readAll())};
    }

    bool exists(const QString& path) const { return QFile::exists(folder_.filePath(path)); }

private:
    void write(const QString& path, const QByteArray& bytes) {
        const QString full = folder_.filePath(path);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(full).path()));
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir folder_;
};

// The stages around the one under test pass, and count nothing.
void passingStages(CiTree& tree) {
    tree.copyFromProject(QStringLiteral(".ci/run"));
    tree.standIn(QStringLiteral("scripts/bootstrap"), "exit 0");
    tree.standIn(QStringLiteral("scripts/test"), "exit 0");
    tree.standIn(QStringLiteral("scripts/sanitize"), "exit 0");
    tree.standIn(QStringLiteral("scripts/fuzz"), "exit 0");
}

// A configure or a build under a sanitizer that fails ends that stage before anything is tested (the programs
// there would be stale or missing, and pass or fail for nothing), and the run is red.
TEST(CiScripts, ASanitizerConfigureOrBuildThatFailsTurnsTheRunRed) {
    const struct {
        const char* failing;
        QByteArray cmake;
        const char* said;
    } cases[] = {
        {"configure", "[ \"$1\" = --build ] && exit 0; exit 1", "asan: configuring failed"},
        {"build", "[ \"$1\" = --build ] && exit 2; exit 0", "asan: the build failed"},
        {"nothing", "exit 0", nullptr},
    };
    for (const auto& fault : cases) {
        SCOPED_TRACE(fault.failing);
        CiTree tree;
        passingStages(tree);
        tree.copyFromProject(QStringLiteral("scripts/sanitize"));
        tree.standIn(QStringLiteral("bin/cmake"), fault.cmake);
        // The tests of a stage pass (as stale programs' might) and leave a mark where they ran.
        tree.standIn(QStringLiteral("scripts/ctest-checked"),
                     "touch tested\necho '100% tests passed, 0 tests failed out of 4'");
        // The reaper that a stage's test run runs under, as built.
        for (const char* preset : {"asan", "tsan"})
            tree.standIn(QStringLiteral("build-%1/Tests/EndsWhatItStarted").arg(QLatin1String(preset)),
                         "exec \"$@\"");
        const auto [status, output] = tree.runCi();
        if (!fault.said) {
            EXPECT_EQ(status, 0) << output.toStdString();
            EXPECT_TRUE(output.contains("ci: 8 passed, 0 failed")) << output.toStdString();
            continue;
        }
        EXPECT_NE(status, 0) << output.toStdString();
        EXPECT_TRUE(output.contains(fault.said)) << output.toStdString();
        EXPECT_TRUE(output.contains("ci: failed stages: sanitize")) << output.toStdString();
        EXPECT_FALSE(tree.exists(QStringLiteral("tested"))) << "the stage went on to test";
    }
}

// The stage under the thread check, its runs leaving out the reports that `dropped` writes: shell commands
// run in the folder of reports left out.
void threadCheckedStage(CiTree& tree, const QByteArray& dropped) {
    passingStages(tree);
    tree.copyFromProject(QStringLiteral("scripts/sanitize"));
    tree.standIn(QStringLiteral("bin/cmake"), "exit 0");
    for (const char* preset : {"asan", "tsan"})
        tree.standIn(QStringLiteral("build-%1/Tests/EndsWhatItStarted").arg(QLatin1String(preset)),
                     "exec \"$@\"");
    tree.standIn(QStringLiteral("scripts/ctest-checked"),
                 "case \"$*\" in *tsan*)\n"
                 "  mkdir -p build-tsan/dropped-races && cd build-tsan/dropped-races\n" +
                     dropped + "\nesac\necho '100% tests passed, 0 tests failed out of 4'");
}

// The thread check's reports that were left out are counted per program and by rule, so that a rise shows:
// each program writes its own file of them (a second one of the same process number beside the first), a
// line per distinct report with its count, and its stacks below it. A program that a signal ended before it
// wrote its counts left its mark: they are said to be lost.
TEST(CiScripts, TheThreadChecksReportsLeftOutAreCountedPerProgram) {
    // Two runs of one program (one number used twice) leave the same report out, and one of them another; a
    // second program one.
    CiTree tree;
    threadCheckedStage(tree, "printf '3 data-race lib.so+0x1 lib.so+0x2 library-thread\\n  stack 1:\\n    #0 "
                             "lib.so+0x1\\n' > Tests.11\n"
                             "printf '2 data-race lib.so+0x1 lib.so+0x2 library-thread\\n"
                             "1 data-race lib.so+0x5 lib.so+0x9 library-calls-only\\n' > Tests.11.2\n"
                             "printf '4 data-race lib.so+0x1 lib.so+0x2 library-thread\\n' > Helper.13\n"
                             ": > Killed.14.lost");
    const auto [status, output] = tree.runCi();
    EXPECT_EQ(status, 0) << output.toStdString();
    EXPECT_TRUE(output.contains("  Helper: 4 left out (1 distinct)\n  Tests: 6 left out (2 distinct)"))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QRegularExpression(
        QStringLiteral("left out by rule:( library-thread 9| library-calls-only 1){2}\n"))))
        << output.toStdString();
    EXPECT_TRUE(
        output.contains("Killed.14 ended before writing its counts of reports left out: they are lost"))
        << output.toStdString();
}

// A report left out with a top frame of ours fails the stage, shown with its stacks, unless its function is
// listed with the reason that the race is not ours. Its file is named from the checkout's folders on, where
// the build named it absolute or relative.
TEST(CiScripts, AReportLeftOutWithAFrameOfOursFailsTheRunUnlessListedWithItsReason) {
    const QByteArray dropped = "printf '2 data-race ours+0x5 lib.so+0x9 library-thread\\n  ours: "
                               "handOver(int) (/clone/Sources/Hand.cpp)\\n"
                               "  stack 1:\\n    #0 ours+0x5 handOver(int) Hand.cpp:3\\n' > Tests.12";
    const struct {
        const char* list;
        QByteArray listed;
        bool passes;
    } cases[] = {
        {"listed with its reason",
         "# a comment\nhandOver(int) (Sources/Hand.cpp)\n    Qt reads it after the hand-over.\n", true},
        {"not listed", "# handOver(int) (Sources/Hand.cpp)\nother()\n    Another reason.\n", false},
        {"listed without a reason", "handOver(int) (../Sources/Hand.cpp)\nother()\n    Another reason.\n",
         false},
    };
    for (const auto& run : cases) {
        SCOPED_TRACE(run.list);
        CiTree tree;
        threadCheckedStage(tree, dropped);
        tree.standIn(QStringLiteral("cmake/sanitizers/tsan-dropped-ours"), run.listed);
        const auto [status, output] = tree.runCi();
        EXPECT_TRUE(output.contains("  Tests: 2 left out (1 distinct)")) << output.toStdString();
        if (run.passes) {
            EXPECT_EQ(status, 0) << output.toStdString();
            continue;
        }
        EXPECT_NE(status, 0) << output.toStdString();
        EXPECT_TRUE(output.contains("ci: failed stages: sanitize")) << output.toStdString();
        if (QLatin1StringView(run.list) == "not listed")
            EXPECT_TRUE(output.contains("not listed in cmake/sanitizers/tsan-dropped-ours: handOver(int) "
                                        "(Sources/Hand.cpp)\n2 data-race ours+0x5 lib.so+0x9 library-thread\n"
                                        "  ours: handOver(int) (/clone/Sources/Hand.cpp)\n"
                                        "  stack 1:\n    #0 ours+0x5 handOver(int) Hand.cpp:3\n"))
                << output.toStdString();
        else
            EXPECT_TRUE(output.contains("handOver(int) (Sources/Hand.cpp) stands in "
                                        "cmake/sanitizers/tsan-dropped-ours without its reason"))
                << output.toStdString();
    }
}

// Every test that a run selects starts with the reaper of what it starts; one that does not (its target's
// emulator left out, as newer CMake does) fails the run, named, before any test runs.
TEST(CiScripts, ATestNotRunUnderTheReaperFailsTheRunNamingIt) {
    const QByteArray reaped =
        R"({"name": "Reaped.Case", "command": ["/b/Tests/EndsWhatItStarted", "/b/Tests/A"]})";
    const QByteArray unreaped =
        R"({"name": "Unreaped.Case", "command": ["/b/Tests/B", "--gtest_filter=Case"]})";
    const struct {
        const char* tests;
        QByteArray listed;
    } cases[] = {{"all reaped", reaped}, {"one unreaped", reaped + ", " + unreaped}};
    for (const auto& run : cases) {
        SCOPED_TRACE(run.tests);
        CiTree tree;
        tree.copyFromProject(QStringLiteral("scripts/ctest-checked"));
        tree.standIn(QStringLiteral("bin/ctest"), "case \"$*\" in\n"
                                                  "*--show-only=json-v1*) echo '{\"tests\": [" +
                                                      run.listed +
                                                      "]}';;\n"
                                                      "*) touch tested; echo '100% tests passed';;\n"
                                                      "esac");
        const auto [status, output] =
            tree.runScript(QStringLiteral("scripts/ctest-checked"), {"--preset", "default"});
        EXPECT_FALSE(output.contains("Reaped.Case")) << output.toStdString();
        if (!run.listed.contains("Unreaped")) {
            EXPECT_EQ(status, 0) << output.toStdString();
            EXPECT_TRUE(tree.exists(QStringLiteral("tested")));
            continue;
        }
        EXPECT_EQ(status, 1) << output.toStdString();
        EXPECT_TRUE(output.contains("do not run under EndsWhatItStarted")) << output.toStdString();
        EXPECT_TRUE(output.contains("  Unreaped.Case: /b/Tests/B --gtest_filter=Case"))
            << output.toStdString();
        EXPECT_FALSE(tree.exists(QStringLiteral("tested"))) << "the tests ran";
    }
}

// The fuzz targets that scripts/fuzz lists.
QStringList listedFuzzTargets() {
    const QString script =
        QString::fromUtf8(test::contents(QStringLiteral(CORVANE_SOURCE_DIR "/scripts/fuzz")));
    const auto listed = QRegularExpression(QStringLiteral(R"(\nlisted=\(([^)]*)\))")).match(script);
    return listed.captured(1).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// Every fuzz target the script lists runs, and each fails alone, named, when it ended without its statistics
// (it never fuzzed, or its log lost them), ran fewer executions than its floor, was not built, or was built
// and not listed: none of them passes or drops out of the verdict unseen.
TEST(CiScripts, AFuzzTargetFailsNamedWhenItDidNotFuzzEnoughOrIsNotThere) {
    const QStringList listed = listedFuzzTargets();
    ASSERT_GE(listed.size(), 2);
    const QString target = listed.last();
    const struct {
        const char* fault;
        std::optional<QByteArray> lastTarget; // what the last listed target does, if it is built
        const char* said;
        const char* verdict;
    } cases[] = {
        {"none", "echo 'stat::number_of_executed_units: 1234'", nullptr, "passed, 0 failed"},
        {"no statistics", "exit 0", "no statistics in its log", "passed, 1 failed"},
        {"under the floor", "echo 'stat::number_of_executed_units: 10'", "under its floor",
         "passed, 1 failed"},
        {"not built", std::nullopt, "not built", "passed, 1 failed"},
        {"not listed", "echo 'stat::number_of_executed_units: 1234'", "not listed", "passed, 1 failed"},
    };
    for (const auto& run : cases) {
        SCOPED_TRACE(run.fault);
        CiTree tree;
        passingStages(tree);
        tree.copyFromProject(QStringLiteral("scripts/fuzz"));
        tree.standIn(QStringLiteral("bin/cmake"), "exit 0");
        for (const QString& name : listed.mid(0, listed.size() - 1))
            tree.standIn(QStringLiteral("build-fuzz/Tests/Fuzz/%1Fuzzer").arg(name),
                         "echo 'stat::number_of_executed_units: 1234'");
        const QString named =
            QLatin1StringView(run.fault) == "not listed" ? QStringLiteral("Unlisted") : target;
        if (run.lastTarget)
            tree.standIn(QStringLiteral("build-fuzz/Tests/Fuzz/%1Fuzzer").arg(target), *run.lastTarget);
        if (named != target)
            tree.standIn(QStringLiteral("build-fuzz/Tests/Fuzz/%1Fuzzer").arg(named), *run.lastTarget);
        const auto [status, output] = tree.runCi();
        const int passing = listed.size() - (run.said && named == target ? 1 : 0);
        EXPECT_TRUE(output.contains(QStringLiteral("ci: %1 %2").arg(passing).arg(QLatin1String(run.verdict))))
            << output.toStdString();
        if (!run.said) {
            EXPECT_EQ(status, 0) << output.toStdString();
            continue;
        }
        EXPECT_NE(status, 0) << output.toStdString();
        EXPECT_TRUE(output.contains("ci: failed stages: fuzz")) << output.toStdString();
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("\n%1 .* FAILED: [^\n]*%2").arg(named, QLatin1String(run.said)))
                .match(output)
                .hasMatch())
            << output.toStdString();
    }
}

} // namespace
