#pragma once

// "resetevents": lists the configured sync tasks, or deletes the stored
// event numbers of one task ("resetevents <task id>") or of every task
// ("resetevents all"). Works on config.db only; nothing reaches the platform.
class eventnumbersdeleter
{
public:
    eventnumbersdeleter() = default;
    void start(int argc, char** argv);
};
