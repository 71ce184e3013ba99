#include "gui/settings/settingservices.h"

#include "MiscClasses/internationalizationmanager.h"
#include "gui/notification.h"
#include "storage/configurationmanager.h"
#include "storage/dblog.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <mutex>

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
        return box.exec() == QMessageBox::Ok;
    }
    void warn(const QString& text) override
    {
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
        dblog::write(dblog::error,
                     "[GUI] Selection des dossiers indisponible pour la tache " + std::to_string(taskId));
    }
};

class config_maintenance : public maintenance
{
public:
    void reset() override { userconfigmaintenance::reset(); }
    void repair() override { userconfigmaintenance::repair(); }
};

std::mutex mutex;
std::shared_ptr<support_reporter> reporter_;
std::shared_ptr<message_presenter> messages_;
std::shared_ptr<folder_selection> folders_;
std::shared_ptr<maintenance> upkeep_;

template <typename T, typename Default> std::shared_ptr<T> get_or_default(std::shared_ptr<T>& slot)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!slot)
        slot = std::make_shared<Default>();
    return slot;
}

template <typename T> void put(std::shared_ptr<T>& slot, std::shared_ptr<T> value)
{
    std::lock_guard<std::mutex> lock(mutex);
    slot = std::move(value);
}

} // namespace

std::shared_ptr<support_reporter> reporter()
{
    return get_or_default<support_reporter, unavailable_reporter>(reporter_);
}
std::shared_ptr<message_presenter> messages()
{
    return get_or_default<message_presenter, qt_presenter>(messages_);
}
std::shared_ptr<folder_selection> folders()
{
    return get_or_default<folder_selection, unavailable_folders>(folders_);
}
std::shared_ptr<maintenance> upkeep()
{
    return get_or_default<maintenance, config_maintenance>(upkeep_);
}

void install_reporter(std::shared_ptr<support_reporter> value)
{
    put(reporter_, std::move(value));
}
void install_messages(std::shared_ptr<message_presenter> value)
{
    put(messages_, std::move(value));
}
void install_folders(std::shared_ptr<folder_selection> value)
{
    put(folders_, std::move(value));
}
void install_upkeep(std::shared_ptr<maintenance> value)
{
    put(upkeep_, std::move(value));
}
void reset()
{
    put<support_reporter>(reporter_, nullptr);
    put<message_presenter>(messages_, nullptr);
    put<folder_selection>(folders_, nullptr);
    put<maintenance>(upkeep_, nullptr);
}

} // namespace settingservices
