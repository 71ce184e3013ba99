#pragma once

#include "engine/engine_neighbours.h"

// The neighbours the client itself provides today: the platform client and
// task registry for the relevance question, and the system clock.
class client_platform_access : public platform_access
{
public:
    bool folder_in_task(const remote_ptr& event, int& answer) override;
    void disconnect() override;
    void mark_paused() override;
    void mark_resumed() override;
    void request_profile_picture() override;
};

class system_engine_clock : public engine_clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 now_ms() const override { return QDateTime::currentMSecsSinceEpoch(); }
};
