#include "CorvaneHost/Linux/Accessibility/AtspiKeptFacts.h"

#include "CorvaneHost/LeakCheck.h"

#include <atspi/atspi.h>

#include <cstring>

// libatspi's own way from a (bus name, path) reference to its element, which its public calls use too.
extern "C" AtspiAccessible* _atspi_ref_accessible(const char* app, const char* path);

namespace host {

// The key of `object`, made at its first lookup and kept on the element until libatspi lets it go: an element
// stands for one path of one program for as long as it lives (libatspi gives it both when it makes it). Main
// thread only, as the rest.
const AtspiElementKey& atspiKeyOf(AtspiAccessible* object) {
    static const GQuark kept = g_quark_from_static_string("corvane-read-ahead-key");
    if (const auto* key = static_cast<const AtspiElementKey*>(g_object_get_qdata(G_OBJECT(object), kept)))
        return *key;
    const AtspiObject* self = ATSPI_OBJECT(object);
    const char* bus = self->app && self->app->bus_name ? self->app->bus_name : "";
    const char* path = self->path ? self->path : "";
    QByteArray bytes;
    bytes.reserve(qsizetype(std::strlen(bus) + 1 + std::strlen(path)));
    bytes.append(bus).append('\n').append(path);
    const size_t hash = qHash(bytes);
    // It lives as long as libatspi keeps the element, which it may keep for good.
    [[maybe_unused]] const LibraryAllocations libraryOwned;
    auto* key = new AtspiElementKey{std::move(bytes), hash};
    g_object_set_qdata_full(G_OBJECT(object), kept, key,
                            [](gpointer made) { delete static_cast<AtspiElementKey*>(made); });
    return *key;
}

AtspiAccessible* atspiElementOf(const QByteArray& key) {
    const qsizetype separator = key.indexOf('\n');
    if (separator <= 0)
        return nullptr;
    return _atspi_ref_accessible(key.left(separator).constData(), key.mid(separator + 1).constData());
}

} // namespace host
