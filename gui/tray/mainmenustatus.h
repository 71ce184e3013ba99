#pragma once

#include <QString>
#include <functional>
#include <optional>

// What the main menu's status line reads, asked lazily in rule order (the
// last rules cost a database query). The program's getters by default.
struct mainmenu_status_sources
{
    struct engine_counts
    {
        int pending = 0;
        int processing = 0;
        int hidden = 0;
        int phase = 0;
    };

    std::function<bool()> disconnected;
    std::function<bool()> paused;
    std::function<bool()> saving_local_cache;
    std::function<bool()> saving_remote_cache;
    std::function<int()> initialisation_task;
    std::function<int()> event_generation;
    std::function<bool()> generating_events;
    std::function<bool()> in_presync;
    // Whether an estimate exists; the seconds left (infinity: none yet).
    std::function<bool(double&)> presync_eta;
    std::function<bool()> unfinished_sync_changes;
    // Empty while the engine coordinator does not exist yet.
    std::function<std::optional<engine_counts>()> engine;
    std::function<qint64()> now_ms;

    static mainmenu_status_sources program();
};

struct mainmenu_status
{
    QString icon;
    QString text;
    bool up_to_date = false;
};

// The first rule that holds, with 0 to 3 trailing dots while work goes on.
mainmenu_status evaluate_mainmenu_status(const mainmenu_status_sources& sources);

inline const QString STATE_SYNCING_ICON = QStringLiteral(":/icons/state-syncing");
inline const QString STATE_INFO_ICON = QStringLiteral(":/icons/state-info");
inline const QString STATE_UPTODATE_ICON = QStringLiteral(":/icons/state-uptodate");
