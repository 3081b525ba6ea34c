#include "Support/SavedGroupPins.h"

#include "CorvaneHelper/WindowTracking/AX.h"
#include "CorvaneHelper/WindowTracking/ChromeMenuDriver.h"
#include "CorvaneHelper/WindowTracking/TabGroupLocator.h"

#include <memory>

namespace test {
namespace {

const QString work = QStringLiteral("Work");

} // namespace

bool hasSavedButton(TabGroupSession& session, const QString& title) {
    for (const host::AXElement& window : session.chromium().windows(work))
        if (TabGroupLocator::savedChip(title, window))
            return true;
    return false;
}

bool unpin(TabGroupSession& session, const QString& title) {
    const auto groups = session.report().groupsTitled(title);
    if (groups.size() != 1)
        return false;
    // Chromium pins a group it saves: the button shows first, or there is nothing to take off.
    if (!DesktopSession::waitUntil([&] { return hasSavedButton(session, title); },
                                   ChromiumHelperSession::generous))
        return false;
    const qint64 windowId = groups[0].windowId;
    const auto inFront = [&] {
        const ChromiumReport now = session.report();
        return now.focusedWindow() && now.focusedWindow()->id == windowId;
    };
    // The app menu opens on the window in front; a menu pressed before the window manager made it active
    // may not open, and is tried again.
    for (int attempt = 0; attempt < 3 && hasSavedButton(session, title); ++attempt) {
        session.run(
            {{QStringLiteral("op"), QStringLiteral("focusWindow")}, {QStringLiteral("windowId"), windowId}});
        if (!DesktopSession::waitUntil(inFront, ChromiumHelperSession::generous))
            continue;
        std::optional<host::AXElement> window;
        DesktopSession::waitUntil(
            [&] {
                for (const host::AXElement& candidate : session.chromium().windows(work))
                    if (AX::boolean(candidate, QStringLiteral("AXMain")) == true)
                        window = candidate;
                return window.has_value();
            },
            5);
        const auto button = window ? TabGroupLocator::appMenuButton(*window) : std::nullopt;
        if (!button)
            continue;
        // Held apart from this frame: a run that ends after the wait below must not reach it.
        const auto chosen = std::make_shared<std::optional<bool>>();
        ChromeMenuDriver::choose({ChromeMenuDriver::Matcher::loosely({QStringLiteral("Tab groups")}),
                                  ChromeMenuDriver::Matcher::group(title),
                                  ChromeMenuDriver::Matcher::loosely({QStringLiteral("Unpin group")})},
                                 *button, QStringLiteral("AXPress"), session.chromium().chromium(),
                                 [chosen](bool done) { *chosen = done; });
        DesktopSession::waitUntil([&] { return chosen->has_value(); }, 30);
        if (*chosen == true)
            DesktopSession::waitUntil([&] { return !hasSavedButton(session, title); }, 5);
    }
    return !hasSavedButton(session, title);
}

} // namespace test
