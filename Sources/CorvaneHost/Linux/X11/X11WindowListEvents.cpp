/*
 * Watches the X display's root window on a connection of its own and passes its changes on to
 * subscribers on the main thread. Every Subscription holds one Listener strongly and registers its
 * handlers under a fresh id, and the process keeps only a weak pointer to it, so the listener and
 * its connection end with the last subscription. A QSocketNotifier on the connection's socket
 * calls readEvents, which drains every queued event, folds them into one list change and a count
 * of active-window changes, then calls the handlers once for the batch. A new listener replaces
 * the old one when $DISPLAY changes or its connection fails.
 */
#include "CorvaneHost/Linux/X11/X11WindowListEvents.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace host {
namespace {

// Passing 0 for only_if_exists makes the server create the atom if it lacks it; a missing reply
// gives XCB_NONE, which no property notification carries.
xcb_atom_t atomNamed(xcb_connection_t* xcb, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

// One connection that listens to the root window, shared by every subscription of the process.
class Listener : public std::enable_shared_from_this<Listener> {
public:
    static std::shared_ptr<Listener> open() {
        const QByteArray name = qgetenv("DISPLAY");
        // The socket notifier needs the main thread's event loop, so no listener is made without
        // an application or from another thread.
        if (name.isEmpty() || !QCoreApplication::instance() ||
            QThread::currentThread() != QCoreApplication::instance()->thread())
            return nullptr;
        int screenNumber = 0;
        xcb_connection_t* xcb = xcb_connect(name.constData(), &screenNumber);
        // xcb_connect returns a connection object even on failure, and that object still has to be
        // disconnected.
        if (xcb_connection_has_error(xcb)) {
            xcb_disconnect(xcb);
            return nullptr;
        }
        return std::shared_ptr<Listener>(new Listener(xcb, screenNumber, name));
    }
    ~Listener() {
        // The last subscription may go while the notifier reports: it is deleted once that is over.
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater();
        xcb_disconnect(xcb_);
    }

    // Either handler, the other empty.
    struct Handlers {
        X11WindowListEvents::Handler list;
        X11WindowListEvents::ActiveWindowHandler activeWindow;
    };

    int add(Handlers handlers) {
        // Ids start at 1 and only grow, so an id removed during a dispatch is never handed to a
        // later subscription.
        handlers_.emplace(++lastId_, std::move(handlers));
        return lastId_;
    }
    void remove(int id) { handlers_.erase(id); }
    bool showsCurrentDisplay() const {
        return display_ == qgetenv("DISPLAY") && !xcb_connection_has_error(xcb_);
    }

private:
    Listener(xcb_connection_t* xcb, int screenNumber, QByteArray display)
        : xcb_(xcb)
        , display_(std::move(display))
        , clientList_(atomNamed(xcb, "_NET_CLIENT_LIST"))
        , activeWindow_(atomNamed(xcb, "_NET_ACTIVE_WINDOW")) {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(xcb));
        // Steps to the screen the display name chose; the rem check stops at the last screen.
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        // Property changes report rewrites of _NET_CLIENT_LIST and _NET_ACTIVE_WINDOW;
        // substructure notifications report maps, unmaps and destructions of the root's children,
        // the top-level windows.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(xcb, screens.data->root, XCB_CW_EVENT_MASK, &mask);
        // Sends the event mask before the notifier starts waiting, so no change made after this
        // point is missed.
        xcb_flush(xcb);
        notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(xcb), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
    }

    void readEvents() {
        // A handler may drop the last subscription, and with it this listener.
        const std::shared_ptr<Listener> keep = shared_from_this();
        bool changed = false;
        int activeWindowChanges = 0;
        while (xcb_generic_event_t* event = xcb_poll_for_event(xcb_)) {
            // The mask clears the bit that marks events sent by another client, so synthetic
            // events count like real ones.
            switch (event->response_type & 0x7f) {
            case XCB_PROPERTY_NOTIFY: {
                const xcb_atom_t property = reinterpret_cast<xcb_property_notify_event_t*>(event)->atom;
                changed = changed || property == clientList_;
                // Three rewrites of _NET_ACTIVE_WINDOW in one batch give one call of each
                // active-window handler with 3.
                activeWindowChanges += property == activeWindow_ ? 1 : 0;
                break;
            }
            case XCB_MAP_NOTIFY:
            case XCB_UNMAP_NOTIFY:
            case XCB_DESTROY_NOTIFY:
                changed = true;
                break;
            default:
                break; // moves, focus and the rest of the root's properties say nothing of either
            }
            std::free(event);
        }
        if (xcb_connection_has_error(xcb_))
            notifier_->setEnabled(false); // the display went away: nothing more will come
        if (!changed && activeWindowChanges == 0)
            return;
        // A handler may drop its own subscription, or another one.
        const std::map<int, Handlers> handlers = handlers_;
        for (const auto& [id, handler] : handlers) {
            // The copy still holds handlers removed earlier in this pass; the contains check skips
            // them.
            if (changed && handler.list && handlers_.contains(id))
                handler.list();
            if (activeWindowChanges > 0 && handler.activeWindow && handlers_.contains(id))
                handler.activeWindow(activeWindowChanges);
        }
    }

    xcb_connection_t* const xcb_;
    const QByteArray display_;
    const xcb_atom_t clientList_;
    const xcb_atom_t activeWindow_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<int, Handlers> handlers_;
    int lastId_ = 0;
};

// Weak, so it keeps no listener alive by itself.
std::weak_ptr<Listener> sharedListener;

} // namespace

class X11WindowListEvents::Subscription {
public:
    Subscription(std::shared_ptr<Listener> listener, Listener::Handlers handlers)
        : listener_(std::move(listener))
        , id_(listener_->add(std::move(handlers))) {}
    // Releasing the last subscription destroys the listener after its handlers are gone.
    ~Subscription() { listener_->remove(id_); }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

private:
    const std::shared_ptr<Listener> listener_;
    const int id_;
};

namespace {

std::shared_ptr<Listener> currentListener() {
    std::shared_ptr<Listener> listener = sharedListener.lock();
    // Subscriptions to a replaced listener keep it alive until they end. When open fails, the
    // pointer is left empty and the next call tries again.
    if (!listener || !listener->showsCurrentDisplay()) {
        listener = Listener::open();
        sharedListener = listener;
    }
    return listener;
}

} // namespace

std::shared_ptr<X11WindowListEvents::Subscription> X11WindowListEvents::subscribe(Handler handler) {
    std::shared_ptr<Listener> listener = currentListener();
    if (!listener)
        return nullptr;
    return std::make_shared<Subscription>(listener, Listener::Handlers{std::move(handler), {}});
}

std::shared_ptr<X11WindowListEvents::Subscription>
X11WindowListEvents::subscribeToActiveWindow(ActiveWindowHandler handler) {
    std::shared_ptr<Listener> listener = currentListener();
    if (!listener)
        return nullptr;
    return std::make_shared<Subscription>(listener, Listener::Handlers{{}, std::move(handler)});
}

} // namespace host
