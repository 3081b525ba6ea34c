/*
 * Translates AT-SPI's names into the platform accessibility vocabulary used elsewhere (roles,
 * subroles, action names, key codes, popup attributes), and holds a few measured facts about
 * Chromium's view classes. role() is the base that subrole() builds on, and atspiActions() and
 * axAction() are lookups in opposite directions over the same lists. The function-local tables are
 * built once, on first use, and only read after that.
 */
#include "CorvaneHost/Linux/Accessibility/AXRoleMapping.h"

#include <QHash>

namespace host::AXRoleMapping {
namespace {

// AT-SPI role name -> platform role. Roles missing here are AXUnknown; the few that depend on more than the
// role (windows, dialogs, buttons with a menu) are decided in role() below.
const QHash<QString, QString>& roleTable() {
    // Keys must match AT-SPI role names exactly: lower case, words separated by spaces, compared
    // case-sensitively. Several AT-SPI roles share one platform role, so this mapping cannot be
    // reversed.
    static const QHash<QString, QString> table{
        {QStringLiteral("application"), QStringLiteral("AXApplication")},
        {QStringLiteral("frame"), QStringLiteral("AXWindow")},
        {QStringLiteral("window"), QStringLiteral("AXWindow")},
        {QStringLiteral("dialog"), QStringLiteral("AXWindow")},
        {QStringLiteral("alert"), QStringLiteral("AXWindow")},
        {QStringLiteral("file chooser"), QStringLiteral("AXWindow")},
        {QStringLiteral("tool bar"), QStringLiteral("AXToolbar")},
        {QStringLiteral("push button"), QStringLiteral("AXButton")},
        {QStringLiteral("push button menu"), QStringLiteral("AXPopUpButton")},
        {QStringLiteral("toggle button"), QStringLiteral("AXCheckBox")},
        {QStringLiteral("check box"), QStringLiteral("AXCheckBox")},
        {QStringLiteral("radio button"), QStringLiteral("AXRadioButton")},
        {QStringLiteral("combo box"), QStringLiteral("AXComboBox")},
        {QStringLiteral("page tab list"), QStringLiteral("AXTabGroup")},
        {QStringLiteral("page tab"), QStringLiteral("AXRadioButton")},
        {QStringLiteral("document web"), QStringLiteral("AXWebArea")},
        {QStringLiteral("document frame"), QStringLiteral("AXWebArea")},
        {QStringLiteral("menu"), QStringLiteral("AXMenu")},
        {QStringLiteral("popup menu"), QStringLiteral("AXMenu")},
        {QStringLiteral("menu bar"), QStringLiteral("AXMenuBar")},
        {QStringLiteral("menu item"), QStringLiteral("AXMenuItem")},
        {QStringLiteral("check menu item"), QStringLiteral("AXMenuItem")},
        {QStringLiteral("radio menu item"), QStringLiteral("AXMenuItem")},
        {QStringLiteral("tearoff menu item"), QStringLiteral("AXMenuItem")},
        {QStringLiteral("scroll pane"), QStringLiteral("AXScrollArea")},
        {QStringLiteral("viewport"), QStringLiteral("AXScrollArea")},
        {QStringLiteral("scroll bar"), QStringLiteral("AXScrollBar")},
        {QStringLiteral("entry"), QStringLiteral("AXTextField")},
        {QStringLiteral("password text"), QStringLiteral("AXTextField")},
        {QStringLiteral("text"), QStringLiteral("AXTextArea")},
        {QStringLiteral("terminal"), QStringLiteral("AXTextArea")},
        {QStringLiteral("static"), QStringLiteral("AXStaticText")},
        {QStringLiteral("label"), QStringLiteral("AXStaticText")},
        {QStringLiteral("caption"), QStringLiteral("AXStaticText")},
        {QStringLiteral("image"), QStringLiteral("AXImage")},
        {QStringLiteral("icon"), QStringLiteral("AXImage")},
        {QStringLiteral("list"), QStringLiteral("AXList")},
        {QStringLiteral("list box"), QStringLiteral("AXList")},
        {QStringLiteral("description list"), QStringLiteral("AXList")},
        {QStringLiteral("table"), QStringLiteral("AXTable")},
        {QStringLiteral("tree"), QStringLiteral("AXOutline")},
        {QStringLiteral("tree table"), QStringLiteral("AXOutline")},
        {QStringLiteral("table row"), QStringLiteral("AXRow")},
        {QStringLiteral("tree item"), QStringLiteral("AXRow")},
        {QStringLiteral("table cell"), QStringLiteral("AXCell")},
        {QStringLiteral("column header"), QStringLiteral("AXCell")},
        {QStringLiteral("slider"), QStringLiteral("AXSlider")},
        {QStringLiteral("spin button"), QStringLiteral("AXIncrementor")},
        {QStringLiteral("progress bar"), QStringLiteral("AXProgressIndicator")},
        {QStringLiteral("level bar"), QStringLiteral("AXLevelIndicator")},
        {QStringLiteral("split pane"), QStringLiteral("AXSplitGroup")},
        {QStringLiteral("separator"), QStringLiteral("AXSplitter")},
        {QStringLiteral("link"), QStringLiteral("AXLink")},
        {QStringLiteral("heading"), QStringLiteral("AXHeading")},
        {QStringLiteral("tool tip"), QStringLiteral("AXHelpTag")},
        {QStringLiteral("title bar"), QStringLiteral("AXGroup")},
        {QStringLiteral("panel"), QStringLiteral("AXGroup")},
        {QStringLiteral("filler"), QStringLiteral("AXGroup")},
        {QStringLiteral("section"), QStringLiteral("AXGroup")},
        {QStringLiteral("grouping"), QStringLiteral("AXGroup")},
        {QStringLiteral("root pane"), QStringLiteral("AXGroup")},
        {QStringLiteral("layered pane"), QStringLiteral("AXGroup")},
        {QStringLiteral("internal frame"), QStringLiteral("AXGroup")},
        {QStringLiteral("status bar"), QStringLiteral("AXGroup")},
        {QStringLiteral("info bar"), QStringLiteral("AXGroup")},
        {QStringLiteral("notification"), QStringLiteral("AXGroup")},
        {QStringLiteral("landmark"), QStringLiteral("AXGroup")},
        {QStringLiteral("form"), QStringLiteral("AXGroup")},
        {QStringLiteral("article"), QStringLiteral("AXGroup")},
        {QStringLiteral("paragraph"), QStringLiteral("AXGroup")},
        {QStringLiteral("list item"), QStringLiteral("AXGroup")},
    };
    return table;
}

// The three roles that count as dialogs. Both role() and subrole() use this test, so a role added
// here changes both of them.
bool isDialog(const QString& atspiRole) {
    return atspiRole == QLatin1String("dialog") || atspiRole == QLatin1String("alert") ||
           atspiRole == QLatin1String("file chooser");
}

} // namespace

// Order matters: the dialog test runs before the table, which maps all three dialog roles to
// AXWindow. For example, "alert" with topLevel false gives AXSheet, and with topLevel true it
// gives AXWindow.
QString role(const ElementFacts& facts) {
    // A page's dialogs and alerts live inside its window: the platform shows them as sheets.
    if (isDialog(facts.atspiRole) && !facts.topLevel)
        return QStringLiteral("AXSheet");
    // A plain push button becomes AXButton through the table, but one that opensMenu becomes
    // AXPopUpButton, the same as "push button menu".
    if (facts.atspiRole == QLatin1String("push button") && facts.opensMenu)
        return QStringLiteral("AXPopUpButton");
    // Any role not in the table gives AXUnknown, including an empty role string.
    return roleTable().value(facts.atspiRole, QStringLiteral("AXUnknown"));
}

// Returns an empty string where there is no subrole. Callers must therefore tell "none" (empty)
// apart from AXUnknown, which is returned only for windows.
QString subrole(const ElementFacts& facts) {
    // Derived from role() so that a dialog that is not top level, which role() makes AXSheet,
    // never gets AXDialog and falls through to an empty subrole.
    const QString mapped = role(facts);
    if (mapped == QLatin1String("AXWindow")) {
        if (isDialog(facts.atspiRole))
            return QStringLiteral("AXDialog");
        // Only a standard "frame" is a standard window. A "window" role, or a frame without
        // standardWindow, gives AXUnknown.
        if (facts.atspiRole == QLatin1String("frame") && facts.standardWindow)
            return QStringLiteral("AXStandardWindow");
        return QStringLiteral("AXUnknown");
    }
    if (facts.atspiRole == QLatin1String("page tab"))
        return QStringLiteral("AXTabButton");
    if (facts.atspiRole == QLatin1String("password text"))
        return QStringLiteral("AXSecureTextField");
    if (facts.atspiRole == QLatin1String("toggle button"))
        return QStringLiteral("AXToggle");
    return {};
}

// Gives every AT-SPI action name that stands for the platform action, and an empty list for any
// other action. The AXPress list is long because the same action is named differently from one
// toolkit to another.
QStringList atspiActions(const QString& axAction) {
    // Chromium names the default action of most of its menu items "select".
    if (axAction == QLatin1String("AXPress"))
        return {QStringLiteral("press"),     QStringLiteral("click"), QStringLiteral("activate"),
                QStringLiteral("open"),      QStringLiteral("jump"),  QStringLiteral("toggle"),
                QStringLiteral("doDefault"), QStringLiteral("select")};
    if (axAction == QLatin1String("AXShowMenu"))
        return {QStringLiteral("showContextMenu"), QStringLiteral("menu")};
    return {};
}

// Reverse lookup that scans both candidates in order, so a name found in both lists would map to
// AXPress. For example, "select" gives AXPress, "menu" gives AXShowMenu, and an unlisted name
// gives an empty string.
QString axAction(const QString& atspiAction) {
    for (const QString& candidate : {QStringLiteral("AXPress"), QStringLiteral("AXShowMenu")})
        if (atspiActions(candidate).contains(atspiAction))
            return candidate;
    return {};
}

// Returns the X keysym for a platform virtual key code, or 0 for any code not listed here.
// Modifier keys map to their left-hand keysyms.
quint32 keysym(int virtualKeyCode) {
    // The platform's key codes name physical keys of a US layout; X names the symbols they type.
    static const QHash<int, quint32> keys{
        {53, 0xff1b},                                               // Escape
        {36, 0xff0d},                                               // Return
        {76, 0xff8d},                                               // keypad Enter
        {48, 0xff09},                                               // Tab
        {49, 0x0020},                                               // space
        {51, 0xff08},                                               // Delete (backspace)
        {117, 0xffff},                                              // forward delete
        {123, 0xff51}, {124, 0xff53}, {125, 0xff54}, {126, 0xff52}, // arrows: left, right, down, up
        {115, 0xff50}, {119, 0xff57}, {116, 0xff55}, {121, 0xff56}, // home, end, page up, page down
        {56, 0xffe1},  {59, 0xffe3},  {58, 0xffe9},  {55, 0xffeb},  // shift, control, option, command
    };
    // Codes 0 to 17 index this string directly. Lower-case Latin letters have X keysyms equal to
    // their ASCII values, so code 0 gives 'a', which is 0x61.
    static const char letters[] = "asdfhgzxcv\0bqweryt"; // codes 0-17; code 10 has no letter
    // Code 10 is excluded so that the NUL at that index is never returned as a key. It then falls
    // through to the table and gives 0.
    if (virtualKeyCode >= 0 && virtualKeyCode <= 17 && virtualKeyCode != 10)
        return quint32(letters[virtualKeyCode]);
    // Letter codes above 17 (such as 31, 34 and so on) are not listed, so they also give 0.
    // Callers should treat 0 as "no key".
    return keys.value(virtualKeyCode, 0);
}

// Only the exact values "menu" and "true" mean a menu; "listbox", "dialog", "false" and an empty
// string do not. The comparison is case-sensitive.
bool popupOpensMenu(const QString& hasPopupAttribute) {
    return hasPopupAttribute == QLatin1String("menu") || hasPopupAttribute == QLatin1String("true");
}

// Each parent class names one child class to look for beneath it, forming the chain
// TopContainerView, BookmarkBarView, SavedTabGroupBar, SavedTabGroupButton.
std::optional<QString> hiddenChildListedUnder(const QString& parentClass) {
    // Measured with Chromium 156: the top container holds the bookmarks bar, which holds the saved-groups
    // bar.
    static const QHash<QString, QString> way{
        {QStringLiteral("TopContainerView"), QStringLiteral("BookmarkBarView")},
        {QStringLiteral("BookmarkBarView"), QStringLiteral("SavedTabGroupBar")},
        {QStringLiteral("SavedTabGroupBar"), QStringLiteral("SavedTabGroupButton")},
    };
    // SavedTabGroupButton ends the chain, so it, like any class not listed, gives nullopt.
    const auto found = way.constFind(parentClass);
    return found == way.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

// Only an exact, case-sensitive match on the class counts; every other view class gives false.
bool announcesNameChanges(const QString& viewClass) {
    // Measured with Chromium 156: a tab group's header, whose name lists the group's name, its tabs and
    // whether it is collapsed, announces a new name when the group is renamed, collapsed or expanded, and
    // when a tab leaves it.
    return viewClass == QLatin1String("TabGroupHeader");
}

} // namespace host::AXRoleMapping
