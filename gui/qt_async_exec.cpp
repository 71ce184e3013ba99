#include "gui/qt_async_exec.h"

#include "MiscClasses/containerkeys.h"

#include <QtConcurrent/QtConcurrentRun>

namespace {
const int metatype_id = qRegisterMetaType<genericcontainer<std::string>>("genericcontainer<std::string>");
}

qt_async_exec_object2::qt_async_exec_object2(qt_async_exec_base* job, const QObject* receiver,
                                             const char* slot)
    : job_(job)
{
    (void)metatype_id;
    if (job_->is_void())
        connect(this, SIGNAL(jobDone2()), receiver, slot);
    else
        connect(this, SIGNAL(jobDone(genericcontainer<std::string>)), receiver, slot);
}

// A job still running when the object goes (the application quits) is
// waited for: its work must not outlive its record.
qt_async_exec_object2::~qt_async_exec_object2()
{
    try {
        future_.waitForFinished();
    } catch (...) {
        // A job that threw has no result; its end was reported already.
    }
}

void qt_async_exec_object2::start_thread()
{
    connect(&watcher_, &QFutureWatcher<void>::finished, this, &qt_async_exec_object2::hasFinished);
    qt_async_exec_base* job = job_.get();
    future_ = QtConcurrent::run([job] { job->run(); });
    watcher_.setFuture(future_);
}

void qt_async_exec_object2::hasFinished()
{
    if (!job_)
        return;
    if (job_->is_void()) {
        emit jobDone2();
    } else {
        genericcontainer<std::string> copy = job_->result();
        emit jobDone(copy);
    }
    job_.reset();
    // Still inside the watcher's finished(): the object goes once it returns.
    deleteLater();
}

void qt_async_exec_object<bool>::run()
{
    result_.set(containerkeys::RETURN_VALUE, work_());
}

void qt_async_exec<bool>::run(boost::function<bool()> work, const QObject* receiver, const char* slot)
{
    auto* runner = new qt_async_exec_object2(new qt_async_exec_object<bool>(std::move(work)), receiver, slot);
    runner->start_thread();
}
