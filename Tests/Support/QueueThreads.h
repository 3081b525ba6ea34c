#pragma once

namespace test {

// The threads of this process named as queues labelled `label` name theirs ("<label> <key>"); the count of
// all threads would take in those a library starts in its own time.
int queueThreads(const char* label);

} // namespace test
