#pragma once

#include "MiscClasses/serviceslot.h"

#include <QString>
#include <memory>

class QObject;

// What the settings dialog needs of windows and services that live outside
// it. Each has a default; the start-up installs the program's support report
// (app/startup/settingsreporter.h), tests install recording doubles.
namespace settingservices {

// The support report (one at a time, blocking, any thread).
class support_reporter
{
public:
    virtual ~support_reporter() = default;
    virtual bool is_sending() = 0;
    virtual bool send() = 0;
};

// Message boxes and notifications. warn and notify may be called from any
// thread; confirm runs on the GUI thread and returns true on OK.
class message_presenter
{
public:
    virtual ~message_presenter() = default;
    virtual bool confirm(const QString& text) = 0;
    virtual void warn(const QString& text) = 0;
    virtual void notify(const QString& title, const QString& text) = 0;
};

// The folder-selection tree of a task, opened modal under its owner.
class folder_selection
{
public:
    virtual ~folder_selection() = default;
    virtual void open(int taskId, QObject* owner) = 0;
};

// Reset and repair of the local state, both restart the program; restart
// alone starts the program again once this one has ended.
class maintenance
{
public:
    virtual ~maintenance() = default;
    virtual void reset() = 0;
    virtual void repair() = 0;
    virtual void restart() = 0;
    // Ends the program through the event loop.
    virtual void quit() = 0;
};

std::shared_ptr<support_reporter> reporter();
std::shared_ptr<message_presenter> messages();
std::shared_ptr<folder_selection> folders();
std::shared_ptr<maintenance> upkeep();

// Each installed one, else its default (above).
serviceslot<support_reporter>& support_reporter_slot();
serviceslot<message_presenter>& message_presenter_slot();
serviceslot<folder_selection>& folder_selection_slot();
serviceslot<maintenance>& maintenance_slot();
// Back to the defaults (tests).
void reset();

} // namespace settingservices
