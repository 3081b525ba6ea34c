#pragma once

#include "Support/TabGroupSession.h"

#include <QString>

namespace test {

// Takes the open group `title` of Work off the saved-groups bar as a user does, through Chromium's own menu
// item "Unpin group from bookmarks bar" (app menu, "Tab groups", the group's entry); whether its button is
// gone. Kept apart from the session's support, for it drives the menus with the helper's own menu driver.
bool unpin(TabGroupSession& session, const QString& title);
// Whether a window of Work shows a saved-group button for the group.
bool hasSavedButton(TabGroupSession& session, const QString& title);

} // namespace test
