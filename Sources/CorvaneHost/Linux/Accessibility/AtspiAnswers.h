#pragma once

#include <QByteArray>
#include <QHash>
#include <QRect>
#include <QSet>
#include <QString>
#include <atspi/atspi.h>

#include <optional>
#include <vector>

struct DBusMessage;

namespace host {

// Readers of the programs' answers on the accessibility bus; each gives none where the answer is missing or
// of another kind.

// AT-SPI's name of `role` ("push button").
QString roleName(AtspiRole role);
// An answer to GetRole, as the role's name.
std::optional<QString> roleFrom(DBusMessage* reply);
// The paths of the elements an answer lists as references (a(so)).
std::optional<QSet<QByteArray>> pathsFrom(DBusMessage* reply);

// What an answer to GetState tells of an element.
struct StateFacts {
    bool shown; // visible and not defunct
    bool defunct;
    bool hasPopup; // opens something of its own (a menu, a dialog, a list)
};
std::optional<StateFacts> stateFactsFrom(DBusMessage* reply);

// A dictionary of strings (a{ss}), or of variants of which the strings are kept (a{sv}).
std::optional<QHash<QString, QString>> dictionaryFrom(DBusMessage* reply);
// The path of the Parent property in an answer to Properties.GetAll.
std::optional<QByteArray> parentPathFrom(DBusMessage* reply);
// An answer to Component.GetExtents: (x, y, width, height).
std::optional<QRect> extentsFrom(DBusMessage* reply);

// The children named by an answer to GetChildren, as new references; none when the answer is not one, or
// names a child that cannot be made (not yet made by the program). `ownBus` stands in for an empty bus name.
std::optional<std::vector<AtspiAccessible*>> atspiChildrenOf(DBusMessage* reply, const char* ownBus);

} // namespace host
