/*
 * Provides the host's accessibility service. whenActive polls a window's AXMain attribute on the
 * main queue, every activePollInterval, until it reads true or the deadline passes, then calls
 * back once with the result. accessibility() builds the service on first use, choosing the AT-SPI
 * implementation when its bus answers.
 */
#include "CorvaneHost/Linux/Accessibility/HostAccessibility.h"

#include "CorvaneHost/Linux/Accessibility/AtspiAccessibility.h"
#include "CorvaneHost/MainQueue.h"
#include "CorvaneHost/Services.h"

#include <QDateTime>

namespace host {

void Accessibility::whenAnswering(const AXElement& element, std::function<void(bool)> then) {
    (void)element;
    // Answers true on a later turn of the main queue, whatever the element.
    mainQueue().async([then = std::move(then)] { then(true); });
}

namespace {

void askWhetherActive(const AXElement& window, const QDateTime& deadline, std::function<void(bool)> then) {
    AXValue main;
    const bool active =
        accessibility().copyAttributeValue(window, QStringLiteral("AXMain"), main) == AXError::success &&
        main == AXValue(true);
    // The attribute is read before the deadline is checked, so zero or negative seconds still
    // gives exactly one read.
    if (active || clock().now() >= deadline)
        return then(active);
    mainQueue().schedule(Accessibility::activePollInterval,
                         [window, deadline, then = std::move(then)]() mutable {
                             askWhetherActive(window, deadline, std::move(then));
                         });
}

} // namespace

void Accessibility::whenActive(const AXElement& window, double seconds, std::function<void(bool)> then) {
    const QDateTime deadline = clock().now().addMSecs(qint64(seconds * 1000));
    // Even the first read is queued, so `then` never runs inside the caller.
    mainQueue().async([window, deadline, then = std::move(then)]() mutable {
        askWhetherActive(window, deadline, std::move(then));
    });
}

Accessibility& accessibility() {
    return ensureService(services().accessibility, []() -> std::shared_ptr<Accessibility> {
        if (AtspiAccessibility::busAnswers())
            return std::make_shared<AtspiAccessibility>();
        return std::make_shared<HostAccessibility>();
    });
}

} // namespace host
