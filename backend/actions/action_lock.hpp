// One action on files at a time, across every Pairwick process of the user: the checks of one
// cleanup and its deletions must not interleave with another's, or two cleanups that keep
// different copies can each remove the copy the other kept.
#pragma once

namespace pairwick::actions {

// Held for a whole batch. A second holder waits (queues) rather than fails; the thread that holds
// it may take it again (the CLI holds it around a command that takes it too).
class ActionLock {
public:
    ActionLock();
    ~ActionLock();
    ActionLock(const ActionLock&) = delete;
    ActionLock& operator=(const ActionLock&) = delete;
};

}  // namespace pairwick::actions
