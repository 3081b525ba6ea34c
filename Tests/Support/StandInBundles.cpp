/*
 * Lays out application bundles for tests. It copies the built helper with cp -a and rewrites the
 * identifier in the copy's Info.plist, or it writes a script bundle that claims Chrome's
 * identifier and the http and https URL schemes.
 */
#include "Support/StandInBundles.h"

#include "CorvaneCore/Foundation/Paths.h"
#include "CorvaneHost/PropertyList.h"
#include "Support/Files.h"
#include "Support/TemporaryHome.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QVariantList>
#include <QVariantMap>

namespace test {

QString builtHelperBundle() {
    return QStringLiteral(CORVANE_BUILD_DIR "/Corvane.app/Contents/Library/CorvaneHelper.app");
}

bool copyHelperAs(const QString& helper, const QString& destination, const QString& identifier) {
    QDir().mkpath(QFileInfo(destination).absolutePath());
    // cp -a keeps modes and links, so the copied executable still runs; any nonzero exit gives
    // false.
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), helper, destination}) != 0)
        return false;
    // The copy's own Info.plist is read and written back, so the source bundle stays as it was.
    auto info = host::readBundleInfo(destination);
    if (!info)
        return false;
    info->insert(QStringLiteral("CFBundleIdentifier"), identifier);
    return host::writePropertyListFile(destination + QStringLiteral("/Contents/Info.plist"), *info);
}

bool writeStandInChrome(const TemporaryHome& home, const QString& script) {
    const QVariantMap browser{
        {QStringLiteral("CFBundleIdentifier"), Corvane::chromeBundleID},
        {QStringLiteral("CFBundleExecutable"), QStringLiteral("run")},
        {QStringLiteral("CFBundleURLTypes"),
         QVariantList{QVariantMap{{QStringLiteral("CFBundleURLSchemes"),
                                   QVariantList{QStringLiteral("http"), QStringLiteral("https")}}}}}};
    return writeScriptBundle(home.file(QStringLiteral("Applications/Google Chrome.app")), browser, script);
}

} // namespace test
