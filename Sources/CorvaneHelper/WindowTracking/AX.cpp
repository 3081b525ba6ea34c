/*
 * Reads typed attribute values from the accessibility interface and searches an element's subtree,
 * with every failed read coming back as no value. `read` and `typed` underlie the public readers.
 * `findDescendant` walks breadth-first one level at a time: it prefetches a level, tests each of
 * its elements, and then prefetches and reads children only of those it expands. `followRoute`
 * replays a route of child indices recorded by a search, reading one element per level. Both
 * searches test roles read through `string`, using "?" for an element that has none.
 */
#include "CorvaneHelper/WindowTracking/AX.h"

#include <utility>

namespace AX {

namespace {

// An error status and an empty (monostate) value both give none, so no caller sees a value that
// was never there.
std::optional<host::AXValue> read(const host::AXElement& element, const QString& attribute) {
    host::AXValue value;
    if (host::accessibility().copyAttributeValue(element, attribute, value) != host::AXError::success)
        return std::nullopt;
    if (std::holds_alternative<std::monostate>(value))
        return std::nullopt;
    return value;
}

// A value held as another alternative also gives none: a title asked for as a number reads as
// absent, not converted.
template <typename T> std::optional<T> typed(const host::AXElement& element, const QString& attribute) {
    const auto value = read(element, attribute);
    if (!value || !std::holds_alternative<T>(*value))
        return std::nullopt;
    return std::get<T>(*value);
}

} // namespace

const QSet<QString>& skipRoles() {
    static const QSet<QString> roles{
        QStringLiteral("AXWebArea"),   QStringLiteral("AXScrollArea"), QStringLiteral("AXTabGroup"),
        QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"),   QStringLiteral("AXStaticText"),
        QStringLiteral("AXImage"),     QStringLiteral("AXList"),       QStringLiteral("AXTable"),
        QStringLiteral("AXOutline"),   QStringLiteral("AXMenuBar"),
    };
    return roles;
}

std::optional<QString> string(const host::AXElement& element, const QString& attribute) {
    return typed<QString>(element, attribute);
}

std::optional<bool> boolean(const host::AXElement& element, const QString& attribute) {
    return typed<bool>(element, attribute);
}

std::optional<double> number(const host::AXElement& element, const QString& attribute) {
    return typed<double>(element, attribute);
}

// A null element counts as absent, so a returned element can be used as it is.
std::optional<host::AXElement> element(const host::AXElement& element, const QString& attribute) {
    auto found = typed<host::AXElement>(element, attribute);
    if (found && found->isNull())
        return std::nullopt;
    return found;
}

// An unreadable list gives an empty one: failure and emptiness look alike to callers.
QList<host::AXElement> windows(const host::AXElement& application) {
    return typed<QList<host::AXElement>>(application, QStringLiteral("AXWindows"))
        .value_or(QList<host::AXElement>{});
}

QList<host::AXElement> children(const host::AXElement& element) {
    return typed<QList<host::AXElement>>(element, QStringLiteral("AXChildren"))
        .value_or(QList<host::AXElement>{});
}

QStringList domClasses(const host::AXElement& element) {
    return typed<QStringList>(element, QStringLiteral("AXDOMClassList")).value_or(QStringList{});
}

std::optional<host::AXElement> findDescendant(const host::AXElement& root, int maxDepth, int maxElements,
                                              const QSet<QString>& skip, const Match& matches, Route* route,
                                              bool readTexts) {
    struct Found {
        host::AXElement element;
        Route route;
    };
    // Each entry keeps the route from the root; the root's route is empty.
    std::vector<Found> level{{root, {}}};
    int tested = 0;
    for (int depth = 0; !level.empty(); ++depth) {
        // Each level is read at once, and every element of it is tested before the children of any are
        // read: where the search ends at this level, whether the next level's elements are shown is never
        // asked (a request each, most of a search's).
        QList<host::AXElement> elements;
        elements.reserve(qsizetype(level.size()));
        for (const Found& found : level)
            elements.append(found.element);
        // The root's texts are left to be asked where the test reads them: it is tested alone, and most
        // tests read texts only of some roles.
        host::accessibility().prefetchOwn(elements, readTexts && depth > 0);
        QList<host::AXElement> expanded;
        std::vector<const Found*> expandedFound;
        for (const Found& found : level) {
            // The count runs across levels: with maxElements 3, the fourth element tested ends the
            // search with none, even if it would match.
            if (++tested > maxElements)
                return std::nullopt;
            const QString role =
                string(found.element, QStringLiteral("AXRole")).value_or(QStringLiteral("?"));
            if (matches(found.element, role)) {
                if (route)
                    *route = found.route;
                return found.element;
            }
            // The root is expanded even when its role is in `skip`; elements at maxDepth are
            // tested but not expanded, so maxDepth 0 tests the root alone.
            if (depth >= maxDepth || (depth >= 1 && !skip.isEmpty() && skip.contains(role)))
                continue;
            expanded.append(found.element);
            // These pointers refer into `level`, which is replaced only after the children below
            // have been gathered.
            expandedFound.push_back(&found);
        }
        if (expanded.isEmpty())
            break;
        host::accessibility().prefetch(expanded);
        std::vector<Found> below;
        for (const Found* found : expandedFound) {
            const QList<host::AXElement> children = AX::children(found->element);
            for (int index = 0; index < children.size(); ++index) {
                // A child's route extends its parent's: the child at index 0 of the root's child 2
                // gets [2, 0], which `followRoute` replays.
                Route childRoute = found->route;
                childRoute.push_back(index);
                below.push_back({children[index], std::move(childRoute)});
            }
        }
        level = std::move(below);
    }
    return std::nullopt;
}

std::optional<host::AXElement> followRoute(const host::AXElement& root, const Route& route,
                                           const QSet<QString>& skip, const Match& matches) {
    host::AXElement element = root;
    for (std::size_t step = 0; step < route.size(); ++step) {
        host::accessibility().prefetch({element});
        // As in the search, the root's role is not checked; any later element in `skip` ends the
        // walk.
        if (step > 0 && skip.contains(string(element, QStringLiteral("AXRole")).value_or(QString())))
            return std::nullopt;
        const QList<host::AXElement> below = children(element);
        // A route taken from a window laid out differently may point past the children there,
        // giving none.
        if (route[step] >= below.size())
            return std::nullopt;
        element = below[route[step]];
    }
    host::accessibility().prefetch({element});
    // The element reached must still pass the test, so a route that lands on some other element
    // fails rather than returning it.
    if (!matches(element, string(element, QStringLiteral("AXRole")).value_or(QStringLiteral("?"))))
        return std::nullopt;
    return element;
}

} // namespace AX
