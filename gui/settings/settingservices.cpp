/*
 * Gives the settings pages their outside services: support report, messages, folder selection and
 * maintenance. Each service has a slot where the program can install an implementation, and an
 * accessor that returns the installed one or else a default defined here. The defaults for reports
 * and folder selection only log that the service is unavailable, while those for messages and
 * maintenance do real work.
 */
#include "gui/settings/settingservices.h"

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/presentationprobe.h"
#include "gui/notification.h"
#include "storage/configurationmanager.h"
#include "storage/dblog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>

namespace settingservices {
namespace {

// The program's support report is installed by the start-up; without it
// nothing is sent.
class unavailable_reporter : public support_reporter
{
public:
    bool is_sending() override { return false; }
    bool send() override
    {
        dblog::write(dblog::error, "[GUI] Rapport de support indisponible");
        return false;
    }
};

// Plain Qt message boxes, always shown from the GUI thread.
class qt_presenter : public message_presenter
{
public:
    bool confirm(const QString& text) override
    {
        QMessageBox box(QMessageBox::Information, internationalizationmanager::get("POPUP_INFO"), text,
                        QMessageBox::Ok | QMessageBox::Cancel);
        box.setTextFormat(Qt::PlainText);
        // exec() blocks until the user answers. Closing the box with Escape counts as Cancel and
        // gives false.
        return box.exec() == QMessageBox::Ok;
    }
    void warn(const QString& text) override
    {
        // Queued to the application object, so warn() returns before the box appears and can be
        // called from another thread. The text is captured by value because the caller's string
        // may be gone by then.
        QMetaObject::invokeMethod(
            qApp,
            [text] {
                QMessageBox box(QMessageBox::Warning, internationalizationmanager::get("POPUP_ALERT"), text,
                                QMessageBox::Ok);
                box.setTextFormat(Qt::PlainText);
                box.exec();
            },
            Qt::QueuedConnection);
    }
    // The hub's own popup; it takes notices from any thread.
    void notify(const QString& title, const QString& text) override
    {
        Notification::add(title, text, QString());
    }
};

// No folder-selection window is built into this program yet.
class unavailable_folders : public folder_selection
{
public:
    void open(int taskId, QObject*) override
    {
        // When the probe returns true the request counts as handled and no error is logged.
        if (presentationprobe::answered(presentationprobe::route::logged))
            return;
        dblog::write(dblog::error,
                     "[GUI] Selection des dossiers indisponible pour la tache " + std::to_string(taskId));
    }
};

class config_maintenance : public maintenance
{
public:
    void reset() override { userconfigmaintenance::reset(); }
    void repair() override { userconfigmaintenance::repair(); }
    void restart() override { userconfigmaintenance::restartApp(); }
    void quit() override { QCoreApplication::quit(); }
};

template <typename Interface, typename Default>
std::shared_ptr<Interface> installed_or_default(const serviceslot<Interface>& slot)
{
    // The returned shared_ptr keeps the implementation alive for the caller, even if the slot is
    // given another one meanwhile.
    if (std::shared_ptr<Interface> installed = slot.get())
        return installed;
    // Each pair of template arguments has its own static, created the first time an empty slot is
    // met and shared by later calls.
    static const std::shared_ptr<Interface> fallback = std::make_shared<Default>();
    return fallback;
}

} // namespace

serviceslot<support_reporter>& support_reporter_slot()
{
    // A static inside the function is built on first use, so the slot is ready even when start-up
    // code in another source file asks for it early.
    static serviceslot<support_reporter> slot;
    return slot;
}
serviceslot<message_presenter>& message_presenter_slot()
{
    static serviceslot<message_presenter> slot;
    return slot;
}
serviceslot<folder_selection>& folder_selection_slot()
{
    static serviceslot<folder_selection> slot;
    return slot;
}
serviceslot<maintenance>& maintenance_slot()
{
    static serviceslot<maintenance> slot;
    return slot;
}

std::shared_ptr<support_reporter> reporter()
{
    return installed_or_default<support_reporter, unavailable_reporter>(support_reporter_slot());
}
std::shared_ptr<message_presenter> messages()
{
    return installed_or_default<message_presenter, qt_presenter>(message_presenter_slot());
}
std::shared_ptr<folder_selection> folders()
{
    return installed_or_default<folder_selection, unavailable_folders>(folder_selection_slot());
}
std::shared_ptr<maintenance> upkeep()
{
    return installed_or_default<maintenance, config_maintenance>(maintenance_slot());
}

void reset()
{
    // Empties the slots, after which the accessors return the defaults again. The configuration
    // itself is not touched; that is the job of the reset() in the maintenance service.
    support_reporter_slot().install(nullptr);
    message_presenter_slot().install(nullptr);
    folder_selection_slot().install(nullptr);
    maintenance_slot().install(nullptr);
}

} // namespace settingservices
