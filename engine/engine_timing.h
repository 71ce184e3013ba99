#pragma once

#include <QObject>
#include <functional>

// How the coordinator waits: it never sleeps, it asks to be called back.
// Tests install a scheduler of their own and fire the waits by hand.
class engine_scheduler
{
public:
    virtual ~engine_scheduler() = default;
    // Runs the work on the context's thread after the delay (unless the
    // context is gone by then).
    virtual void after(int milliseconds, QObject* context, std::function<void()> work) = 0;
};

class qt_engine_scheduler : public engine_scheduler
{
public:
    void after(int milliseconds, QObject* context, std::function<void()> work) override;
};
