/*
 * Fakes a running Chromium and its windows for the host's accessibility code. Tests build trees of
 * FakeNode, and the host sees them as AXElement values wrapping FakeHandle. FakeChromeWorld
 * answers attribute reads, writes, actions and observers as an accessibility API would, using the
 * AX role and attribute names; a node whose alive flag is false answers invalidUIElement. Public
 * settings such as trusted, goneElementsAnswer, unansweredReads, activationDelay and the menu
 * options shape the answers, while performed, childrenReads, prompts and escapePresses record what
 * the host did. Notifications and delayed effects run later through host::mainQueue(), and
 * ChromeWorldScope wires one world into the services and the window list.
 */
#include "Support/FakeChromeWorld.h"

#include "CorvaneCore/Foundation/Paths.h"
#include "CorvaneHost/Services.h"

#include <algorithm>

namespace test {

namespace {

// The subrole of windows opened by openWindow. Any other subrole marks a window as a menu for
// closeMenus, escape handling and the window server list.
const QString standardWindow = QStringLiteral("AXStandardWindow");

// Two handles are the same element exactly when they hold the same FakeNode. The hash is taken
// from that node's address, so equal handles always hash alike.
class FakeHandle final : public host::AXElementHandle {
public:
    explicit FakeHandle(Node node)
        : node(std::move(node)) {}
    bool sameElement(const host::AXElementHandle& other) const override {
        const auto* fake = dynamic_cast<const FakeHandle*>(&other);
        return fake && fake->node == node;
    }
    size_t identityHash() const override { return std::hash<const FakeNode*>()(node.get()); }
    Node node;
};

// Marks the whole subtree gone, so elements held on any descendant answer invalidUIElement too.
void markGone(const Node& node) {
    node->alive = false;
    for (const Node& child : node->children)
        markGone(child);
}

// Searches depth-first in child order, root included, and returns the first node whose class list
// holds name, or null when none does.
Node findByClass(const Node& root, const QString& name) {
    if (root->classes.contains(name))
        return root;
    for (const Node& child : root->children)
        if (Node found = findByClass(child, name))
            return found;
    return nullptr;
}

// An unset string reads as no value, which copyAttributeValue turns into noValue. An empty string
// that is set stays a value.
host::AXValue optionalString(const std::optional<QString>& text) {
    if (!text)
        return std::monostate{};
    return *text;
}

} // namespace

// The child takes this node's pid when it is added, so a tree built downward from a node whose pid
// is set shares that pid. Returning the child lets calls chain.
Node FakeNode::add(Node child) {
    child->pid = pid;
    children.append(child);
    return child;
}

Node makeNode(const QString& role, std::optional<QString> title, std::optional<QString> description,
              QStringList classes) {
    auto node = std::make_shared<FakeNode>();
    node->role = role;
    node->title = std::move(title);
    node->description = std::move(description);
    node->classes = std::move(classes);
    return node;
}

// Registrations hold weak pointers, so an observer never keeps a node alive, and a freed node
// stops matching.
class FakeChromeWorld::Observer final : public host::AXObserver {
public:
    Observer(FakeChromeWorld& world, qint32 pid, host::AXObserverCallback callback)
        : world(world)
        , pid(pid)
        , callback(std::move(callback)) {}
    // Gone nodes cannot be registered. The same node and notification may be registered twice, and
    // post then delivers twice.
    host::AXError addNotification(const host::AXElement& element, const QString& notification) override {
        Node node = nodeOf(element);
        if (!node || !node->alive)
            return host::AXError::invalidUIElement;
        registrations.emplace_back(node, notification);
        return host::AXError::success;
    }
    // Removes every matching entry and succeeds even when none matched or the element is not one
    // of this world's.
    host::AXError removeNotification(const host::AXElement& element, const QString& notification) override {
        Node node = nodeOf(element);
        std::erase_if(registrations, [&](const auto& entry) {
            return entry.first.lock() == node && entry.second == notification;
        });
        return host::AXError::success;
    }
    FakeChromeWorld& world;
    qint32 pid;
    host::AXObserverCallback callback;
    std::vector<std::pair<std::weak_ptr<FakeNode>, QString>> registrations;
};

FakeChromeWorld::FakeChromeWorld(FakeWorkspace& workspace)
    : workspace_(workspace) {}

// A null node gives an empty element. Each call makes a new handle, which sameElement finds equal
// to the others for the same node.
host::AXElement FakeChromeWorld::element(const Node& node) {
    if (!node)
        return {};
    return host::AXElement(std::make_shared<FakeHandle>(node));
}

// Null for an element that is not a FakeHandle, which every caller here treats as an unknown
// element.
Node FakeChromeWorld::nodeOf(const host::AXElement& element) {
    const auto* handle = dynamic_cast<const FakeHandle*>(element.handle());
    return handle ? handle->node : nullptr;
}

// Replaces the application node and tells the workspace that Chromium runs and has launched.
// windows_ is left as it is.
Node FakeChromeWorld::launchChrome(qint32 pid) {
    app_ = makeNode(QStringLiteral("AXApplication"), QStringLiteral("Chromium"));
    app_->pid = pid;
    const host::RunningApplication chrome{pid, Corvane::chromeBundleID, QStringLiteral("Chromium"),
                                          QString()};
    workspace_.addRunning(chrome);
    workspace_.postLaunch(chrome);
    return app_;
}

// Does nothing when Chromium is not running. Otherwise windows and the app node are marked gone,
// and termination is posted only if the workspace still lists the pid.
void FakeChromeWorld::quitChrome() {
    if (!app_)
        return;
    for (const Node& window : windows_)
        markGone(window);
    windows_.clear();
    if (const auto chrome = workspace_.runningApplication(app_->pid)) {
        workspace_.removeRunning(app_->pid);
        workspace_.postTermination(*chrome);
    }
    app_->alive = false;
    app_.reset();
    focused_.reset();
}

std::optional<qint32> FakeChromeWorld::chromePID() const {
    if (!app_)
        return std::nullopt;
    return app_->pid;
}

// Needs launchChrome first. The tree is: window, then a root group (BrowserRootView), then the tab
// strip, the toolbar (Back, optional avatar chip, app menu), the saved group bar and the web area,
// plus a close button on the window itself. Kind::app leaves out the tab strip and saved group
// bar, so tabStrip returns null for it.
Node FakeChromeWorld::openWindow(const QString& title, std::optional<QString> chip, Kind kind, bool notify) {
    Q_ASSERT(app_);
    // Incognito windows always show a chip, named Incognito when none is given.
    if (kind == Kind::incognito && !chip)
        chip = QStringLiteral("Incognito");
    Node window = makeNode(QStringLiteral("AXWindow"), title);
    window->pid = app_->pid;
    window->subrole = standardWindow;
    window->attributes.insert(QStringLiteral("AXMinimized"), false);
    // Numbers rise by one per window over the world's life, so a later window never reuses an
    // earlier window's number.
    window->attributes.insert(QStringLiteral("AXWindowNumber"), double(++lastWindowNumber_));
    Node root = window->add(makeNode(QStringLiteral("AXGroup"), {}, {}, {QStringLiteral("BrowserRootView")}));
    if (kind != Kind::app)
        root->add(makeNode(QStringLiteral("AXTabGroup"), {}, {}, {QStringLiteral("TabContainerImpl")}));
    Node bar = root->add(makeNode(QStringLiteral("AXToolbar"), {}, {}, {QStringLiteral("ToolbarView")}));
    bar->add(makeNode(QStringLiteral("AXButton"), {}, QStringLiteral("Back")));
    if (chip)
        bar->add(makeNode(QStringLiteral("AXButton"), {}, *chip, {QStringLiteral("AvatarToolbarButton")}));
    bar->add(makeNode(QStringLiteral("AXPopUpButton"), {}, QStringLiteral("Chromium"),
                      {QStringLiteral("BrowserAppMenuButton")}));
    if (kind != Kind::app)
        root->add(makeNode(QStringLiteral("AXGroup"), {}, {}, {QStringLiteral("SavedTabGroupBar")}));
    root->add(makeNode(QStringLiteral("AXWebArea")));
    window->closeButton = window->add(
        makeNode(QStringLiteral("AXButton"), {}, QStringLiteral("Close"), {"FrameCaptionButton"}));
    // Weak, so the close action, which the window owns through its close button, does not keep the
    // window alive in a cycle.
    std::weak_ptr<FakeNode> weak = window;
    window->closeButton->actions.insert(QStringLiteral("AXPress"), [this, weak] {
        Node target = weak.lock();
        if (!target || !target->alive)
            return host::AXError::invalidUIElement;
        // sheetOnClose takes precedence over closeButtonsWork. When neither is set, the press
        // succeeds and nothing changes.
        if (sheetOnClose)
            addSheet(target);
        else if (closeButtonsWork)
            closeWindow(target);
        return host::AXError::success;
    });
    // The newest window goes first. AXWindows lists windows_ in this order, and when the focused
    // window closes, focus passes to the front one.
    windows_.prepend(window);
    focused_ = window;
    if (notify)
        post(app_, host::AXNotification::windowCreated);
    return window;
}

// Focus falls to the front window, or to none when this was the last one. The notification is
// queued before the subtree is marked gone, but callbacks run later on the main queue, and by then
// the window is already gone.
void FakeChromeWorld::closeWindow(const Node& window, bool notify) {
    windows_.removeAll(window);
    if (focused_ == window)
        focused_ = windows_.isEmpty() ? nullptr : windows_.first();
    if (notify)
        post(window, host::AXNotification::uiElementDestroyed);
    markGone(window);
}

void FakeChromeWorld::setTitle(const Node& window, const QString& title, bool notify) {
    window->title = title;
    if (notify)
        post(window, host::AXNotification::titleChanged);
}

void FakeChromeWorld::focus(const Node& window) {
    focused_ = window;
}

void FakeChromeWorld::minimize(const Node& window) {
    window->attributes.insert(QStringLiteral("AXMinimized"), true);
}

// Appended rather than prepended, and given no AXWindowNumber, so windowServerEntries never lists
// it. Needs a running Chromium.
Node FakeChromeWorld::openPlainWindow(const QString& subrole) {
    Node window = makeNode(QStringLiteral("AXWindow"));
    window->pid = app_->pid;
    window->subrole = subrole;
    windows_.append(window);
    return window;
}

Node FakeChromeWorld::tabStrip(const Node& window) {
    return findByClass(window, QStringLiteral("TabContainerImpl"));
}

Node FakeChromeWorld::toolbar(const Node& window) {
    return findByClass(window, QStringLiteral("ToolbarView"));
}

Node FakeChromeWorld::appMenuButton(const Node& window) {
    return findByClass(window, QStringLiteral("BrowserAppMenuButton"));
}

// Needs a window that has a tab strip. With group "Work" and title "Mail", the description reads
// "Mail - Part of group Work".
Node FakeChromeWorld::addTab(const Node& window, const QString& title, std::optional<QString> group) {
    const QString description = group ? title + QStringLiteral(" - Part of group ") + *group : title;
    return tabStrip(window)->add(makeNode(QStringLiteral("AXRadioButton"), title, description, {"Tab"}));
}

Node FakeChromeWorld::addGroupHeader(const Node& window, const QString& name) {
    return tabStrip(window)->add(makeNode(QStringLiteral("AXButton"), {},
                                          QStringLiteral("Group %1 - \"collapsed\"").arg(name),
                                          {QStringLiteral("TabGroupHeader")}));
}

// Adds the header and then the tabs, all appended to the strip. For example, addGroup(w, "Work",
// 2) gives "Group Work - 2 tabs" followed by tabs titled "Work tab 1" and "Work tab 2".
Node FakeChromeWorld::addGroup(const Node& window, const QString& name, int tabs) {
    Node header = tabStrip(window)->add(makeNode(QStringLiteral("AXButton"), {},
                                                 QStringLiteral("Group %1 - %2 tabs").arg(name).arg(tabs),
                                                 {QStringLiteral("TabGroupHeader")}));
    for (int index = 1; index <= tabs; ++index)
        addTab(window, QStringLiteral("%1 tab %2").arg(name).arg(index), name);
    return header;
}

namespace {

// For example, ("Work", {"A", "B"}, true) gives " group Work - 2 tabs, •  A, •  B - Collapsed". An
// empty name with the single title X gives " unnamed group - 1 tab, •  X - Expanded".
QString chromiumHeaderName(const QString& name, const QStringList& titles, bool collapsed) {
    QString listing = (name.isEmpty() ? QStringLiteral(" unnamed group") : QStringLiteral(" group ") + name) +
                      QStringLiteral(" - %1 %2")
                          .arg(titles.size())
                          .arg(titles.size() == 1 ? QStringLiteral("tab") : QStringLiteral("tabs"));
    for (const QString& title : titles)
        listing += QStringLiteral(", \u2022  ") + title;
    return listing + (collapsed ? QStringLiteral(" - Collapsed") : QStringLiteral(" - Expanded"));
}

} // namespace

// Tabs are made apart from the strip, with its pid copied, so a collapsed group keeps them out of
// the strip's children. The press action below holds them strongly, so they survive while hidden.
Node FakeChromeWorld::addChromiumGroup(const Node& window, const QString& name, const QStringList& titles,
                                       bool collapsed) {
    const Node strip = tabStrip(window);
    const QString headerName = chromiumHeaderName(name, titles, collapsed);
    Node header = strip->add(
        makeNode(QStringLiteral("AXTabGroup"), headerName, headerName, {QStringLiteral("TabGroupHeader")}));
    QList<Node> tabs;
    for (const QString& title : titles) {
        const QString tabName = title + (name.isEmpty() ? QStringLiteral(" - Part of unnamed group")
                                                        : QStringLiteral(" - Part of group ") + name);
        Node tab = makeNode(QStringLiteral("AXRadioButton"), tabName, tabName, {QStringLiteral("Tab")});
        tab->pid = strip->pid;
        tabs.append(tab);
    }
    if (!collapsed)
        strip->children.append(tabs);
    std::weak_ptr<FakeNode> weakHeader = header;
    std::weak_ptr<FakeNode> weakStrip = strip;
    header->actions.insert(QStringLiteral("AXPress"), [weakHeader, weakStrip, name, titles, tabs] {
        Node target = weakHeader.lock();
        Node items = weakStrip.lock();
        if (!target || !items)
            return host::AXError::invalidUIElement;
        // The header's title carries its state: pressing a collapsed header expands it, and
        // pressing an expanded one collapses it. The title is always set, since the header was
        // made with one.
        const bool expanding = target->title->endsWith(QStringLiteral(" - Collapsed"));
        target->title = target->description = chromiumHeaderName(name, titles, !expanding);
        // Tabs are removed first, so repeated presses never duplicate them. They are then put back
        // right after the header, in order: a header at index 3 places its tabs at 4, 5 and so on.
        for (const Node& tab : tabs)
            items->children.removeAll(tab);
        if (expanding)
            for (qsizetype index = 0; index < tabs.size(); ++index)
                items->children.insert(items->children.indexOf(target) + 1 + index, tabs.at(index));
        return host::AXError::success;
    });
    return header;
}

Node FakeChromeWorld::addSavedChip(const Node& window, const QString& description) {
    Node bar = findByClass(window, QStringLiteral("SavedTabGroupBar"));
    return bar->add(
        makeNode(QStringLiteral("AXButton"), {}, description, {QStringLiteral("SavedTabGroupButton")}));
}

// Replaces the tab strip with a new node of the same role, classes and children. Only the old
// strip is marked gone, so held tab elements stay valid while the old strip's element fails.
// Expects the strip under the window's first child, the root group that openWindow builds.
Node FakeChromeWorld::rebuildTabStrip(const Node& window) {
    Node old = tabStrip(window);
    Node fresh = makeNode(old->role, {}, {}, old->classes);
    fresh->pid = old->pid;
    fresh->children = old->children;
    Node root = window->children.first();
    root->children.replace(root->children.indexOf(old), fresh);
    old->alive = false;
    return fresh;
}

// The sheet becomes a child, and AXSheets is replaced with a list holding just this newest sheet.
void FakeChromeWorld::addSheet(const Node& window) {
    Node sheet = window->add(makeNode(QStringLiteral("AXSheet"), QStringLiteral("Leave site?")));
    window->attributes.insert(QStringLiteral("AXSheets"), QList<host::AXElement>{element(sheet)});
}

// A menu is a plain window with role AXMenu and subrole AXUnknown. It is appended to windows_, so
// escape handling and closeMenus count it as open.
Node FakeChromeWorld::openMenu(const QStringList& items, const QString& itemRole) {
    Node window = openPlainWindow(QStringLiteral("AXUnknown"));
    window->role = QStringLiteral("AXMenu");
    for (const QString& item : items) {
        Node entry = window->add(makeNode(itemRole, item));
        // An item named in submenus opens that submenu when pressed, after its submenuDelays entry
        // if one exists. Such an item gets no itemPresses handler.
        if (submenus.contains(item)) {
            entry->attributes.insert(QStringLiteral("AXHasPopup"), true);
            const auto delay = submenuDelays.constFind(item);
            opensMenu(entry, QStringLiteral("AXPress"), submenus.value(item),
                      delay == submenuDelays.constEnd() ? std::nullopt : std::optional<double>(*delay));
        }
        if (submenus.contains(item))
            continue;
        // Other items run their itemPresses entry, if any. Then, when menusCloseAfterPress is set,
        // they flag the menus as closing and close all of them after that delay.
        entry->actions.insert(QStringLiteral("AXPress"), [this, press = itemPresses.value(item)] {
            if (press)
                press();
            if (menusCloseAfterPress) {
                menusClosing_ = true;
                host::mainQueue().schedule(*menusCloseAfterPress, [this] { closeMenus(); });
            }
            return host::AXError::success;
        });
    }
    return window;
}

// Walks from the back so takeAt does not shift indices still to be visited. Every window without
// the standard subrole, that is every menu, is taken out and marked gone.
void FakeChromeWorld::closeMenus() {
    menusClosing_ = false;
    for (qsizetype index = windows_.size() - 1; index >= 0; --index)
        if (windows_.at(index)->subrole != standardWindow)
            markGone(windows_.takeAt(index));
}

void FakeChromeWorld::opensMenu(const Node& element, const QString& action, const QStringList& items,
                                std::optional<double> delay) {
    element->actions.insert(action, [this, items, delay] {
        if (delay)
            host::mainQueue().schedule(*delay, [this, items] { openMenu(items); });
        else
            openMenu(items);
        return host::AXError::success;
    });
}

// Each observer for the node's pid gets one callback per registration that matches both this exact
// node and the notification. The callback is queued on the main queue rather than called now.
void FakeChromeWorld::post(const Node& node, const QString& notification) {
    for (const auto& weak : observers_) {
        auto observer = weak.lock();
        if (!observer || observer->pid != node->pid)
            continue;
        for (const auto& [registered, name] : observer->registrations) {
            if (registered.lock() != node || name != notification)
                continue;
            auto callback = observer->callback;
            const host::AXElement target = element(node);
            host::mainQueue().async([callback, target, notification] { callback(target, notification); });
        }
    }
}

// Returns an empty list, not nullopt, when Chromium is not running. Only standard windows with a
// number are listed. The last argument to FakeWindowList::window is false just when AXMinimized
// holds true.
std::optional<QVariantList> FakeChromeWorld::windowServerEntries() const {
    QVariantList entries;
    if (!app_)
        return entries;
    for (const Node& window : windows_) {
        const host::AXValue number = window->attributes.value(QStringLiteral("AXWindowNumber"));
        if (window->subrole != standardWindow || !std::holds_alternative<double>(number))
            continue; // not listed by the window server (yet)
        QVariantMap entry = FakeWindowList::window(window->pid, 600, 0,
                                                   window->attributes.value(QStringLiteral("AXMinimized")) !=
                                                       host::AXValue(true));
        entry.insert(host::WindowList::numberKey, qint64(std::get<double>(number)));
        entries.append(entry);
    }
    return entries;
}

// Counts entries in performed, which performAction fills on every call, refused ones included.
int FakeChromeWorld::actionsOn(const Node& node, const QString& action) const {
    int count = 0;
    for (const Performed& entry : performed)
        if (entry.node == node && entry.action == action)
            ++count;
    return count;
}

// Nodes that have since been freed come back as null.
std::vector<std::pair<Node, QString>> FakeChromeWorld::registrations() const {
    std::vector<std::pair<Node, QString>> all;
    for (const auto& weak : observers_)
        if (auto observer = weak.lock())
            for (const auto& [node, name] : observer->registrations)
                all.emplace_back(node.lock(), name);
    return all;
}

// With publishesTree off, AXWindows reads empty and AXFocusedWindow reads no value, while windows_
// keeps its contents.
QList<Node> FakeChromeWorld::windows() const {
    return publishesTree ? windows_ : QList<Node>{};
}

// Counts a prompt for each call that asks for one, whatever the value of trusted.
bool FakeChromeWorld::isProcessTrustedWithPrompt(bool prompt) {
    if (prompt)
        ++prompts;
    return trusted;
}

// Any other pid gets an application node that is already gone, so every call on it answers
// invalidUIElement.
host::AXElement FakeChromeWorld::createApplication(qint32 pid) {
    if (app_ && app_->pid == pid)
        return element(app_);
    Node nobody = makeNode(QStringLiteral("AXApplication"));
    nobody->pid = pid;
    nobody->alive = false;
    return element(nobody);
}

// Every value set is kept in order. messagingTimeout reads the newest one, or 0 before any is set.
host::AXError FakeChromeWorld::setMessagingTimeout(const host::AXElement&, double seconds) {
    messagingTimeouts.push_back(seconds);
    return host::AXError::success;
}

double FakeChromeWorld::messagingTimeout(const host::AXElement&) {
    return messagingTimeouts.empty() ? 0 : messagingTimeouts.back();
}

// known is true for the attributes handled here even when their value is empty. Any other
// attribute is known only if the node's attributes map holds it. AXWindows and AXFocusedWindow are
// answered only on the application node.
host::AXValue FakeChromeWorld::read(const Node& node, const QString& attribute, bool& known) const {
    known = true;
    if (attribute == QStringLiteral("AXRole"))
        return node->role.isEmpty() ? host::AXValue() : host::AXValue(node->role);
    if (attribute == QStringLiteral("AXSubrole"))
        return optionalString(node->subrole);
    if (attribute == QStringLiteral("AXTitle"))
        return optionalString(node->title);
    if (attribute == QStringLiteral("AXDescription"))
        return optionalString(node->description);
    if (attribute == QStringLiteral("AXDOMClassList"))
        return node->classes.isEmpty() ? host::AXValue() : host::AXValue(node->classes);
    if (attribute == QStringLiteral("AXChildren")) {
        QList<host::AXElement> children;
        for (const Node& child : node->children)
            children.append(element(child));
        return children;
    }
    if (node == app_ && attribute == QStringLiteral("AXWindows")) {
        QList<host::AXElement> list;
        for (const Node& window : windows())
            list.append(element(window));
        return list;
    }
    if (node == app_ && attribute == QStringLiteral("AXFocusedWindow"))
        return focused_ && focused_->alive && publishesTree ? host::AXValue(element(focused_))
                                                            : host::AXValue();
    if (attribute == QStringLiteral("AXCloseButton"))
        return node->closeButton ? host::AXValue(element(node->closeButton)) : host::AXValue();
    known = node->attributes.contains(attribute);
    return node->attributes.value(attribute);
}

host::AXError FakeChromeWorld::copyAttributeValue(const host::AXElement& element, const QString& attribute,
                                                  host::AXValue& value) {
    // Checks run in a fixed order: trust first, then whether the element exists (gone ones pass
    // when goneElementsAnswer is set), then refused reads. So childrenReads counts only reads that
    // got that far. An unknown attribute gives attributeUnsupported, and an empty one gives
    // noValue.
    if (!trusted)
        return host::AXError::apiDisabled;
    Node node = nodeOf(element);
    if (!node || (!node->alive && !goneElementsAnswer))
        return host::AXError::invalidUIElement;
    if (node->unreadable || unansweredReads.contains(attribute))
        return host::AXError::cannotComplete;
    if (attribute == QStringLiteral("AXChildren"))
        ++childrenReads[node.get()];
    bool known = false;
    value = read(node, attribute, known);
    if (!known)
        return host::AXError::attributeUnsupported;
    return std::holds_alternative<std::monostate>(value) ? host::AXError::noValue : host::AXError::success;
}

host::AXError FakeChromeWorld::setAttributeValue(const host::AXElement& element, const QString& attribute,
                                                 const host::AXValue& value) {
    if (!trusted)
        return host::AXError::apiDisabled;
    Node node = nodeOf(element);
    if (!node || !node->alive)
        return host::AXError::invalidUIElement;
    // Focus moves to the element given. A value that is not an element is ignored, and the call
    // still succeeds.
    if (node == app_ && attribute == QStringLiteral("AXFocusedWindow")) {
        if (std::holds_alternative<host::AXElement>(value))
            focused_ = nodeOf(std::get<host::AXElement>(value));
        return host::AXError::success;
    }
    // With a delay, AXMain keeps reading its old value until the main queue applies the new one. A
    // node freed in the meantime is skipped.
    if (attribute == QStringLiteral("AXMain") && activationDelay > 0) {
        std::weak_ptr<FakeNode> weak = node;
        host::mainQueue().schedule(activationDelay, [weak, value] {
            if (Node target = weak.lock())
                target->attributes.insert(QStringLiteral("AXMain"), value);
        });
        return host::AXError::success;
    }
    node->attributes.insert(attribute, value);
    return host::AXError::success;
}

host::AXError FakeChromeWorld::performAction(const host::AXElement& element, const QString& action) {
    Node node = nodeOf(element);
    // Recorded before any check, so refused presses and presses on unknown elements still show up
    // in actionsOn.
    performed.push_back({node, action});
    if (!trusted)
        return host::AXError::apiDisabled;
    if (!node || !node->alive)
        return host::AXError::invalidUIElement;
    // A node's own handler decides the result. AXRaise without a handler moves a listed window to
    // the front.
    if (const auto handler = node->actions.constFind(action); handler != node->actions.constEnd())
        return (*handler)();
    if (action == QStringLiteral("AXRaise") && windows_.contains(node)) {
        windows_.removeAll(node);
        windows_.prepend(node);
    }
    return host::AXError::success;
}

void FakeChromeWorld::whenAnswering(const host::AXElement& element, std::function<void(bool)> then) {
    // With answersAfter set, the element never answers: then(false) is called after that delay
    // instead.
    if (!answersAfter)
        return host::Accessibility::whenAnswering(element, std::move(then));
    host::mainQueue().schedule(
        *answersAfter, [then = std::move(then)] { then(false); }, false);
}

host::AXError FakeChromeWorld::pid(const host::AXElement& element, qint32& pid) {
    Node node = nodeOf(element);
    if (!node || !node->alive)
        return host::AXError::invalidUIElement;
    pid = node->pid;
    return host::AXError::success;
}

// The first observerFailures creations fail with cannotComplete. The world keeps only a weak
// reference, so an observer the caller drops stops receiving posts.
host::AXError FakeChromeWorld::createObserver(qint32 pid, host::AXObserverCallback callback,
                                              std::shared_ptr<host::AXObserver>& observer) {
    if (!trusted)
        return host::AXError::apiDisabled;
    if (observerFailures > 0) {
        --observerFailures;
        return host::AXError::cannotComplete;
    }
    auto created = std::make_shared<Observer>(*this, pid, std::move(callback));
    observers_.push_back(created);
    ++observersCreated;
    observer = created;
    return host::AXError::success;
}

// Only key-down of code 53 counts. If no menu is open, or the menus are already closing, the press
// counts as reaching a window. Otherwise, with escapeClosesMenus set, the most recently added menu
// closes, one menu per press.
void FakeChromeWorld::postKeyboardEvent(int virtualKeyCode, bool keyDown) {
    if (virtualKeyCode != 53 || !keyDown)
        return;
    ++escapePresses;
    const bool menuOpen = std::any_of(windows_.cbegin(), windows_.cend(),
                                      [](const Node& window) { return window->subrole != standardWindow; });
    if (!menuOpen || menusClosing_) {
        ++escapesIntoWindows;
        return;
    }
    if (!escapeClosesMenus)
        return;
    for (qsizetype index = windows_.size() - 1; index >= 0; --index) {
        if (windows_.at(index)->subrole != standardWindow) {
            markGone(windows_.takeAt(index));
            return;
        }
    }
}

// world_ is built from workspaceScope_'s workspace, and members are constructed in declaration
// order, so workspaceScope_ must be declared before world_.
ChromeWorldScope::ChromeWorldScope()
    : world_(std::make_shared<FakeChromeWorld>(workspaceScope_.workspace()))
    , accessibilityScope_(host::services().accessibility, world_)
    , windowList_(std::make_shared<FakeWindowList>())
    , windowListScope_(windowList_) {
    FakeChromeWorld* world = world_.get();
    // The raw pointer stays valid while the scope holds world_. Each window list query reads the
    // world's windows as they are at that moment.
    windowList_->setSource([world] { return world->windowServerEntries(); });
}

} // namespace test
