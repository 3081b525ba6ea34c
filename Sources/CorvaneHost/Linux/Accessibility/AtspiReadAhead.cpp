#include "CorvaneHost/Linux/Accessibility/AtspiReadAhead.h"

#include "CorvaneHost/Linux/Accessibility/AXRoleMapping.h"
#include "CorvaneHost/Linux/Accessibility/AtspiAnswers.h"
#include "CorvaneHost/Linux/Accessibility/AtspiBatch.h"
#include "CorvaneHost/MainQueue.h"
#include "CorvaneHost/Services.h"

#include <QScopeGuard>
#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <utility>

namespace host {
namespace {

const QByteArray rootPath = QByteArrayLiteral("/org/a11y/atspi/accessible/root");

qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool isApplication(AtspiAccessible* object) {
    return ATSPI_OBJECT(object)->path && rootPath == ATSPI_OBJECT(object)->path;
}

} // namespace
namespace {

// The bus name of `object`'s program; empty where it has none.
QByteArray busNameOf(AtspiAccessible* object) {
    const AtspiObject* self = ATSPI_OBJECT(object);
    return self->app && self->app->bus_name ? QByteArray(self->app->bus_name) : QByteArray();
}

void fillStates(AtspiReadFacts& facts, DBusMessage* reply) {
    if (const auto states = stateFactsFrom(reply)) {
        facts.shown = states->shown;
        facts.defunct = states->defunct;
        facts.hasPopup = states->hasPopup;
    }
}

// From the states libatspi keeps.
void fillStates(AtspiReadFacts& facts, AtspiStateSet* states) {
    if (!states)
        return;
    facts.defunct = atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT);
    facts.shown = atspi_state_set_contains(states, ATSPI_STATE_VISIBLE) && !*facts.defunct;
}

// Name, description and parent from an answer to Properties.GetAll of the Accessible interface.
void fillProperties(AtspiReadFacts& facts, DBusMessage* reply) {
    if (const auto properties = dictionaryFrom(reply)) {
        facts.name = properties->value(QStringLiteral("Name"));
        facts.description = properties->value(QStringLiteral("Description"));
    }
    facts.parentPath = parentPathFrom(reply);
}

} // namespace

AtspiReadAhead& AtspiReadAhead::shared() {
    // Never destroyed: the accessibility service clears it while the program's statics are already going
    // (its listener hands over late events at exit), so it must outlive them all.
    static AtspiReadAhead* const readAhead = new AtspiReadAhead;
    return *readAhead;
}

void AtspiReadAhead::setEnabled(bool enabled) {
    enabled_ = enabled;
    clear();
}

void AtspiReadAhead::clear() {
    keepForNextPass();
    for (AtspiReadFacts& facts : facts_)
        if (facts.children)
            for (AtspiAccessible* child : *facts.children)
                g_object_unref(child);
    facts_.clear();
    changed_.clear();
    shownOnlyListed_.clear();
    eventSinceShownOnlyLists_ = false;
    // Whatever drops the pass, the next one queues its own end (a clear queued earlier may still run: it
    // only ends a pass at a turn of the event loop too).
    clearQueued_ = false;
    for (AtspiAccessible* window : std::exchange(listedWindows_, {}))
        g_object_unref(window);
    clientWindows_.reset();
}

void AtspiReadAhead::listWindows(const std::vector<AtspiAccessible*>& windows) {
    if (!enabled_)
        return;
    dropIfStale();
    for (AtspiAccessible* window : std::exchange(listedWindows_, {}))
        g_object_unref(window);
    for (AtspiAccessible* window : windows)
        if (window)
            listedWindows_.push_back(static_cast<AtspiAccessible*>(g_object_ref(window)));
    clearAtNextTurn();
}

void AtspiReadAhead::readWindowAhead(AtspiAccessible* window, double timeout) {
    if (!enabled_ || !window)
        return;
    dropIfStale();
    const AtspiElementKey& key = atspiKeyOf(window);
    if (const auto known = facts_.constFind(key); known != facts_.constEnd() && known->extents)
        return;
    const bool listed = std::any_of(listedWindows_.begin(), listedWindows_.end(),
                                    [&key](AtspiAccessible* other) { return atspiKeyOf(other) == key; });
    if (!listed)
        return;
    // References of its own: what the pass keeps may be dropped while the batch is read.
    std::vector<AtspiAccessible*> windows = listedWindows_;
    for (AtspiAccessible* each : windows)
        g_object_ref(each);
    readWindowsAhead(windows, timeout);
    for (AtspiAccessible* each : windows)
        g_object_unref(each);
}

void AtspiReadAhead::invalidate(AtspiAccessible* source) {
    if (!source) {
        ++generation_;
        kept_.states.clear();
        kept_.texts.clear();
        return;
    }
    kept_.states.remove(atspiKeyOf(source));
    kept_.texts.remove(atspiKeyOf(source));
    // A list of the children shown leaves the hidden ones out, and the event may tell of one that shows now:
    // it names the child, which no list holds.
    if (!shownOnlyListed_.empty())
        eventSinceShownOnlyLists_ = true;
    // Only what is kept can go stale (a program's answers arrive in the order it sent them, events
    // included), and events keep coming while nothing is read.
    if (const AtspiElementKey& key = atspiKeyOf(source); facts_.contains(key))
        changed_.insert(key);
}

void AtspiReadAhead::dropIfStale() {
    if (filledAt_ != generation_)
        clear();
    filledAt_ = generation_;
    if (std::exchange(eventSinceShownOnlyLists_, false))
        dropShownOnlyLists();
    if (changed_.isEmpty())
        return; // every lookup passes here: an empty set walked as a temporary would allocate a table
    const QSet<AtspiElementKey> changed = std::exchange(changed_, {});
    for (const AtspiElementKey& key : changed) {
        const auto found = facts_.find(key);
        if (found == facts_.end())
            continue;
        setChildren(*found, std::nullopt);
        facts_.erase(found);
    }
}

void AtspiReadAhead::dropShownOnlyLists() {
    for (const AtspiElementKey& key : std::exchange(shownOnlyListed_, {}))
        if (const auto found = facts_.find(key); found != facts_.end() && found->childrenShownOnly) {
            setChildren(*found, std::nullopt);
            found->childrenLeft = true;
        }
}

void AtspiReadAhead::setChildren(AtspiReadFacts& facts,
                                 std::optional<std::vector<AtspiAccessible*>> children) {
    if (facts.children)
        for (AtspiAccessible* child : *facts.children)
            g_object_unref(child);
    facts.children = std::move(children);
    facts.childrenShownOnly = false;
    facts.childrenLeft = false;
}

const AtspiReadFacts* AtspiReadAhead::find(AtspiAccessible* object) {
    if (!enabled_ || !object)
        return nullptr;
    dropIfStale();
    const auto found = facts_.constFind(atspiKeyOf(object));
    return found == facts_.constEnd() ? nullptr : &*found;
}

void AtspiReadAhead::clearAtNextTurn() {
    if (clearQueued_)
        return;
    // The snapshot lasts for this pass only: the next turn of the event loop starts from the program.
    clearQueued_ = true;
    mainQueue().async([] { shared().clear(); });
}

std::optional<QString> AtspiReadAhead::viewClass(AtspiAccessible* object) const {
    if (!enabled_ || !object)
        return std::nullopt;
    const auto known = kept_.viewClasses.constFind(atspiKeyOf(object));
    return known == kept_.viewClasses.constEnd() ? std::nullopt : std::optional<QString>(*known);
}

void AtspiReadAhead::keepViewClass(AtspiAccessible* object, const QHash<QString, QString>& attributes) {
    const auto found = attributes.constFind(QStringLiteral("class"));
    if (found == attributes.constEnd())
        return;
    AtspiKeptFacts::keep(kept_.viewClasses, atspiKeyOf(object), *found);
}

bool AtspiReadAhead::shownKnown(AtspiAccessible* object) const {
    const auto known = facts_.constFind(atspiKeyOf(object));
    return known != facts_.constEnd() && known->shown;
}

bool AtspiReadAhead::attributesKnown(AtspiAccessible* object) const {
    const auto known = facts_.constFind(atspiKeyOf(object));
    return known != facts_.constEnd() && known->attributes;
}

void AtspiReadAhead::keepAttributes(AtspiAccessible* object, QHash<QString, QString> attributes) {
    if (!enabled_ || !object)
        return;
    dropIfStale();
    keepViewClass(object, attributes);
    entry(object).attributes = std::move(attributes);
}

AtspiReadFacts* AtspiReadAhead::keep(AtspiAccessible* object) {
    if (!enabled_ || !object)
        return nullptr;
    dropIfStale();
    return &entry(object);
}

AtspiReadFacts& AtspiReadAhead::entry(AtspiAccessible* object) {
    clearAtNextTurn();
    return facts_[atspiKeyOf(object)];
}

const std::vector<X11ClientWindow>& AtspiReadAhead::clientWindows(const ClientWindowsReader& read,
                                                                  bool fresh) {
    if (!enabled_) {
        unkeptClientWindows_ = read();
        return unkeptClientWindows_;
    }
    dropIfStale();
    if (fresh || !clientWindows_) {
        clientWindows_ = read();
        clearAtNextTurn();
    }
    return *clientWindows_;
}

std::optional<QString> AtspiReadAhead::hiddenChildClassUnder(AtspiAccessible* object) const {
    const std::optional<QString> knownClass = viewClass(object);
    return knownClass ? AXRoleMapping::hiddenChildListedUnder(*knownClass) : std::nullopt;
}

bool AtspiReadAhead::stateKept(AtspiAccessible* object) const {
    return kept_.states.contains(atspiKeyOf(object)) || (object->cached_properties & ATSPI_CACHE_STATES);
}

void AtspiReadAhead::takeKeptState(AtspiAccessible* object) {
    const AtspiElementKey& key = atspiKeyOf(object);
    AtspiReadFacts& facts = entry(object);
    if (const auto kept = kept_.states.constFind(key); kept != kept_.states.constEnd()) {
        facts.shown = kept->first;
        facts.defunct = kept->second;
    } else {
        fillStates(facts, object->states);
    }
}

void AtspiReadAhead::takeAskedState(AtspiAccessible* object, DBusMessage* reply) {
    AtspiReadFacts& facts = entry(object);
    fillStates(facts, reply);
    if (facts.shown && facts.defunct)
        keepState(object, *facts.shown, *facts.defunct);
}

void AtspiReadAhead::keepState(AtspiAccessible* object, bool shown, bool defunct) {
    AtspiKeptFacts::keep(kept_.states, atspiKeyOf(object), std::pair(shown, defunct));
}

bool AtspiReadAhead::takeKeptTexts(AtspiAccessible* object) {
    const auto kept = kept_.texts.constFind(atspiKeyOf(object));
    if (kept == kept_.texts.constEnd() || steadyMs() - kept->readAtMs >= AtspiKeptFacts::textsLifetimeMs)
        return false;
    AtspiReadFacts& facts = entry(object);
    facts.name = kept->name;
    facts.description = QString();
    return true;
}

void AtspiReadAhead::takeAskedTexts(AtspiAccessible* object, DBusMessage* reply) {
    AtspiReadFacts& facts = entry(object);
    fillProperties(facts, reply);
    const std::optional<QString> knownClass = viewClass(object);
    if (!facts.name || !facts.description || !facts.description->isEmpty() || !knownClass ||
        !AXRoleMapping::announcesNameChanges(*knownClass))
        return;
    AtspiKeptFacts::keep(kept_.texts, atspiKeyOf(object), AtspiKeptFacts::Texts{*facts.name, steadyMs()});
}

bool AtspiReadAhead::attributesWanted(AtspiAccessible* object) const {
    // Of an element's object attributes, a search needs its view class, which never changes, and of a button
    // whether it opens a menu, which is read every pass: an element of a known class that is not a button is
    // not asked for them (a fifth of the requests of a window's search). A caller that needs another
    // attribute of it asks on its own.
    const AtspiElementKey& key = atspiKeyOf(object);
    if (!kept_.viewClasses.contains(key))
        return true;
    // A button that opens nothing of its own opens no menu: asked whether it is shown in this pass, it told.
    if (const auto known = facts_.constFind(key);
        known != facts_.constEnd() && known->hasPopup && !*known->hasPopup)
        return false;
    return mayBeButton(object);
}

bool AtspiReadAhead::mayBeButton(AtspiAccessible* object) const {
    if (object->cached_properties & ATSPI_CACHE_ROLE)
        return object->role == ATSPI_ROLE_PUSH_BUTTON;
    const auto role = kept_.roles.constFind(atspiKeyOf(object));
    return role == kept_.roles.constEnd() || *role == QLatin1String("push button");
}

AtspiReadAhead::FirstStep AtspiReadAhead::askFirstStep(AtspiBatch& batch, AtspiAccessible* object,
                                                       bool listChildren) const {
    FirstStep asked{object};
    // A role never changes: one known already, here or to libatspi, is not asked again.
    if (!(object->cached_properties & ATSPI_CACHE_ROLE) && !kept_.roles.contains(atspiKeyOf(object)))
        asked.role = batch.add(object, atspiAccessibleInterface, "GetRole");
    if (attributesWanted(object))
        asked.attributes = batch.add(object, atspiAccessibleInterface, "GetAttributes");
    if (listChildren)
        asked.children = batch.add(object, atspiAccessibleInterface, "GetChildren");
    return asked;
}

AtspiReadFacts& AtspiReadAhead::takeFirstStep(const AtspiBatch& batch, const FirstStep& asked) {
    AtspiAccessible* object = asked.object;
    const AtspiElementKey& key = atspiKeyOf(object);
    AtspiReadFacts& facts = entry(object);
    if (asked.role >= 0) {
        facts.role = roleFrom(batch.reply(asked.role));
        if (facts.role) {
            AtspiKeptFacts::keep(kept_.roles, key, *facts.role);
        }
    } else if (const auto role = kept_.roles.constFind(key); role != kept_.roles.constEnd()) {
        facts.role = *role;
    } else {
        facts.role = roleName(object->role);
    }
    if (asked.attributes >= 0) {
        facts.attributes = dictionaryFrom(batch.reply(asked.attributes));
        if (facts.attributes)
            keepViewClass(object, *facts.attributes);
    }
    if (asked.children < 0) {
        facts.childrenLeft = !facts.children;
        return facts;
    }
    const AtspiObject* self = ATSPI_OBJECT(object);
    setChildren(facts, atspiChildrenOf(batch.reply(asked.children), self->app ? self->app->bus_name : ""));
    if (facts.children && facts.children->empty())
        noteListedEmpty(object);
    return facts;
}

int AtspiReadAhead::likelyChild(AtspiAccessible* parent, int index) {
    const AtspiReadFacts* facts = find(parent);
    if (!facts || !facts->children)
        return -1;
    int shown = -1;
    for (size_t at = 0; at < facts->children->size(); ++at) {
        const AtspiReadFacts* known = find((*facts->children)[at]);
        if (known && known->shown && !*known->shown)
            continue;
        if (++shown == index)
            return int(at);
    }
    return -1;
}

AtspiAccessible* AtspiReadAhead::childAt(AtspiAccessible* parent, int at) {
    const AtspiReadFacts* facts = find(parent);
    if (at < 0 || !facts || !facts->children || size_t(at) >= facts->children->size())
        return nullptr;
    return (*facts->children)[size_t(at)];
}

void AtspiReadAhead::readAlongRoutes(AtspiAccessible* root, const std::vector<std::vector<int>>& routes,
                                     double timeout) {
    if (!enabled_ || !root || isApplication(root))
        return;
    // Where each route has got to: its element (a reference of its own, as a pass may be dropped meanwhile)
    // and how many of its steps were taken.
    struct Walker {
        AtspiAccessible* at;
        const std::vector<int>* route;
        size_t step = 0;
    };
    std::vector<Walker> walkers;
    for (const std::vector<int>& route : routes)
        if (!route.empty())
            walkers.push_back({static_cast<AtspiAccessible*>(g_object_ref(root)), &route});
    const auto release = [](Walker& walker) { g_object_unref(std::exchange(walker.at, nullptr)); };
    // Read by a first step that listed its children (a child's state alone is kept too).
    const auto readAlready = [this](AtspiAccessible* object) {
        const AtspiReadFacts* facts = find(object);
        return facts && facts->role && !facts->childrenLeft;
    };
    // Each element is asked at most once, however its answer went: the walk always ends.
    QSet<AtspiElementKey> askedFirst, askedState, askedAttributes;
    const QByteArray rootKey = atspiKeyOf(root).bytes;
    bool firstRound = true;
    while (std::any_of(walkers.begin(), walkers.end(), [](const Walker& walker) { return walker.at; })) {
        dropIfStale();
        AtspiBatch batch(timeout);
        Asked asked;
        QSet<AtspiElementKey> statesAskedNow;
        const auto askFirst = [&](AtspiAccessible* object) {
            if (object && !readAlready(object) && !askedFirst.contains(atspiKeyOf(object))) {
                askedFirst.insert(atspiKeyOf(object));
                asked.firsts.push_back(askFirstStep(batch, object));
            }
        };
        // The elements the routes led to last time are asked with the first round: a window's views stay
        // while it lives, so where each step still leads to the same element, the walk below finds it read
        // already and goes on without a round trip a level. The walk itself still goes from the root by what
        // the program answers now; a guess that no longer holds only costs its requests.
        std::vector<AtspiAccessible*> guessed;
        const auto releaseGuessed = qScopeGuard([&guessed] {
            for (AtspiAccessible* element : guessed)
                g_object_unref(element);
        });
        if (std::exchange(firstRound, false))
            for (const Walker& walker : walkers)
                for (size_t taken = 1; taken <= walker.route->size(); ++taken) {
                    const auto found = kept_.elementByRoute.find(
                        {rootKey, std::vector<int>(walker.route->begin(), walker.route->begin() + taken)});
                    if (found == kept_.elementByRoute.end())
                        break;
                    if (AtspiAccessible* element = atspiElementOf(found->second)) {
                        askFirst(element);
                        guessed.push_back(element);
                    }
                }
        for (Walker& walker : walkers) {
            // Steps on as far as what is known leads, then asks what the next step needs.
            while (walker.at) {
                if (!readAlready(walker.at)) {
                    askFirst(walker.at); // the root, or where a guess went wrong
                    break;
                }
                const AtspiReadFacts* facts = find(walker.at);
                if (!facts->children) {
                    release(walker);
                    break;
                }
                // The children's states are taken from before where known: the ways down a window are its
                // standing views, which Chromium announces showing and hiding. A tab strip's are always asked
                // (Chromium does not announce a collapsed group's tabs showing again), and so are the
                // attributes of children that may be listed though hidden, until their classes (all the
                // walk tells them by) are known. Where a route ends on a tab strip, its tabs are left to
                // whoever lists them: finding the strip does not.
                const bool statesAnnounced = facts->role != QLatin1String("page tab list");
                const bool atEnd = walker.step == walker.route->size();
                if (atEnd && !statesAnnounced) {
                    release(walker);
                    break;
                }
                const bool listsHiddenChild = hiddenChildClassUnder(walker.at).has_value();
                const std::vector<AtspiAccessible*> children = *facts->children;
                std::vector<AtspiAccessible*> kept, stateless;
                bool waiting = false;
                for (AtspiAccessible* child : children) {
                    if (listsHiddenChild && !viewClass(child) && !attributesKnown(child) &&
                        !askedAttributes.contains(atspiKeyOf(child))) {
                        askedAttributes.insert(atspiKeyOf(child));
                        asked.attributes.emplace_back(
                            child, batch.add(child, atspiAccessibleInterface, "GetAttributes"));
                    }
                    if (const AtspiReadFacts* known = find(child); known && known->shown)
                        continue;
                    if (statesAnnounced && stateKept(child)) {
                        kept.push_back(child);
                        continue;
                    }
                    const AtspiElementKey& key = atspiKeyOf(child);
                    if (!askedState.contains(key)) {
                        askedState.insert(key);
                        statesAskedNow.insert(key);
                        stateless.push_back(child);
                    }
                    // One the program did not answer is taken as shown, as a guess: it is not asked again.
                    waiting = waiting || statesAskedNow.contains(key);
                }
                for (AtspiAccessible* child : kept)
                    takeKeptState(child);
                // Of the parent at once where it can tell: a window just shown lists every child anew, and
                // Chromium, busy building it, answers each request late.
                if (!stateless.empty())
                    askStates(batch, walker.at, children.size(), std::move(stateless), asked);
                const std::vector<int> taken(walker.route->begin(),
                                             walker.route->begin() + walker.step + !atEnd);
                if (waiting) {
                    // Where the same steps led before, among all children, else past none hidden.
                    const auto before = kept_.childIndexByRoute.find(taken);
                    if (!atEnd)
                        askFirst(
                            childAt(walker.at, before != kept_.childIndexByRoute.end()
                                                   ? before->second
                                                   : likelyChild(walker.at, (*walker.route)[walker.step])));
                    break;
                }
                const int nextIndex = atEnd ? -1 : likelyChild(walker.at, (*walker.route)[walker.step]);
                AtspiAccessible* next = childAt(walker.at, nextIndex);
                // Where the hidden children were left out, the index is not one among all children.
                if (next && !facts->childrenShownOnly) {
                    AtspiKeptFacts::keep(kept_.childIndexByRoute, taken, nextIndex,
                                         AtspiKeptFacts::mostRoutes);
                    AtspiKeptFacts::keep(kept_.elementByRoute, std::pair(rootKey, taken),
                                         atspiKeyOf(next).bytes, AtspiKeptFacts::mostRouteElements);
                }
                release(walker);
                if (next)
                    walker.at = static_cast<AtspiAccessible*>(g_object_ref(next));
                ++walker.step;
            }
        }
        if (asked.empty())
            break;
        // Children whose parent turned out to have no collection interface are asked each in the next round.
        for (AtspiAccessible* child : awaitAndTake(batch, asked).unmatched)
            askedState.remove(atspiKeyOf(child));
    }
    for (Walker& walker : walkers)
        if (walker.at)
            release(walker);
}

bool AtspiReadAhead::Asked::empty() const {
    return firsts.empty() && states.empty() && attributes.empty() && texts.empty() && shownAmong.empty() &&
           shownListed.empty() && wholeListed.empty() && windows.empty();
}

AtspiReadAhead::Left AtspiReadAhead::awaitAndTake(AtspiBatch& batch, const Asked& asked) {
    if (!batch.awaitAll())
        unanswered_ = true;
    return take(batch, asked);
}

AtspiReadAhead::Left AtspiReadAhead::take(const AtspiBatch& batch, const Asked& asked) {
    Left left;
    for (const auto& [object, index] : asked.texts)
        if (DBusMessage* reply = batch.reply(index))
            takeAskedTexts(object, reply);
    for (const auto& [object, index] : asked.states)
        takeAskedState(object, batch.reply(index));
    for (const auto& [object, index] : asked.attributes)
        if (std::optional<QHash<QString, QString>> read = dictionaryFrom(batch.reply(index))) {
            keepViewClass(object, *read);
            entry(object).attributes = std::move(read);
        }
    for (const ShownAmong& among : asked.shownAmong)
        if (!takeShown(batch, among))
            left.unmatched.insert(left.unmatched.end(), among.children.begin(), among.children.end());
    // Those that could not name their shown children are listed as their program's other elements are, and
    // those that listed children after all are asked which of them are shown.
    for (const ShownAmong& among : asked.shownListed)
        if (!takeShown(batch, among))
            left.unfinished.push_back(among.parent);
    for (const FirstStep& one : asked.wholeListed)
        if (takeWholeList(batch, one))
            left.unfinished.push_back(one.object);
    for (const FirstStep& one : asked.firsts)
        takeFirstStep(batch, one);
    for (const WindowAsked& one : asked.windows)
        takeWindow(batch, one);
    return left;
}

void AtspiReadAhead::readAhead(const std::vector<AtspiAccessible*>& objects, double timeout,
                               bool childrenAttributes, const QStringList& shownAskedOf, bool texts,
                               bool childrenStates) {
    if (!enabled_ || objects.empty())
        return;
    dropIfStale();
    // First step: each element's role, object attributes and children. Names and descriptions are left to be
    // asked where a caller needs them (few elements): working them out for a whole level costs Chromium more
    // than a round trip while it builds a window (measured), and a search of a window just shown is what
    // must be quick.
    Asked askedFirst;
    // Read already: only whether their children are shown, or the children's attributes, may be missing.
    std::vector<AtspiAccessible*> known;
    // Read already but for their children, which are listed as those they name shown.
    std::vector<AtspiAccessible*> unlisted;
    AtspiBatch first(timeout);
    for (AtspiAccessible* object : objects) {
        if (!object || isApplication(object))
            continue;
        // A read that asks which children are shown goes below the element (a caller that asks for the
        // children's attributes reads a list of its own, see `shownAskedOf`).
        if (childrenStates && !childrenAttributes)
            wentBelow_.insert(atspiKeyOf(object));
        auto found = facts_.constFind(atspiKeyOf(object));
        if (texts && (found == facts_.constEnd() || !found->name || !found->description)) {
            if (takeKeptTexts(object))
                found = facts_.constFind(atspiKeyOf(object));
            else
                askedFirst.texts.emplace_back(
                    object, first.add(object, dbusPropertiesInterface, "GetAll", atspiAccessibleInterface));
        }
        if (found != facts_.constEnd() && found->role) {
            // A caller that asks for the children's attributes may be told of hidden ones (see
            // `shownAskedOf`): it is given the whole list.
            const bool wholeListWanted =
                childrenAttributes && (found->childrenLeft || found->childrenShownOnly);
            if (found->children && !wholeListWanted &&
                (childrenAttributes || (childrenStates && found->childrenStatesLeft)))
                known.push_back(object);
            if (childrenStates && found->childrenLeft && !wholeListWanted && shownChildrenServe(object))
                unlisted.push_back(object);
            else if (wholeListWanted || (childrenStates && found->childrenLeft))
                askedFirst.firsts.push_back(askFirstStep(first, object));
            continue;
        }
        // Its children may have been listed ahead already (see askListedBelow).
        const bool listedAlready = found != facts_.constEnd() && found->children &&
                                   !(childrenAttributes && found->childrenShownOnly);
        askedFirst.firsts.push_back(askFirstStep(
            first, object,
            !listedAlready && (childrenStates || childrenAttributes || !shownChildrenServe(object))));
    }
    if (askedFirst.empty() && known.empty() && unlisted.empty())
        return;
    awaitAndTake(first, askedFirst);
    if (!childrenStates) {
        for (const FirstStep& one : askedFirst.firsts)
            if (AtspiReadFacts& facts = entry(one.object); one.children >= 0 && facts.children)
                facts.childrenStatesLeft = true;
        return;
    }
    Asked asked;
    // A child listed without asking is asked after all by a read that does not list it so.
    std::vector<std::pair<AtspiAccessible*, bool>> unasked;
    AtspiBatch second(timeout);
    // Second step: whether each child is shown, and where asked, the children's attributes (those of a
    // container that lists one of them though hidden, the way to the saved-groups bar, tell which one).
    // Whether a child is shown is asked of the program every pass, even where it was asked before: Chromium
    // announces no change when a view's children show with it (a menu or bubble that opens), nor when it
    // shows a collapsed tab group's tabs again (measured, Chromium 156: the expanded tabs stayed hidden to
    // the helper). Only the children of the classes a caller tells apart otherwise are not asked.
    const auto askOfChildren = [&](AtspiAccessible* parent, const AtspiReadFacts& facts,
                                   bool withAttributes) {
        std::vector<AtspiAccessible*> stateless;
        const std::optional<QString> listedHidden = hiddenChildClassUnder(parent);
        for (AtspiAccessible* child : *facts.children) {
            const std::optional<QString> knownClass = viewClass(child);
            if (knownClass && !shownAskedOf.isEmpty() && !shownAskedOf.contains(*knownClass)) {
                unasked.emplace_back(child, true);
            } else if (!shownKnown(child)) {
                stateless.push_back(child);
                unasked.emplace_back(child, false);
            }
            // A caller that asked for the children's attributes reads their classes; one that reads the
            // way to the saved-groups bar reads other attributes of its buttons too (whether one opens a
            // menu), and of the other views only the class, known from before. A child of another class
            // than the one listed hidden is listed only where shown, and read then as any other.
            const bool classEnough = knownClass && (childrenAttributes || !mayBeButton(child) ||
                                                    (listedHidden && *knownClass != *listedHidden));
            if (withAttributes && !classEnough && !attributesKnown(child))
                asked.attributes.emplace_back(child,
                                              second.add(child, atspiAccessibleInterface, "GetAttributes"));
        }
        askStates(second, parent, facts.children->size(), std::move(stateless), asked);
    };
    for (const FirstStep& one : askedFirst.firsts) {
        AtspiReadFacts& facts = entry(one.object);
        if (!facts.children)
            continue;
        facts.childrenStatesLeft = false;
        askOfChildren(one.object, facts, childrenAttributes || hiddenChildClassUnder(one.object).has_value());
    }
    for (AtspiAccessible* object : known) {
        AtspiReadFacts& facts = entry(object);
        facts.childrenStatesLeft = false;
        askOfChildren(object, facts, childrenAttributes || hiddenChildClassUnder(object).has_value());
    }
    for (const auto& [child, listed] : unasked)
        entry(child).listedUnasked = listed;
    // The children of those read already but for them.
    for (AtspiAccessible* object : unlisted)
        askChildrenList(second, object, asked);
    // A search goes on down the way it went in the last pass: what it listed below these elements then is
    // asked now with their children, all of it in this round trip rather than a level a round trip.
    ListedAhead listedAhead;
    if (!childrenAttributes)
        askListedBelow(second, objects, listedAhead);
    if (asked.empty() && listedAhead.asked.empty())
        return;
    const Left left = awaitAndTake(second, asked);
    take(second, listedAhead.asked); // what it leaves is not asked: it was read ahead of need
    if (!left.unfinished.empty())
        readAhead(left.unfinished, timeout);
    if (left.unmatched.empty())
        return;
    AtspiBatch third(timeout);
    Asked states;
    for (AtspiAccessible* child : left.unmatched)
        states.states.emplace_back(child, third.add(child, atspiAccessibleInterface, "GetState"));
    awaitAndTake(third, states);
}

void AtspiReadAhead::askStates(AtspiBatch& batch, AtspiAccessible* parent, size_t childCount,
                               std::vector<AtspiAccessible*> children, Asked& asked) const {
    // A parent that lists a hidden child of one class has each child that may be of that class asked itself:
    // whether it is defunct is told by its states only. Where the rest are many, they are asked of the
    // parent.
    if (const std::optional<QString> listed = hiddenChildClassUnder(parent)) {
        const auto mayBeListed =
            std::stable_partition(children.begin(), children.end(), [this, &listed](AtspiAccessible* child) {
                const std::optional<QString> childClass = viewClass(child);
                return childClass && *childClass != *listed;
            });
        for (auto child = mayBeListed; child != children.end(); ++child)
            asked.states.emplace_back(*child, batch.add(*child, atspiAccessibleInterface, "GetState"));
        children.erase(mayBeListed, children.end());
    }
    // Whether a button opens something is asked with its state: a first step asks its attributes otherwise.
    const bool popupsWanted = std::any_of(children.begin(), children.end(),
                                          [this](AtspiAccessible* child) { return mayBeShownButton(child); });
    const size_t requestsOfMatches = popupsWanted ? 2 : 1;
    // The parent works out the states of all its children and names every one shown: where only a few of
    // many are asked (a strip's group headers among its tabs), asking each costs less.
    if (children.size() <= requestsOfMatches || children.size() * 2 < childCount ||
        !kept_.answersCollection.value(busNameOf(parent), true)) {
        for (AtspiAccessible* child : children)
            asked.states.emplace_back(child, batch.add(child, atspiAccessibleInterface, "GetState"));
        return;
    }
    ShownAmong among = askShownOf(batch, parent, popupsWanted);
    among.children = std::move(children);
    asked.shownAmong.push_back(std::move(among));
}

bool AtspiReadAhead::shownChildrenServe(AtspiAccessible* object) const {
    return viewClass(object) && !hiddenChildClassUnder(object) &&
           kept_.answersCollection.value(busNameOf(object), true);
}

void AtspiReadAhead::askChildrenList(AtspiBatch& batch, AtspiAccessible* object, Asked& asked) const {
    // One that listed none before (most are leaves) is asked for its whole list: an empty one costs less.
    if (kept_.listedEmpty.contains(atspiKeyOf(object)) || !shownChildrenServe(object))
        asked.wholeListed.push_back(
            {object, -1, -1, batch.add(object, atspiAccessibleInterface, "GetChildren")});
    else
        asked.shownListed.push_back(
            askShownOf(batch, object, kept_.parentsOfButtons.contains(atspiKeyOf(object))));
}

AtspiReadAhead::ShownAmong AtspiReadAhead::askShownOf(AtspiBatch& batch, AtspiAccessible* parent,
                                                      bool withPopup) const {
    ShownAmong among{parent, {}};
    among.shown = batch.addChildrenWith(parent, {ATSPI_STATE_VISIBLE});
    if (withPopup)
        among.withPopup = batch.addChildrenWith(parent, {ATSPI_STATE_VISIBLE, ATSPI_STATE_HAS_POPUP});
    // Until its program is known to answer, whether the parent is there at all (see noteCollectionAnswer).
    if (!kept_.answersCollection.contains(busNameOf(parent)))
        among.present = batch.add(parent, atspiAccessibleInterface, "GetRole");
    return among;
}

AtspiReadAhead::ListedAhead::~ListedAhead() {
    for (AtspiAccessible* object : owned)
        g_object_unref(object);
}

bool AtspiReadAhead::takeWholeList(const AtspiBatch& batch, const FirstStep& asked) {
    std::optional<std::vector<AtspiAccessible*>> children =
        atspiChildrenOf(batch.reply(asked.children), busNameOf(asked.object).constData());
    if (!children)
        return false;
    const bool any = !children->empty();
    if (!any)
        noteListedEmpty(asked.object);
    AtspiReadFacts& facts = entry(asked.object);
    setChildren(facts, std::move(children));
    facts.childrenStatesLeft = any;
    return any;
}

void AtspiReadAhead::askListedBelow(AtspiBatch& batch, const std::vector<AtspiAccessible*>& objects,
                                    ListedAhead& ahead) {
    // Enough for the ways down a window that a classification takes, and a bound on what a window that
    // changed since costs in requests that lead nowhere.
    constexpr size_t mostListedAhead = 64;
    std::deque<QByteArray> waiting;
    const auto below = [&](const AtspiElementKey& key) {
        if (const auto found = kept_.listedBelow.constFind(key); found != kept_.listedBelow.constEnd())
            waiting.insert(waiting.end(), found->begin(), found->end());
    };
    QSet<QByteArray> seen; // these elements included: they are listed by the read itself
    for (AtspiAccessible* object : objects)
        if (object && !isApplication(object)) {
            seen.insert(atspiKeyOf(object).bytes);
            below(atspiKeyOf(object));
        }
    while (!waiting.empty() && ahead.owned.size() < mostListedAhead) {
        const QByteArray key = std::move(waiting.front());
        waiting.pop_front();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        AtspiAccessible* object = atspiElementOf(key);
        if (!object)
            continue;
        ahead.owned.push_back(object);
        const AtspiElementKey& elementKey = atspiKeyOf(object);
        below(elementKey);
        if (const auto known = facts_.constFind(elementKey); known != facts_.constEnd() && known->children)
            continue; // listed in this pass
        askChildrenList(batch, object, ahead.asked);
    }
}

void AtspiReadAhead::keepForNextPass() {
    for (auto facts = facts_.cbegin(); facts != facts_.cend(); ++facts) {
        if (!facts->children)
            continue;
        // The children's classes are known by now, those learnt in this pass too.
        noteButtonsAmong(facts.key(), *facts->children);
        if (!wentBelow_.contains(facts.key()))
            continue;
        std::vector<QByteArray> below;
        for (AtspiAccessible* child : *facts->children)
            if (const AtspiElementKey& key = atspiKeyOf(child); wentBelow_.contains(key))
                below.push_back(key.bytes);
        if (below.empty()) {
            kept_.listedBelow.remove(facts.key());
            continue;
        }
        AtspiKeptFacts::keep(kept_.listedBelow, facts.key(), std::move(below));
    }
    wentBelow_.clear();
}

void AtspiReadAhead::noteListedEmpty(AtspiAccessible* object) {
    AtspiKeptFacts::keep(kept_.listedEmpty, atspiKeyOf(object));
}

bool AtspiReadAhead::mayBeShownButton(AtspiAccessible* object) const {
    const AtspiElementKey& key = atspiKeyOf(object);
    if (!kept_.viewClasses.contains(key) || !mayBeButton(object))
        return false;
    // One hidden when last asked is not read as shown: it takes no first step.
    const auto kept = kept_.states.constFind(key);
    return kept == kept_.states.constEnd() || kept->first;
}

void AtspiReadAhead::noteButtonsAmong(const AtspiElementKey& parent,
                                      const std::vector<AtspiAccessible*>& children) {
    const bool buttons = std::any_of(children.begin(), children.end(),
                                     [this](AtspiAccessible* child) { return mayBeShownButton(child); });
    if (!buttons) {
        kept_.parentsOfButtons.remove(parent);
        return;
    }
    AtspiKeptFacts::keep(kept_.parentsOfButtons, parent);
}

bool AtspiReadAhead::takeShown(const AtspiBatch& batch, const ShownAmong& among) {
    // Of the parent's children, the shown ones: as the list of its children, or to tell which of the given
    // ones are shown.
    const bool listing = among.children.empty();
    const QByteArray bus = busNameOf(among.parent);
    std::optional<std::vector<AtspiAccessible*>> listed;
    std::optional<QSet<QByteArray>> shown;
    if (listing)
        listed = atspiChildrenOf(batch.reply(among.shown), bus.constData());
    else
        shown = pathsFrom(batch.reply(among.shown));
    if (!listed && !shown)
        return noteCollectionRefusal(batch, among);
    kept_.answersCollection.insert(bus, true);
    const std::optional<QSet<QByteArray>> withPopup =
        among.withPopup >= 0 ? pathsFrom(batch.reply(among.withPopup)) : std::nullopt;
    for (AtspiAccessible* child : listing ? *listed : among.children) {
        const char* path = ATSPI_OBJECT(child)->path;
        if (!path)
            continue;
        const QByteArray key = QByteArray::fromRawData(path, qsizetype(std::strlen(path)));
        AtspiReadFacts& facts = entry(child);
        // A defunct element has no state but that one: it is among neither, and hidden.
        facts.shown = listing || shown->contains(key);
        facts.defunct = false;
        if (withPopup)
            facts.hasPopup = withPopup->contains(key);
        keepState(child, *facts.shown, false);
    }
    if (!listing)
        return true;
    if (listed->empty())
        noteListedEmpty(among.parent);
    AtspiReadFacts& facts = entry(among.parent);
    setChildren(facts, std::move(listed));
    facts.childrenShownOnly = true;
    shownOnlyListed_.push_back(atspiKeyOf(among.parent));
    return true;
}

bool AtspiReadAhead::noteCollectionRefusal(const AtspiBatch& batch, const ShownAmong& among) {
    // A program whose element refuses the collection interface while it answers for its role has none: it is
    // asked child by child, from now on and once more now. The refusal alone does not tell: Qt's programs
    // answer that the object is unknown, as Chromium does for an element gone meanwhile, which changes
    // nothing. One that answered once has it.
    if (!batch.refused(among.shown) || !batch.reply(among.present))
        return true; // unanswered, or gone: nothing more to ask
    kept_.answersCollection.insert(busNameOf(among.parent), false);
    return false;
}

void AtspiReadAhead::readTextsAhead(const std::vector<AtspiAccessible*>& objects, double timeout) {
    if (!enabled_ || objects.empty())
        return;
    dropIfStale();
    Asked asked;
    AtspiBatch batch(timeout);
    for (AtspiAccessible* object : objects) {
        if (!object || isApplication(object))
            continue;
        if (const auto known = facts_.constFind(atspiKeyOf(object));
            known != facts_.constEnd() && known->name && known->description)
            continue;
        if (takeKeptTexts(object))
            continue;
        asked.texts.emplace_back(
            object, batch.add(object, dbusPropertiesInterface, "GetAll", atspiAccessibleInterface));
    }
    if (!asked.empty())
        awaitAndTake(batch, asked);
}

void AtspiReadAhead::readWindowsAhead(const std::vector<AtspiAccessible*>& windows, double timeout) {
    if (!enabled_ || windows.empty())
        return;
    dropIfStale();
    Asked asked;
    AtspiBatch batch(timeout);
    for (AtspiAccessible* window : windows) {
        if (!window || isApplication(window))
            continue;
        if (const auto known = facts_.constFind(atspiKeyOf(window));
            known != facts_.constEnd() && known->extents)
            continue;
        WindowAsked one{window};
        one.properties = batch.add(window, dbusPropertiesInterface, "GetAll", atspiAccessibleInterface);
        one.extents =
            batch.add(window, atspiComponentInterface, "GetExtents", dbus_uint32_t(ATSPI_COORD_TYPE_SCREEN));
        if (!(window->cached_properties & ATSPI_CACHE_ROLE))
            one.role = batch.add(window, atspiAccessibleInterface, "GetRole");
        if (!(window->cached_properties & ATSPI_CACHE_STATES))
            one.states = batch.add(window, atspiAccessibleInterface, "GetState");
        asked.windows.push_back(one);
    }
    if (!asked.empty())
        awaitAndTake(batch, asked);
}

void AtspiReadAhead::takeWindow(const AtspiBatch& batch, const WindowAsked& asked) {
    AtspiReadFacts& facts = entry(asked.object);
    fillProperties(facts, batch.reply(asked.properties));
    facts.extents = extentsFrom(batch.reply(asked.extents));
    if (asked.role >= 0)
        facts.role = roleFrom(batch.reply(asked.role));
    if (asked.states >= 0)
        fillStates(facts, batch.reply(asked.states));
}

} // namespace host
