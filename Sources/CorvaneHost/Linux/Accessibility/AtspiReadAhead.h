#pragma once

#include "CorvaneHost/Linux/Accessibility/AtspiKeptFacts.h"
#include "CorvaneHost/Linux/X11/X11Display.h"

#include <QByteArray>
#include <QHash>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

using AtspiAccessible = struct _AtspiAccessible;
struct DBusMessage;

namespace host {

class AtspiBatch;

// What one read-ahead learnt of an element.
struct AtspiReadFacts {
    std::optional<QString> role; // AT-SPI's role name
    std::optional<QHash<QString, QString>> attributes;
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<bool> shown; // visible and not defunct
    std::optional<bool> defunct;
    // Whether it opens something of its own (the has-popup state), as asked in this pass. A button without it
    // opens no menu: Chromium sets the state on every button whose haspopup attribute names one (measured,
    // Chromium 156).
    std::optional<bool> hasPopup;
    std::optional<QByteArray> parentPath;
    std::optional<QRect> extents; // on the screen; read for windows only
    // Listed among its parent's children without asking whether it is shown (see readAhead's
    // `shownAskedOf`).
    bool listedUnasked = false;
    // Its first step was taken without asking whether its children are shown (see readAhead's
    // `childrenStates`).
    bool childrenStatesLeft = false;
    // Its first step was taken without listing its children at all (see readAhead's `childrenStates`).
    bool childrenLeft = false;
    // Its children were listed as those its program named shown: the hidden ones are not among them.
    bool childrenShownOnly = false;
    // Owned references, in the program's order.
    std::optional<std::vector<AtspiAccessible*>> children;
};

// Reads what a search is about to ask of many elements (role, object attributes, children, whether the
// children are shown, and the attributes of the children that may be listed though hidden) with the requests
// of each step sent together, so that a step costs one round trip to the program instead of one per request
// and element. What a search then asks of one element on its own (a name, a description) is kept for the rest
// of the pass.
//
// The answers are a snapshot of one pass over the tree: they are dropped as soon as the event loop turns
// again, and what was read of an element as soon as an event names it (Chromium announces changes of states
// and names all the while it builds a window, so dropping everything at each event left a search of a new
// window reading most of it twice). Some things outlive the pass: each element's role and view class, which
// never change; for the walk down routes only, whether an element is shown, until an event names it; and the
// texts of the views that announce every change of their name (see AtspiKeptFacts::texts).
// Children of an application (its windows) are never kept: whether a window is still there is always asked
// of the program itself. Main thread only.
//
// Its parts: the requests of a step go out together as an AtspiBatch, their answers are read by AtspiAnswers,
// and what outlives a pass is kept in AtspiKeptFacts; here are the pass itself and the ways a window is read
// (a search level by level, see readAhead, and a walk down routes, see readAlongRoutes).
class AtspiReadAhead {
public:
    static AtspiReadAhead& shared();

    // Off, nothing is read ahead and nothing is answered: every read goes to the program, one at a time.
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }

    // With `childrenAttributes`, the object attributes of every child of `objects` too (a child's class is
    // asked only once: see viewClass). Given `shownAskedOf`, a child of a known class not among them is
    // listed among the children for the rest of the pass without asking whether it is shown, unless a read
    // without it asks. With `texts`, the names and descriptions of `objects` too, in the same round trip.
    // Without `childrenStates`, only the first step is taken (no child is asked whether it is shown, and an
    // element whose shown children can be asked of it at once is not even asked for its children); a later
    // read of the same objects asks what is missing of their children.
    void readAhead(const std::vector<AtspiAccessible*>& objects, double timeout,
                   bool childrenAttributes = false, const QStringList& shownAskedOf = {}, bool texts = false,
                   bool childrenStates = true);
    // Reads ahead what following each of `routes` down from `root` asks (a route is a list of indices among
    // the children that are shown): level by level, every route's element of a level together, and with the
    // states of an element's children the child its route is likely to take next (the one at the index where
    // no child before it is known to be hidden), so that a level costs one round trip where that guess holds
    // (a wrong guess costs one more). The routes themselves are followed by the caller afterwards, from what
    // was read; nothing here decides what they lead to.
    void readAlongRoutes(AtspiAccessible* root, const std::vector<std::vector<int>>& routes, double timeout);
    // The names and descriptions of `objects`, all in one round trip, for those not known yet.
    void readTextsAhead(const std::vector<AtspiAccessible*>& objects, double timeout);
    // The windows a program listed in this pass. The first time one of them is asked for what a pass over the
    // windows reads of each (name, description, parent, place on the screen), all of them are read together,
    // in one round trip; a pass that only lists them costs nothing more. The list itself never answers.
    void listWindows(const std::vector<AtspiAccessible*>& windows);
    void readWindowAhead(AtspiAccessible* window, double timeout);
    // What was read of `object` in this pass, or null.
    const AtspiReadFacts* find(AtspiAccessible* object);
    // The class of `object` (its object attribute "class") as read in any pass: a program's element stays
    // the view it was made for as long as it lives, and its bus name and path are never given to another.
    std::optional<QString> viewClass(AtspiAccessible* object) const;
    // Where a read of `object` that went to the program on its own is kept for the rest of the pass; null
    // when nothing is kept.
    AtspiReadFacts* keep(AtspiAccessible* object);
    // Keeps the object attributes of `object`, read on its own, for the rest of the pass, and its class for
    // good (see viewClass).
    void keepAttributes(AtspiAccessible* object, QHash<QString, QString> attributes);
    // Something changed in `source` (in some program, without one): what was read of it no longer holds.
    // Safe while an event is dispatched: it is forgotten at the next look.
    void invalidate(AtspiAccessible* source = nullptr);
    void clear();
    // Whether a request read ahead since the last time this was asked went unanswered within its time-out
    // (the program is then taken as not answering, as after a call of its own that timed out).
    bool takeUnanswered() { return std::exchange(unanswered_, false); }

    // The window manager's windows, read once in this pass by `read` and dropped with the rest. A caller that
    // does not find what it looks for, or must see a change at once, asks for a fresh read.
    using ClientWindowsReader = std::function<std::vector<X11ClientWindow>()>;
    const std::vector<X11ClientWindow>& clientWindows(const ClientWindowsReader& read, bool fresh = false);

private:
    // The requests of the first step of reading an element (role, object attributes, children), by their
    // index in a batch; -1 where not asked.
    struct FirstStep {
        AtspiAccessible* object = nullptr;
        int role = -1, attributes = -1, children = -1;
    };

    // The children of one parent that are shown, asked of the parent at once: by their indices in a batch,
    // the request for those shown, for those shown that open something of their own, and for the parent's
    // role, which tells whether it is there (-1 where not asked). `children` are those whose states are
    // asked; none where the shown ones are listed as the parent's children.
    struct ShownAmong {
        AtspiAccessible* parent = nullptr;
        std::vector<AtspiAccessible*> children;
        int shown = -1, withPopup = -1, present = -1;
    };

    // What a pass over the windows asks of each, by the requests' indices in a batch (-1 where not asked).
    struct WindowAsked {
        AtspiAccessible* object = nullptr;
        int properties = -1, extents = -1, role = -1, states = -1;
    };

    // What one batch asked, by what its answers tell (see take).
    struct Asked {
        std::vector<FirstStep> firsts;
        std::vector<std::pair<AtspiAccessible*, int>> states, attributes, texts;
        std::vector<ShownAmong> shownAmong;  // which of given children are shown
        std::vector<ShownAmong> shownListed; // the children shown, as the list of children
        std::vector<FirstStep> wholeListed;  // whole lists of children, whose states are yet to be asked
        std::vector<WindowAsked> windows;
        bool empty() const;
    };
    // What a batch's answers leave to ask.
    struct Left {
        // Children whose parent could not tell which of them are shown: each is to be asked.
        std::vector<AtspiAccessible*> unmatched;
        // Elements whose children are yet to be listed as those shown, or asked whether they are shown.
        std::vector<AtspiAccessible*> unfinished;
    };

    AtspiReadAhead() = default;
    // Whether a first step asks for the object attributes of `object`.
    bool attributesWanted(AtspiAccessible* object) const;
    // Whether `object` is a push button, or of a role not known yet.
    bool mayBeButton(AtspiAccessible* object) const;
    // Whether `object`, of a known class, may be a button, and was not hidden when last asked.
    bool mayBeShownButton(AtspiAccessible* object) const;
    // Awaits the batch's answers, noting where one did not come (see takeUnanswered), and takes them. Events
    // are handed over by the main loop only, never while a batch is awaited: what the answers tell holds for
    // the rest of the step.
    Left awaitAndTake(AtspiBatch& batch, const Asked& asked);
    // Takes the answers to what `asked` asked into this pass, and keeps what lasts for later ones.
    Left take(const AtspiBatch& batch, const Asked& asked);
    // Asks whether each of `children` of `parent` (among its `childCount`) is shown: of the parent at once
    // where that costs less, else of each child.
    void askStates(AtspiBatch& batch, AtspiAccessible* parent, size_t childCount,
                   std::vector<AtspiAccessible*> children, Asked& asked) const;
    // Asks `parent` which of its children are shown, and `withPopup`, which of those open something of their
    // own.
    ShownAmong askShownOf(AtspiBatch& batch, AtspiAccessible* parent, bool withPopup) const;
    // Takes the parent's answer into this pass, and keeps whether each child is shown for later ones; false
    // where the parent is there but its program has no collection interface, so that its children are to be
    // asked one by one (see noteCollectionRefusal).
    bool takeShown(const AtspiBatch& batch, const ShownAmong& among);
    // Notes whether the parent's refusal tells that its program has no collection interface; false where it
    // does.
    bool noteCollectionRefusal(const AtspiBatch& batch, const ShownAmong& among);
    FirstStep askFirstStep(AtspiBatch& batch, AtspiAccessible* object, bool listChildren = true) const;
    AtspiReadFacts& takeFirstStep(const AtspiBatch& batch, const FirstStep& asked);
    // Whether the children of `object` are listed by asking it once which of them are shown, rather than for
    // all of them and then which of those are shown (a request and a round trip more): a list of children
    // holds the shown ones only, unless its class lists a hidden one (see AXRoleMapping). Only where its view
    // class is known, and its program answers the collection interface.
    bool shownChildrenServe(AtspiAccessible* object) const;
    // Asks for the children of `object`: which are shown, or its whole list where it listed none before or
    // the shown ones do not serve.
    void askChildrenList(AtspiBatch& batch, AtspiAccessible* object, Asked& asked) const;
    // Keeps whether some of `children` of `parent` may be buttons, for the next time its shown children are
    // asked for without knowing them (see askChildrenList).
    void noteButtonsAmong(const AtspiElementKey& parent, const std::vector<AtspiAccessible*>& children);
    // What was asked ahead of the elements listed below others in the last pass (see askListedBelow), with
    // references of its own to them while the batch is awaited.
    struct ListedAhead {
        Asked asked;
        std::vector<AtspiAccessible*> owned;
        ListedAhead() = default;
        ListedAhead(const ListedAhead&) = delete;
        ListedAhead& operator=(const ListedAhead&) = delete;
        ~ListedAhead();
    };
    // Takes an answer to GetChildren as the whole list of children of `asked.object`, whose states are yet
    // to be asked; whether it lists any (false where there is no answer).
    bool takeWholeList(const AtspiBatch& batch, const FirstStep& asked);
    // Asks with `batch` for the children of every element that was listed below `objects` in the last pass
    // that listed them, down all the levels kept (see AtspiKeptFacts::listedBelow), where not listed in this
    // pass already.
    void askListedBelow(AtspiBatch& batch, const std::vector<AtspiAccessible*>& objects, ListedAhead& ahead);
    // Keeps what this pass learnt of the elements whose children it listed, for the next: which have children
    // that may be buttons (see AtspiKeptFacts::parentsOfButtons), and which children a read went below (see
    // AtspiKeptFacts::listedBelow).
    void keepForNextPass();
    // Keeps that `object` listed no child, or none shown (see AtspiKeptFacts::listedEmpty).
    void noteListedEmpty(AtspiAccessible* object);
    // Drops the lists of children that were listed as those shown: an event came in, and a child hidden when
    // its parent was asked may be shown now.
    void dropShownOnlyLists();
    // Replaces what was listed of `facts`' children (owned references) by `children`.
    static void setChildren(AtspiReadFacts& facts, std::optional<std::vector<AtspiAccessible*>> children);
    // The class of the child that `object` lists though it is hidden, by its view class (see AXRoleMapping);
    // none where it lists no hidden child, or its class is not known.
    std::optional<QString> hiddenChildClassUnder(AtspiAccessible* object) const;
    // Whether the states of `object` are known from before (asked in an earlier pass, or kept by libatspi),
    // and taking them into this pass.
    bool stateKept(AtspiAccessible* object) const;
    void takeKeptState(AtspiAccessible* object);
    // Takes an answer to GetState into this pass, and keeps it for later ones.
    void takeAskedState(AtspiAccessible* object, DBusMessage* reply);
    // Keeps whether `object` is shown and defunct for later passes (see AtspiKeptFacts::states).
    void keepState(AtspiAccessible* object, bool shown, bool defunct);
    // Where among all children of `parent` (read already) the one at `index` among those known to be shown
    // or not known to be hidden is; -1 where there is none.
    int likelyChild(AtspiAccessible* parent, int index);
    // The child at `at` among all children of `parent` (read already), or null.
    AtspiAccessible* childAt(AtspiAccessible* parent, int at);
    AtspiReadFacts& entry(AtspiAccessible* object);
    void clearAtNextTurn();
    bool shownKnown(AtspiAccessible* object) const;
    bool attributesKnown(AtspiAccessible* object) const;
    void readWindowsAhead(const std::vector<AtspiAccessible*>& windows, double timeout);
    void takeWindow(const AtspiBatch& batch, const WindowAsked& asked);
    void dropIfStale();
    void keepViewClass(AtspiAccessible* object, const QHash<QString, QString>& attributes);
    // Takes the texts of `object` kept from an earlier pass into this one; false where none are kept.
    bool takeKeptTexts(AtspiAccessible* object);
    // Takes an answer to GetAll into this pass, and keeps the texts for later ones where they last.
    void takeAskedTexts(AtspiAccessible* object, DBusMessage* reply);

    bool enabled_ = true;
    bool unanswered_ = false;
    // The elements whose children were listed as those shown in this pass, and whether an event came in
    // since (see dropShownOnlyLists).
    std::vector<AtspiElementKey> shownOnlyListed_;
    bool eventSinceShownOnlyLists_ = false;
    // The elements a read went below in this pass: that asked which of their children are shown.
    QSet<AtspiElementKey> wentBelow_;
    bool clearQueued_ = false;
    quint64 generation_ = 0;
    quint64 filledAt_ = 0;
    QSet<AtspiElementKey> changed_; // elements named by events since the last look
    QHash<AtspiElementKey, AtspiReadFacts> facts_;
    AtspiKeptFacts kept_;                         // what outlives the pass
    std::vector<AtspiAccessible*> listedWindows_; // owned references
    std::optional<std::vector<X11ClientWindow>> clientWindows_;
    std::vector<X11ClientWindow> unkeptClientWindows_; // what a read returned while nothing is kept
};

} // namespace host
