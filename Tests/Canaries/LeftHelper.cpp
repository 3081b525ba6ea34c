// A test that starts the helper and ends without ending it, as a test that forgets its helper does: the
// helper waits out its idle grace long after the test, so the run that the test program is part of must fail,
// naming the helper.
#include "Support/HelperSession.h"

#include <QProcess>
#include <gtest/gtest.h>

TEST(Canary, LeavesTheHelperRunning) {
    QProcess helper;
    helper.setProgram(test::HelperProcess::program());
    helper.setStandardOutputFile(QProcess::nullDevice());
    helper.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    ASSERT_TRUE(helper.startDetached(&pid));
    ASSERT_GT(pid, 0);
}
