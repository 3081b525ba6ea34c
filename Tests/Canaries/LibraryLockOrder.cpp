// Takes a lock of ours and a libdbus connection's lock in either order: ours held around a libdbus call, and
// ours taken in a watch function, which libdbus calls under its connection's lock. The thread check must
// report the lock-order inversion, where a suppression of libdbus's own inversions would hide it behind
// libdbus's frames. Runs on a session bus of its own (OnASessionBus.sh).
#include <dbus/dbus.h>

#include <cstdio>
#include <mutex>

namespace {

std::mutex ours;

dbus_bool_t addWatch(DBusWatch*, void*) {
    const std::lock_guard lock(ours);
    return TRUE;
}

void removeWatch(DBusWatch*, void*) {}

} // namespace

int main() {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (bus == nullptr) {
        std::fprintf(stderr, "no session bus: %s\n", error.message);
        dbus_error_free(&error);
        return 2;
    }
    {
        const std::lock_guard lock(ours);
        dbus_connection_get_is_connected(bus);
    }
    dbus_connection_set_watch_functions(bus, addWatch, removeWatch, nullptr, nullptr, nullptr);
    dbus_connection_set_watch_functions(bus, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return 0;
}
