#pragma once

#include <functional>
#include <vector>

namespace test {

// The round trips this thread makes to the accessibility bus and its programs while `work` runs: a request
// sent while the one before it still waits for its answer travels with it. libatspi asks a program over a
// connection of its own, which no monitor of the bus sees, so the requests are counted where libdbus sends
// them (BusRequests.cpp stands in for libdbus's sending calls, and calls them).
int roundTripsWhile(const std::function<void()>& work);
// The requests this thread sends to the accessibility bus and its programs while `work` runs, each on its
// own.
int requestsWhile(const std::function<void()>& work);
// The requests named `member` that this program sends to the accessibility bus and its programs while `work`
// runs, counted the same way.
int requestsWhile(const char* member, const std::function<void()>& work);
// The requests named any of `members`, counted the same way.
int requestsWhile(const std::vector<const char*>& members, const std::function<void()>& work);

} // namespace test
