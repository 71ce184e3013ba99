#pragma once

// Start-up test for another running instance. Also installs the hook that
// turns a second launch into "msg_bring_front" on the message bus.
class singleinstancechecker
{
public:
    singleinstancechecker() = default;
    ~singleinstancechecker() { dispose(); }
    singleinstancechecker(const singleinstancechecker&) = delete;
    singleinstancechecker& operator=(const singleinstancechecker&) = delete;

    // True for the first instance, which then holds the instance lock for
    // the life of the process. A restarted program (`after_restart`) first
    // waits, bounded, for the process it replaces to let the lock go.
    bool init(bool after_restart = false);
    void dispose() {}
};
