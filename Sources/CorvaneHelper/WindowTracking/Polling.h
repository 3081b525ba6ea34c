#pragma once

#include "CorvaneHost/Accessibility.h"

#include <functional>
#include <optional>

// Waiting on the main queue for something another program does (a menu opening, a window becoming active, a
// tab group appearing), by looking again and again within a time limit.
namespace Polling {

// Calls `reached` at once and then every `interval` seconds until it answers true or `budget` seconds have
// passed; then `done` runs once, with whether `reached` answered true. Only the scheduled next look holds the
// poll: a look left unrun as the program ends takes the poll, and whatever `done` holds, with it.
void until(double budget, double interval, std::function<bool()> reached, std::function<void(bool)> done);

// The same for looks that read `program`: each look waits, without holding the thread, until the program has
// answered a request sent for it (or has let its time-out pass, after which its reads fail at once). A
// program that stops while it is polled never holds the main thread.
void untilAnswered(const host::AXElement& program, double budget, double interval,
                   std::function<bool()> reached, std::function<void(bool)> done);

} // namespace Polling
