#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <map>
#include <utility>
#include <vector>

using AtspiAccessible = struct _AtspiAccessible;

namespace host {

// An element's key in the read-ahead's tables: its program's bus name and its path, with their hash. Made
// once for each element and kept on it (see atspiKeyOf): a poll looks up each of a few hundred
// elements several times a second.
struct AtspiElementKey {
    QByteArray bytes;
    size_t hash = 0;
    friend bool operator==(const AtspiElementKey& one, const AtspiElementKey& other) {
        return one.hash == other.hash && one.bytes == other.bytes;
    }
    friend size_t qHash(const AtspiElementKey& key, size_t seed = 0) noexcept { return key.hash ^ seed; }
};

// The key that tells `object` apart from every other element of every program, kept on the element (see
// AtspiElementKey).
const AtspiElementKey& atspiKeyOf(AtspiAccessible* object);

// A new reference to the element whose key is `key` (see atspiKeyOf), or null.
AtspiAccessible* atspiElementOf(const QByteArray& key);

// What the read-ahead learnt of the programs' elements that outlives a pass over the tree (see
// AtspiReadAhead), each by the element's key. Each table starts afresh once it holds its bound (see keep):
// the elements of closed windows and ended programs are never asked again, and the few megabytes of a long
// day are dropped at once rather than tracked one by one.
struct AtspiKeptFacts {
    static constexpr size_t mostElements = 100000;
    static constexpr size_t mostRoutes = 1000;
    // Steps of routes: a few dozen a window.
    static constexpr size_t mostRouteElements = 5000;
    // How long a kept name serves without being asked again.
    static constexpr qint64 textsLifetimeMs = 10000;

    // Keeps `value` under `key` in `table`, starting it afresh past `most`.
    template <typename Table, typename Key, typename Value>
    static void keep(Table& table, const Key& key, Value&& value, size_t most = mostElements) {
        if (size_t(table.size()) >= most)
            table.clear();
        table[key] = std::forward<Value>(value);
    }
    static void keep(QSet<AtspiElementKey>& set, const AtspiElementKey& key) {
        if (size_t(set.size()) >= mostElements)
            set.clear();
        set.insert(key);
    }

    // The elements that had children that may be buttons when last listed: where their shown children are
    // asked for, they are asked which of them open something too (see AtspiReadAhead::attributesWanted).
    QSet<AtspiElementKey> parentsOfButtons;
    // The elements that listed no child, or no shown child, when last asked: most are leaves, whose whole
    // list (empty) costs less to ask than asking them which of their children are shown.
    QSet<AtspiElementKey> listedEmpty;
    // Of each element a read went below, the children it went below too, in the last pass that went below it
    // (by their keys): a window is searched the same way pass after pass, so what was listed below an element
    // is asked again with its own children, all levels of it in one round trip (see
    // AtspiReadAhead::askListedBelow). Only a list the program answers now is taken.
    QHash<AtspiElementKey, std::vector<QByteArray>> listedBelow;
    // Each element's view class (its object attribute "class"): a program's element stays the view it was
    // made for as long as it lives, and its bus name and path are never given to another.
    QHash<AtspiElementKey, QString> viewClasses;
    // Every element's role as first read: an element's role never changes, and a program never names two
    // elements alike.
    QHash<AtspiElementKey, QString> roles;
    // Whether each element was shown, and defunct, as last asked, until an event names the element, for the
    // walk down routes: the views on the way down a window announce their changes of state. Every other read
    // asks each pass (what opens with its parent announces nothing).
    QHash<AtspiElementKey, std::pair<bool, bool>> states;
    // Whether the program of each bus name answers the collection interface, as the first answer that told.
    QHash<QByteArray, bool> answersCollection;
    // Where among all its children each step of a route taken before led (hidden children included): the
    // walk's first guess, as a program's windows are built alike.
    std::map<std::vector<int>, int> childIndexByRoute;
    // The element each route taken before led to from its root (by their keys): asked ahead with a walk's
    // first round.
    std::map<std::pair<QByteArray, std::vector<int>>, QByteArray> elementByRoute;
    // The name of each element of a view class that announces every change of its name, with when it was
    // read, until an event names the element (or a while has passed: an event lost on the way would otherwise
    // leave a name wrong for good). Only where its description is empty: changes of a description are not
    // listened to. A tab strip's group headers: the group poll reads them every second.
    struct Texts {
        QString name;
        qint64 readAtMs;
    };
    QHash<AtspiElementKey, Texts> texts;
};

} // namespace host
