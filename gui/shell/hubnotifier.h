#pragma once

#include "engine/engine_neighbours.h"

// The engine's notices to the user, queued in the notification hub.
class hub_notifier : public user_notifier
{
public:
    void add(const QString& title, const QString& message, const QString& icon) override;
};
