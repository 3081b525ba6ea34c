#include "CorvaneHelper/WindowTracking/TabGroupLocator.h"

#include "CorvaneHelper/WindowTracking/AX.h"
#include "CorvaneHelper/WindowTracking/WindowProfileSource.h"
#include "CorvaneHost/Accessibility.h"

#include <QHash>
#include <QRegularExpression>

namespace TabGroupLocator {

namespace {

const QString descriptionKey = QStringLiteral("AXDescription");
const QString headerClass = QStringLiteral("TabGroupHeader");
const QString tabClass = QStringLiteral("Tab");
const QString labelSeparator = QStringLiteral(" group - ");
constexpr int searchDepth = 10;
constexpr int searchLimit = 2000;

QString withoutLeadingSpaces(const QString& text) {
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == QLatin1Char(' '))
        ++start;
    return text.mid(start);
}

bool hasClass(const host::AXElement& element, const QString& name) {
    return AX::domClasses(element).contains(name);
}

// The descendant of `root` that `matches`: where the route that found the same thing last leads (Chrome
// builds its windows alike), else as a search of the whole tree finds it, whose route is kept. Following a
// route reads one element a level; a search reads every element of each level, a round trip to Chrome for
// each level, while the helper's main thread waits.
std::optional<host::AXElement> findRemembered(const QString& sought, const host::AXElement& root,
                                              const AX::Match& matches) {
    static QHash<QString, AX::Route> routes;
    if (const auto route = routes.constFind(sought); route != routes.constEnd())
        if (auto found = AX::followRoute(root, *route, AX::skipRoles(), matches))
            return found;
    AX::Route taken;
    auto found = AX::findDescendant(root, searchDepth, searchLimit, AX::skipRoles(), matches, &taken);
    if (found)
        routes.insert(sought, std::move(taken));
    return found;
}

std::optional<host::AXElement> findByClass(const host::AXElement& root, const QString& name) {
    return findRemembered(name, root, [&name](const host::AXElement& element, const QString&) {
        return hasClass(element, name);
    });
}

// The description without its first word: "Group Work - 3 tabs" gives "Work - 3 tabs".
std::optional<QString> descriptionBody(const QString& description) {
    const QString rest = withoutLeadingSpaces(description);
    const qsizetype space = rest.indexOf(QLatin1Char(' '));
    if (rest.isEmpty() || space < 0)
        return std::nullopt;
    return rest.mid(space + 1);
}

// Chromium on this desktop names a group's header " group <name> - <n> tabs, \u2022  <title>, \u2022  <title>
// - Expanded" (" - Collapsed" once collapsed; " unnamed group - <n> tabs, ..." for a group without a name):
// the name is followed by the count of the group's tabs, each tab's title after a bullet, and the group's
// state. The name may itself hold " - ", bullets, digits or the word "group", and so may the titles: the name
// ends at the first count that the number of bulleted titles after it confirms.
const QString expandedState = QStringLiteral(" - Expanded");
const QString collapsedState = QStringLiteral(" - Collapsed");
const QString namedPrefix = QStringLiteral("group ");
const QString unnamedPrefix = QStringLiteral("unnamed group - ");
const QString titleBullet = QStringLiteral(", \u2022  ");

struct ListingForm {
    // The names the header can be read as, shortest first: a name may itself hold " - <n> tabs, " followed by
    // as many bulleted titles as the group has tabs, so the header alone cannot always tell. Empty for a
    // group without a name.
    QStringList names;
    bool collapsed;
};

std::optional<ListingForm> listingForm(const QString& description) {
    const QString text = withoutLeadingSpaces(description);
    const bool collapsed = text.endsWith(collapsedState);
    if (!collapsed && !text.endsWith(expandedState))
        return std::nullopt;
    if (text.startsWith(unnamedPrefix))
        return ListingForm{{}, collapsed};
    if (!text.startsWith(namedPrefix))
        return std::nullopt;
    const QString listing =
        text.mid(namedPrefix.size()).chopped((collapsed ? collapsedState : expandedState).size());
    static const QRegularExpression count(QStringLiteral(" - (\\d+) tabs?(?=, |$)"));
    QStringList confirmed;
    std::optional<QString> first;
    for (auto matches = count.globalMatch(listing); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        if (!first)
            first = listing.left(match.capturedStart());
        if (listing.mid(match.capturedEnd()).count(titleBullet) == match.captured(1).toLongLong())
            confirmed.append(listing.left(match.capturedStart()));
    }
    if (!confirmed.isEmpty())
        return ListingForm{confirmed, collapsed};
    if (!first)
        return std::nullopt;
    return ListingForm{{*first}, collapsed};
}

// Chrome on other desktops names a header "Group <name> - <n> tabs" (or "Group <name>"): its English word
// opens it.
bool hasWordForm(const QString& description) {
    return withoutLeadingSpaces(description).startsWith(QStringLiteral("Group "));
}

// A tab of a group says so exactly at the end of its description, or before the states Chromium appends
// after it: "<title> - Part of group <name>".
const QString tabMarker = QStringLiteral(" - Part of group ");

bool tabNamesGroup(const QString& tabDescription, const QString& name) {
    const QString marker = tabMarker + name;
    return tabDescription.endsWith(marker) || tabDescription.contains(marker + QStringLiteral(" - "));
}

struct Header {
    qsizetype index;
    QString description;
    std::optional<QString> body;
    std::optional<ListingForm> listed;
};

// A strip's children as shown, or every child but a hidden header.
enum class Items { shown, headersShown };

// The strips' children, with what is read of them (their classes, the headers' texts) read ahead; with
// Items::headersShown, a collapsed group's hidden tabs are among them too. The groups' names and states are
// read from their headers, so that the once-a-second poll of every window need not ask each of some hundred
// tabs whether it is shown; what acts on a group (whether it is collapsed, its first tab) asks.
QList<StripItems> readStripsAhead(const QList<host::AXElement>& tabStrips, Items read) {
    host::accessibility().prefetchWithChildren(
        tabStrips, read == Items::headersShown ? QStringList{headerClass} : QStringList{});
    QList<StripItems> strips;
    QList<host::AXElement> headers;
    for (const host::AXElement& strip : tabStrips) {
        StripItems& one = strips.emplaceBack(StripItems{AX::children(strip), {}});
        for (qsizetype index = 0; index < one.items.size(); ++index)
            if (hasClass(one.items.at(index), headerClass)) {
                one.headers.append(index);
                headers.append(one.items.at(index));
            }
    }
    host::accessibility().prefetchTexts(headers);
    return strips;
}

QList<host::AXElement> stripItems(const host::AXElement& tabStrip, Items read = Items::shown) {
    return readStripsAhead({tabStrip}, read).constFirst().items;
}

// The header at `index`, known to be one.
std::optional<Header> headerFrom(const QList<host::AXElement>& items, qsizetype index) {
    const auto description = AX::string(items.at(index), descriptionKey);
    if (!description)
        return std::nullopt;
    const QString canonical = canonicalName(*description);
    return Header{index, canonical, descriptionBody(canonical), listingForm(canonical)};
}

std::optional<Header> headerAt(const QList<host::AXElement>& items, qsizetype index) {
    return hasClass(items.at(index), headerClass) ? headerFrom(items, index) : std::nullopt;
}

std::optional<QString> tabDescription(const QList<host::AXElement>& items, qsizetype index) {
    if (index >= items.size() || !hasClass(items.at(index), tabClass))
        return std::nullopt;
    const auto description = AX::string(items.at(index), descriptionKey);
    if (!description)
        return std::nullopt;
    return canonicalName(*description);
}

// Which of a Chromium header's readings is the group's name: the tab right after a group's header (a
// collapsed group's first tab where hidden tabs are listed) names its group exactly; where none does, a saved
// group's name known elsewhere decides where one matches; otherwise the first reading.
std::optional<QString> resolvedName(const Header& header, const QList<host::AXElement>& items,
                                    const KnownNames& known) {
    const QStringList& names = header.listed->names;
    if (names.isEmpty())
        return std::nullopt;
    if (names.size() == 1)
        return names.first();
    if (const auto tab = tabDescription(items, header.index + 1))
        for (qsizetype index = names.size() - 1; index >= 0; --index)
            if (tabNamesGroup(*tab, names.at(index)))
                return names.at(index);
    if (known) {
        const QStringList knownNames = known();
        for (const QString& name : names)
            if (std::any_of(knownNames.begin(), knownNames.end(),
                            [&name](const QString& other) { return sameName(other, name); }))
                return name;
    }
    return names.first();
}

// The group's tabs: the tabs right after its header whose description names the group.
QList<host::AXElement> tabsFollowing(qsizetype headerIndex, const QList<host::AXElement>& items,
                                     const QString& groupName) {
    QList<host::AXElement> run;
    for (qsizetype index = headerIndex + 1; index < items.size(); ++index) {
        const auto description = tabDescription(items, index);
        if (!description || !tabNamesGroup(*description, groupName))
            break;
        run.append(items.at(index));
    }
    return run;
}

std::optional<host::AXElement> savedBar(const host::AXElement& window) {
    return findByClass(window, QStringLiteral("SavedTabGroupBar"));
}

// The trimmed descriptions of the saved-group chips, with their elements.
QList<std::pair<host::AXElement, QString>> savedChips(const host::AXElement& window) {
    QList<std::pair<host::AXElement, QString>> chips;
    const auto bar = savedBar(window);
    if (!bar)
        return chips;
    for (const host::AXElement& child : AX::children(*bar)) {
        if (!hasClass(child, QStringLiteral("SavedTabGroupButton")))
            continue;
        if (const auto description = AX::string(child, descriptionKey))
            chips.append({child, withoutLeadingSpaces(canonicalName(*description))});
    }
    return chips;
}

} // namespace

QList<StripItems> readAhead(const QList<host::AXElement>& tabStrips) {
    return readStripsAhead(tabStrips, Items::headersShown);
}

std::optional<host::AXElement> tabStrip(const host::AXElement& window) {
    return findRemembered(QStringLiteral("TabContainerImpl"), window,
                          [](const host::AXElement& element, const QString& role) {
                              return role == QStringLiteral("AXTabGroup") &&
                                     hasClass(element, QStringLiteral("TabContainerImpl"));
                          });
}

std::optional<host::AXElement> appMenuButton(const host::AXElement& root) {
    return findByClass(root, QStringLiteral("BrowserAppMenuButton"));
}

StripGroups readGroups(const host::AXElement& tabStrip, const KnownNames& known) {
    return groupsAmong(readStripsAhead({tabStrip}, Items::headersShown).constFirst(), known);
}

StripGroups groupsAmong(const StripItems& read, const KnownNames& known) {
    StripGroups groups;
    const QList<host::AXElement>& items = read.items;
    for (const qsizetype index : read.headers) {
        const auto header = headerFrom(items, index);
        if (!header)
            continue;
        if (header->listed) {
            if (const auto name = resolvedName(*header, items, known))
                groups.names.append(*name);
        } else if (hasWordForm(header->description)) {
            if (const auto name = parseName(header->description))
                groups.names.append(*name);
        } else {
            groups.unknownHeaders.append(header->description);
        }
    }
    return groups;
}

QStringList groupNames(const host::AXElement& tabStrip) {
    return readGroups(tabStrip).names;
}

std::optional<TabGroupSnapshot> group(const QString& asked, const host::AXElement& tabStrip,
                                      const KnownNames& known) {
    if (asked.isEmpty())
        return std::nullopt;
    const QString name = canonicalName(asked);
    // Read ahead, the strip's children come with whether each is shown now (a collapsed group's tabs are
    // there but hidden), not as the accessibility library last heard of it.
    const auto items = stripItems(tabStrip);
    // A group named "Work - Home" also passes the prefix test for "Work": a header whose name is exactly the
    // one asked for wins, so that acting on "Work" never reaches another group.
    std::optional<Header> exact;
    std::optional<Header> prefixed;
    for (qsizetype index = 0; index < items.size() && !exact; ++index) {
        const auto header = headerAt(items, index);
        if (!header)
            continue;
        if (header->listed) {
            // Chromium's header names the group exactly: a longer name is another group.
            if (resolvedName(*header, items, known) == name)
                exact = header;
            continue;
        }
        // A header of no form known here is never taken for a group, whatever it holds.
        if (!hasWordForm(header->description) || !header->body)
            continue;
        if (*header->body != name && !header->body->startsWith(name + QStringLiteral(" - ")))
            continue;
        if (parseName(header->description) == name)
            exact = header;
        else if (!prefixed)
            prefixed = header;
    }
    const auto chosen = exact ? exact : prefixed;
    if (!chosen)
        return std::nullopt;
    const auto run = tabsFollowing(chosen->index, items, name);
    TabGroupSnapshot snapshot;
    snapshot.name = asked;
    snapshot.isCollapsed = run.isEmpty();
    // A collapsed group's tabs stay in Chromium's strip but are not shown, so they are not among its
    // children. A Chromium group always holds a tab: one that shows none is collapsed, whatever its header
    // said when its text was last read (a header's text is kept from one read to the next, and a collapse may
    // not have been heard of yet).
    snapshot.expandsOnPress = chosen->listed && (chosen->listed->collapsed || run.isEmpty());
    snapshot.header = items.at(chosen->index);
    if (!run.isEmpty())
        snapshot.firstTab = run.first();
    snapshot.tabCount = int(run.size());
    return snapshot;
}

int tabCount(const host::AXElement& element) {
    int count = 0;
    for (const host::AXElement& child : stripItems(element))
        if (hasClass(child, tabClass))
            ++count;
    return count;
}

QStringList savedGroupNames(const host::AXElement& window) {
    QStringList names;
    for (const auto& chip : savedChips(window))
        if (const auto name = groupName(chip.second))
            names.append(*name);
    return names;
}

std::optional<host::AXElement> savedChip(const QString& asked, const host::AXElement& window) {
    for (const auto& [chip, label] : savedChips(window))
        if (labelNamesGroup(label, asked))
            return chip;
    return std::nullopt;
}

std::optional<QString> parseName(const QString& headerDescription) {
    if (const auto listed = listingForm(headerDescription))
        return listed->names.isEmpty() ? std::nullopt : std::optional<QString>(listed->names.first());
    const auto body = descriptionBody(headerDescription);
    if (!body)
        return std::nullopt;
    QString name = *body;
    if (const qsizetype quoted = body->indexOf(QStringLiteral(" - \"")); quoted >= 0)
        name = body->left(quoted);
    else if (const qsizetype last = body->lastIndexOf(QStringLiteral(" - ")); last >= 0)
        name = body->left(last);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<QString> groupName(const QString& label) {
    const QString trimmed = withoutLeadingSpaces(label);
    const qsizetype last = trimmed.lastIndexOf(labelSeparator);
    if (last < 0)
        return std::nullopt;
    const QString name = trimmed.left(last);
    // Chromium calls a group without a name "unnamed" on its saved-group button and by its tab count ("2
    // tabs") in the app menu's list of tab groups.
    static const QRegularExpression unnamed(QStringLiteral("^(unnamed|\\d+ tabs?)$"));
    if (name.isEmpty() || unnamed.match(name).hasMatch())
        return std::nullopt;
    return name;
}

bool labelNamesGroup(const QString& label, const QString& name) {
    if (name.isEmpty())
        return false;
    const QString trimmed = withoutLeadingSpaces(label);
    // A label of Chromium's form names its group before the last separator, whatever the whole label reads
    // like: another group may be named so ("Study group - Closed"). Only a label of no such form is the name.
    if (trimmed.contains(labelSeparator)) {
        const auto parsed = groupName(trimmed);
        return parsed && sameName(*parsed, name);
    }
    return sameName(trimmed, name);
}

} // namespace TabGroupLocator
