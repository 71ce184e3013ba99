#pragma once

#include "MiscClasses/genericcontainer.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <boost/function.hpp>
#include <memory>
#include <string>

Q_DECLARE_METATYPE(genericcontainer<std::string>)

// A job run on Qt's global thread pool.
class qt_async_exec_base
{
public:
    virtual ~qt_async_exec_base() = default;
    virtual void run() = 0;
    virtual genericcontainer<std::string> result() = 0;
    virtual bool is_void() = 0;
};

// Runs one job on a pool thread and reports its end on the thread that
// made it: jobDone2() for a job without result, else jobDone(record).
// It deletes itself (deferred) once it has reported.
class qt_async_exec_object2 : public QObject
{
    Q_OBJECT
public:
    qt_async_exec_object2(qt_async_exec_base* job, const QObject* receiver, const char* slot);
    ~qt_async_exec_object2() override;

    void start_thread();

signals:
    void jobDone(genericcontainer<std::string> result);
    void jobDone2();

public slots:
    void hasFinished();

private:
    QFutureWatcher<void> watcher_;
    QFuture<void> future_;
    std::unique_ptr<qt_async_exec_base> job_;
};

// A job whose work returns a truth value, stored under "return_value".
template <typename T> class qt_async_exec_object;

template <> class qt_async_exec_object<bool> : public qt_async_exec_base
{
public:
    explicit qt_async_exec_object(boost::function<bool()> work) : work_(std::move(work)) {}
    void run() override;
    genericcontainer<std::string> result() override { return result_; }
    bool is_void() override { return false; }

private:
    boost::function<bool()> work_;
    genericcontainer<std::string> result_;
};

template <typename T> class qt_async_exec;

template <> class qt_async_exec<bool>
{
public:
    // The receiver's slot gets jobDone(genericcontainer<std::string>).
    static void run(boost::function<bool()> work, const QObject* receiver, const char* slot);
};
