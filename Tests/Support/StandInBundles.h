#pragma once

// Application bundles that tests and benchmarks lay out in their temporary home: a copy of the built helper
// under an identifier of its own, and a stand-in Google Chrome.
#include <QString>

namespace test {

class TemporaryHome;

// The helper bundle inside the creator app of this build.
QString builtHelperBundle();

// Lays out a copy of the built helper bundle `helper` at `destination`, under the bundle identifier
// `identifier`, so that it runs beside any helper of this account. Whether it could.
bool copyHelperAs(const QString& helper, const QString& destination, const QString& identifier);

// Lays out a stand-in Google Chrome for web links in the home's "Applications" folder that runs `script`.
// Whether it could.
bool writeStandInChrome(const TemporaryHome& home, const QString& script);

} // namespace test
