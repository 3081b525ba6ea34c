#include "CorvaneHost/Linux/X11/X11Activation.h"

#include "CorvaneHost/Linux/X11/X11WindowListEvents.h"
#include "CorvaneHost/LogSink.h"
#include "CorvaneHost/Services.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <utility>

namespace host {
namespace {

const char* const requestProperty = "_CORVANE_ACTIVATION_REQUEST";

qint64 monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::vector<quint32> numbersOf(const ActivationRequest& request) {
    const auto time = quint64(request.madeAtMs);
    return {request.window, request.activeBefore, quint32(time >> 32),
            quint32(time),  request.nonce,        request.behind};
}

std::optional<ActivationRequest> lastRequest(X11Display& display) {
    const std::vector<quint32> numbers = display.rootNumbers(requestProperty);
    // A note of five numbers is an earlier build's, which noted no request it came behind.
    if (numbers.size() != 5 && numbers.size() != 6)
        return std::nullopt;
    return ActivationRequest{numbers[0], numbers[1], qint64((quint64(numbers[2]) << 32) | numbers[3]),
                             numbers[4], numbers.size() == 6 ? numbers[5] : 0};
}

void logActivation(const QString& message) {
    logSink().write(QStringLiteral("host"), QStringLiteral("windows"), LogLevel::Default, message);
}

// Follows this process's last request until the window manager's active window changes, on the main thread.
// The note goes as soon as it no longer says what is about to come to the front, so that the window is asked
// for anew once another came forward meanwhile (by a click, or by a program that does not note its
// requests), however soon. A fixed wait for the window manager breaks on a loaded machine, where it answers
// after any such wait and the note outlived the request; and waiting on the spot would hold the thread that
// serves every link and client for as long as the window manager takes. So the answer comes from the X
// server's announcements, however late, and the request's patience bounds the watch.
class RequestWatch : public QObject {
public:
    // A later request of this process ends the watch of the one before: its note has replaced that one's.
    static void follow(const ActivationRequest& request) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return; // no event loop to hear the window manager: the note lasts its patience
        if (QThread::currentThread() != application->thread()) {
            QMetaObject::invokeMethod(
                application, [request] { follow(request); }, Qt::QueuedConnection);
            return;
        }
        delete current.data();
        // The application's: it goes with it.
        current = new RequestWatch(request, application);
        if (!current->changes_) {
            delete current.data(); // nothing to hear the window manager with: the note lasts its patience
            return;
        }
        // The window manager may have answered before the announcements were listened to.
        current->heard(0);
    }

private:
    RequestWatch(const ActivationRequest& request, QObject* parent)
        : QObject(parent)
        , request_(request)
        , overtaken_(overtakenBy(request))
        , changes_(X11WindowListEvents::subscribeToActiveWindow([this](int changes) { heard(changes); })) {
        patience_.setSingleShot(true);
        connect(&patience_, &QTimer::timeout, this, &RequestWatch::outOfPatience);
        patience_.start(int(activationPatienceMs));
    }

    // The request that `request` overtook, as the window manager meets it first; none when it overtook none.
    static std::optional<ActivationRequest> overtakenBy(const ActivationRequest& request) {
        if (request.behind == 0)
            return std::nullopt;
        return ActivationRequest{request.behind, request.activeBefore, request.madeAtMs};
    }

    void heard(int changes) {
        const auto display = X11Display::shared();
        const quint32 active = display ? display->activeWindow() : 0;
        if (overtaken_) {
            // Until the window manager carries out the request this one overtook, it has not started on this
            // one, even when this one's window is the active one.
            const RequestProgress first = progressOf(*overtaken_, active, changes);
            if (first == RequestProgress::pending)
                return;
            overtaken_.reset();
            // The change that brought the overtaken window forward is that request's, not this one's.
            if (first == RequestProgress::answered)
                changes = std::max(changes - 1, 0);
        }
        // Past the request it overtook, this one waits for its window to replace that one's.
        ActivationRequest inLine = request_;
        if (request_.behind != 0)
            inLine.activeBefore = request_.behind;
        switch (progressOf(inLine, active, changes)) {
        case RequestProgress::answered:
            return end();
        case RequestProgress::overtaken:
            // The note would only keep the window from being asked for again; whether it still comes forward
            // is watched for the log.
            return removeNote();
        case RequestProgress::pending:
            return;
        }
    }

    void outOfPatience() {
        // The raise's answer stands: the window is the one asked for, and whoever asks again is heard.
        logActivation(QStringLiteral("the window manager did not bring window 0x%1 forward within %2 ms")
                          .arg(request_.window, 0, 16)
                          .arg(activationPatienceMs));
        end();
    }

    void removeNote() {
        if (noted_)
            if (const auto display = X11Display::shared())
                display->removeRootNumbersIf(requestProperty, numbersOf(request_));
        noted_ = false;
    }

    // Hears nothing more, and is deleted once the announcement or timer that ended it is over.
    void end() {
        removeNote();
        patience_.stop();
        changes_.reset();
        current = nullptr;
        deleteLater();
    }

    static inline QPointer<RequestWatch> current;

    const ActivationRequest request_;
    std::optional<ActivationRequest> overtaken_;
    bool noted_ = true;
    QTimer patience_;
    std::shared_ptr<X11WindowListEvents::Subscription> changes_;
};

// Waits, on the main thread, for the window manager to announce `window` as its active window.
class ActiveWindowWait : public QObject {
public:
    static bool start(quint32 window, double seconds, std::function<void(bool)> then) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application || QThread::currentThread() != application->thread() || !X11Display::shared())
            return false;
        // The application's: it goes with it.
        auto* wait = new ActiveWindowWait(window, std::move(then), application);
        if (!wait->changes_) {
            delete wait;
            return false;
        }
        wait->patience_.start(std::max(int(seconds * 1000), 0));
        // A window that is active already is so at the next turn, as a caller told "later" expects.
        QTimer::singleShot(0, wait, [wait] { wait->heard(); });
        return true;
    }

private:
    ActiveWindowWait(quint32 window, std::function<void(bool)> then, QObject* parent)
        : QObject(parent)
        , window_(window)
        , then_(std::move(then))
        , changes_(X11WindowListEvents::subscribeToActiveWindow([this](int) { heard(); })) {
        patience_.setSingleShot(true);
        connect(&patience_, &QTimer::timeout, this, [this] { end(false); });
    }

    void heard() {
        const auto display = X11Display::shared();
        if (display && display->activeWindow() == window_)
            end(true);
    }

    // Hears nothing more, and is deleted once the announcement or timer that ended it is over.
    void end(bool active) {
        if (!then_)
            return;
        changes_.reset();
        patience_.stop();
        deleteLater();
        std::exchange(then_, nullptr)(active);
    }

    const quint32 window_;
    std::function<void(bool)> then_;
    QTimer patience_;
    std::shared_ptr<X11WindowListEvents::Subscription> changes_;
};

bool canComeForward(const X11ClientWindow& window) {
    return !window.desktop && !window.dock;
}

} // namespace

std::optional<X11ClientWindow> activeClientWindow() {
    const auto display = X11Display::shared();
    if (!display)
        return std::nullopt;
    const quint32 active = display->activeWindow();
    if (active == 0)
        return std::nullopt;
    for (const X11ClientWindow& window : display->clientWindows())
        if (window.id == active)
            return window;
    return std::nullopt;
}

bool isPending(const ActivationRequest& request, quint32 activeWindow, qint64 nowMs) {
    const bool stillToCome =
        request.activeBefore == activeWindow || (request.behind != 0 && request.behind == activeWindow);
    return request.window != 0 && request.window != activeWindow && stillToCome &&
           nowMs >= request.madeAtMs && nowMs - request.madeAtMs < activationPatienceMs;
}

quint32 windowComingToFront(quint32 activeWindow, const std::optional<ActivationRequest>& lastRequest,
                            qint64 nowMs) {
    return lastRequest && isPending(*lastRequest, activeWindow, nowMs) ? lastRequest->window : activeWindow;
}

RequestProgress progressOf(const ActivationRequest& request, quint32 activeWindow, int changes) {
    if (activeWindow == request.window || changes > 1)
        return RequestProgress::answered;
    return activeWindow != request.activeBefore ? RequestProgress::overtaken : RequestProgress::pending;
}

ApplicationActivation planApplicationActivation(qint32 processIdentifier,
                                                const std::vector<X11ClientWindow>& frontToBack,
                                                quint32 activeWindow,
                                                const std::optional<ActivationRequest>& lastRequest,
                                                qint64 nowMs) {
    if (processIdentifier <= 0)
        return {};
    const quint32 comingToFront = windowComingToFront(activeWindow, lastRequest, nowMs);
    quint32 top = 0;
    bool ownsActive = false;
    bool ownsComingToFront = false;
    for (const X11ClientWindow& window : frontToBack) {
        if (window.pid != processIdentifier || !canComeForward(window))
            continue;
        if (top == 0)
            top = window.id; // front to back: the first is its top one
        ownsActive = ownsActive || window.id == activeWindow;
        ownsComingToFront = ownsComingToFront || window.id == comingToFront;
    }
    if (top == 0)
        return {};
    // The window about to be in front is the application's: it is the one in front.
    if (ownsComingToFront)
        return {true, 0};
    // Another program's window is about to come forward: asked after it, the application's active window
    // (else its top one) is the last word.
    return {true, ownsActive ? activeWindow : top};
}

bool requestActivation(quint32 window) {
    const auto display = X11Display::shared();
    if (!display || window == 0)
        return false;
    const quint32 active = display->activeWindow();
    const qint64 now = monotonicMs();
    // The active window is asked for all the same while another's request is pending: carried out, that
    // request would leave the other window in front.
    const quint32 comingToFront = windowComingToFront(active, lastRequest(*display), now);
    if (window == comingToFront)
        return true;
    const quint32 behind = comingToFront != active ? comingToFront : 0;
    const ActivationRequest request{window, active, now, QRandomGenerator::global()->generate(), behind};
    display->setRootNumbers(requestProperty, numbersOf(request));
    display->activate(window);
    RequestWatch::follow(request);
    return true;
}

bool whenActiveWindow(quint32 window, double seconds, std::function<void(bool)> then) {
    return window != 0 && ActiveWindowWait::start(window, seconds, std::move(then));
}

bool activateApplication(qint32 processIdentifier) {
    const auto display = X11Display::shared();
    if (!display || processIdentifier <= 0)
        return false;
    const quint32 active = display->activeWindow();
    const ApplicationActivation plan = planApplicationActivation(
        processIdentifier, display->clientWindows(), active, lastRequest(*display), monotonicMs());
    if (plan.windowToActivate != 0)
        requestActivation(plan.windowToActivate);
    return plan.hasWindow;
}

} // namespace host
