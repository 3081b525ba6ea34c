/*
 * Reads the replies that programs send on the accessibility bus into Qt values, AT-SPI role names
 * and libatspi elements. Each reader takes a borrowed reply, walks it with libdbus iterators and
 * returns no value when the reply is null or its first argument is of another type. The readers
 * share no state. pathsFrom and atspiChildrenOf both go through forEachReference. atspiChildrenOf
 * hands back new element references, which the caller owns.
 */
#include "CorvaneHost/Linux/Accessibility/AtspiAnswers.h"

#include <dbus/dbus.h>

#include <cstring>

// libatspi's own way from a (bus name, path) reference to its element, which its public calls use too.
extern "C" AtspiAccessible* _atspi_ref_accessible(const char* app, const char* path);

namespace host {
namespace {

// Hands `take` each element reference (bus name, path) an answer lists (a(so)), in order, until it returns
// false; false where the answer lists none (no answer, or one of another kind) or `take` stopped.
template <typename Take> bool forEachReference(DBusMessage* reply, Take take) {
    DBusMessageIter iterator, array, entry;
    // A null reply is turned away here, so callers can pass a failed request's reply unchecked.
    if (!reply || !dbus_message_iter_init(reply, &iterator) ||
        dbus_message_iter_get_arg_type(&iterator) != DBUS_TYPE_ARRAY)
        return false;
    dbus_message_iter_recurse(&iterator, &array);
    // The walk ends at the first item that is not a struct, so an empty array gives true without
    // calling take.
    for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&array)) {
        dbus_message_iter_recurse(&array, &entry);
        const char* name = nullptr;
        const char* path = nullptr;
        // A field of the wrong type stays null and still reaches take, which decides whether to
        // skip it or stop.
        if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING)
            dbus_message_iter_get_basic(&entry, &name);
        // dbus_message_iter_next returns false when the struct has no second field, so the path
        // stays null.
        if (dbus_message_iter_next(&entry) && dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_OBJECT_PATH)
            dbus_message_iter_get_basic(&entry, &path);
        if (!take(name, path))
            return false;
    }
    return true;
}

} // namespace

QString roleName(AtspiRole role) {
    // atspi_role_get_name hands over an allocated string that g_free releases; null becomes an
    // empty QString.
    gchar* name = atspi_role_get_name(role);
    const QString result = QString::fromUtf8(name ? name : "");
    g_free(name);
    return result;
}

std::optional<QString> roleFrom(DBusMessage* reply) {
    DBusMessageIter iterator;
    if (!reply || !dbus_message_iter_init(reply, &iterator) ||
        dbus_message_iter_get_arg_type(&iterator) != DBUS_TYPE_UINT32)
        return std::nullopt;
    dbus_uint32_t role = 0;
    dbus_message_iter_get_basic(&iterator, &role);
    // The unsigned role from the reply is cast straight to AtspiRole without a range check.
    return roleName(AtspiRole(role));
}

// The paths of the elements an answer lists as references.
std::optional<QSet<QByteArray>> pathsFrom(DBusMessage* reply) {
    QSet<QByteArray> paths;
    // The lambda never stops the walk, so the result is lost only when the reply is not an array;
    // references without a path are just left out.
    const bool read = forEachReference(reply, [&paths](const char*, const char* path) {
        if (path)
            paths.insert(QByteArray(path));
        return true;
    });
    return read ? std::optional<QSet<QByteArray>>(std::move(paths)) : std::nullopt;
}

std::optional<StateFacts> stateFactsFrom(DBusMessage* reply) {
    DBusMessageIter iterator, array;
    if (!reply || !dbus_message_iter_init(reply, &iterator) ||
        dbus_message_iter_get_arg_type(&iterator) != DBUS_TYPE_ARRAY)
        return std::nullopt;
    // Zeroed first, so an array of fewer than two words leaves the states it lacks unset.
    dbus_uint32_t words[2] = {0, 0};
    dbus_message_iter_recurse(&iterator, &array);
    // At most two words are read; any later words are ignored.
    for (int word = 0; word < 2 && dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_UINT32; ++word) {
        dbus_message_iter_get_basic(&array, &words[word]);
        dbus_message_iter_next(&array);
    }
    const auto has = [&words](AtspiStateType state) {
        // state / 32 picks the word and state % 32 the bit: a state numbered 35 is bit 3 of
        // words[1].
        return ((words[state / 32] >> (state % 32)) & 1u) != 0;
    };
    const bool defunct = has(ATSPI_STATE_DEFUNCT);
    // A defunct element is never reported as shown, even when its visible bit is set.
    return StateFacts{has(ATSPI_STATE_VISIBLE) && !defunct, defunct, has(ATSPI_STATE_HAS_POPUP)};
}

// A dictionary of strings (a{ss}), or of variants of which the strings are kept (a{sv}).
std::optional<QHash<QString, QString>> dictionaryFrom(DBusMessage* reply) {
    DBusMessageIter iterator, array, entry, variant;
    if (!reply || !dbus_message_iter_init(reply, &iterator) ||
        dbus_message_iter_get_arg_type(&iterator) != DBUS_TYPE_ARRAY)
        return std::nullopt;
    QHash<QString, QString> result;
    dbus_message_iter_recurse(&iterator, &array);
    while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_DICT_ENTRY) {
        dbus_message_iter_recurse(&array, &entry);
        const char* key = nullptr;
        const char* value = nullptr;
        if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING) {
            dbus_message_iter_get_basic(&entry, &key);
            dbus_message_iter_next(&entry);
            // holder points at the value itself for a{ss}, or at the variant's content for a{sv}.
            DBusMessageIter* holder = &entry;
            if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_VARIANT) {
                dbus_message_iter_recurse(&entry, &variant);
                holder = &variant;
            }
            if (dbus_message_iter_get_arg_type(holder) == DBUS_TYPE_STRING)
                dbus_message_iter_get_basic(holder, &value);
        }
        // Entries whose value is not a string are dropped, and on a duplicate key QHash::insert
        // keeps the later value.
        if (key && value)
            result.insert(QString::fromUtf8(key), QString::fromUtf8(value));
        dbus_message_iter_next(&array);
    }
    return result;
}

// The path of the Parent property in an answer to Properties.GetAll: a variant holding a (bus name, path)
// reference.
std::optional<QByteArray> parentPathFrom(DBusMessage* reply) {
    DBusMessageIter iterator, array, entry, variant, reference;
    if (!reply || !dbus_message_iter_init(reply, &iterator) ||
        dbus_message_iter_get_arg_type(&iterator) != DBUS_TYPE_ARRAY)
        return std::nullopt;
    dbus_message_iter_recurse(&iterator, &array);
    for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&array)) {
        dbus_message_iter_recurse(&array, &entry);
        const char* key = nullptr;
        if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING)
            continue;
        dbus_message_iter_get_basic(&entry, &key);
        // key is set by the string read above, so strcmp never sees null; entries other than
        // Parent are passed over.
        if (std::strcmp(key, "Parent") != 0 || !dbus_message_iter_next(&entry) ||
            dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
            continue;
        dbus_message_iter_recurse(&entry, &variant);
        // A Parent that is not a reference ends the search with no value instead of looking
        // further.
        if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_STRUCT)
            return std::nullopt;
        dbus_message_iter_recurse(&variant, &reference);
        const char* path = nullptr;
        // The first field, the bus name, is skipped; only the second field, the object path, is
        // kept.
        if (dbus_message_iter_next(&reference) &&
            dbus_message_iter_get_arg_type(&reference) == DBUS_TYPE_OBJECT_PATH)
            dbus_message_iter_get_basic(&reference, &path);
        return path ? std::optional<QByteArray>(QByteArray(path)) : std::nullopt;
    }
    return std::nullopt;
}

// An answer to Component.GetExtents: (x, y, width, height).
std::optional<QRect> extentsFrom(DBusMessage* reply) {
    DBusMessageIter iterator, rect;
    if (!reply || !dbus_message_iter_init(reply, &iterator) ||
        dbus_message_iter_get_arg_type(&iterator) != DBUS_TYPE_STRUCT)
        return std::nullopt;
    dbus_message_iter_recurse(&iterator, &rect);
    dbus_int32_t values[4] = {0, 0, 0, 0};
    // All four fields must be int32 or the whole answer is rejected; fields after the fourth are
    // ignored.
    for (dbus_int32_t& value : values) {
        if (dbus_message_iter_get_arg_type(&rect) != DBUS_TYPE_INT32)
            return std::nullopt;
        dbus_message_iter_get_basic(&rect, &value);
        dbus_message_iter_next(&rect);
    }
    // Qt reads the fields as x, y, width and height: (10, 20, 100, 30) spans columns 10 to 109.
    return QRect(values[0], values[1], values[2], values[3]);
}

std::optional<std::vector<AtspiAccessible*>> atspiChildrenOf(DBusMessage* reply, const char* ownBus) {
    std::vector<AtspiAccessible*> result;
    const bool complete = forEachReference(reply, [&](const char* name, const char* path) {
        AtspiAccessible* child = nullptr;
        // The null-object path and a missing name or path leave child null, which ends the walk;
        // an empty name means the bus the reply came on.
        if (name && path && std::strcmp(path, "/org/a11y/atspi/null") != 0)
            child = _atspi_ref_accessible(*name ? name : ownBus, path);
        if (child)
            result.push_back(child);
        return child != nullptr;
    });
    // On any failure, the references already taken are released, so the caller gets either every
    // child or none.
    if (!complete) {
        for (AtspiAccessible* child : result)
            g_object_unref(child);
        return std::nullopt;
    }
    return result;
}

} // namespace host
