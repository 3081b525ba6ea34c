#pragma once

#include "CorvaneHost/Accessibility.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// A strip's children as read ahead, and where its groups' headers are among them.
struct StripItems {
    QList<host::AXElement> items;
    QList<qsizetype> headers;
};

// One tab group as a tab strip shows it.
struct TabGroupSnapshot {
    QString name;
    bool isCollapsed = false; // no tab of the group follows its header
    host::AXElement header;
    std::optional<host::AXElement> firstTab;
    int tabCount = 0;
    // Chromium's collapsed group (no tab of it shown), whose header expands it when pressed (its tabs are
    // then shown again).
    bool expandsOnPress = false;
};

// The groups of one tab strip. A header of no form known here (Chrome's interface in another language) gives
// no name: its description is kept, so that the strip's groups are known to be unreadable.
struct StripGroups {
    QStringList names;
    QStringList unknownHeaders;
};

// Finds Chrome's tab groups in a window's accessibility tree: the groups of a tab strip, one named group, the
// saved groups of the saved-groups bar and the application menu button. Chrome's interface is recognised by
// its class names and English texts only.
namespace TabGroupLocator {

// The names of saved groups that Chrome shows elsewhere (its saved-group buttons): they tell which reading of
// a collapsed group's header is its name. Asked for only where a header is ambiguous.
using KnownNames = std::function<QStringList()>;

// Reads what groupNames and group read of each of `tabStrips` (their children, the children's classes, the
// headers' texts) for all of them together, in a few round trips to Chrome rather than one per child: the
// groups of every window are read once a second while a tab-group app is connected, and a strip holds dozens
// of tabs. What was read holds until the event loop turns again. Gives each strip's children as its groups
// are read from them (a collapsed group's hidden tabs among them), for groupsAmong.
QList<StripItems> readAhead(const QList<host::AXElement>& tabStrips);
std::optional<host::AXElement> tabStrip(const host::AXElement& window);
std::optional<host::AXElement> appMenuButton(const host::AXElement& root);
StripGroups readGroups(const host::AXElement& tabStrip, const KnownNames& known = {});
// The groups among a strip's children as readAhead gave them, in the same turn of the event loop.
StripGroups groupsAmong(const StripItems& stripItems, const KnownNames& known = {});
QStringList groupNames(const host::AXElement& tabStrip);
std::optional<TabGroupSnapshot> group(const QString& name, const host::AXElement& tabStrip,
                                      const KnownNames& known = {});
int tabCount(const host::AXElement& element);
QStringList savedGroupNames(const host::AXElement& window);
std::optional<host::AXElement> savedChip(const QString& name, const host::AXElement& window);
std::optional<QString> parseName(const QString& headerDescription);
std::optional<QString> groupName(const QString& label);
// Whether a saved group's button or its entry in the app menu ("<name> group - Closed", "<name> group - 2
// tabs", or the name alone) stands for the group `name`: the whole name read from the label must be it, since
// a group's name may begin with another's ("Study group - Spring" is not "Study").
bool labelNamesGroup(const QString& label, const QString& name);

} // namespace TabGroupLocator
