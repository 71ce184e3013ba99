#pragma once

#include <string>

// The least of the first-generation raw events that the path-state
// generation reads: a type, and a path (local) or a target id (remote).
class raweventbase
{
public:
    virtual ~raweventbase() = default;
    // 0 a local creation, 3 a remote file creation, 4 a new remote folder, ...
    virtual int get_raw_event_type() const = 0;
};

class rawlocalevent : public raweventbase
{
public:
    rawlocalevent(std::string path_, int type_, int task_) : path(std::move(path_)), type(type_), task(task_)
    {
    }
    int get_raw_event_type() const override { return type; }

    std::string path;
    int type;
    int task;
};

class rawremoteevent : public raweventbase
{
public:
    int get_raw_event_type() const override { return type; }

    long long event_id = 0;
    int type = 3;
    long long target_id = 0;
    long long parent_id = 0;
    int task = 0;
    std::string author;
};
