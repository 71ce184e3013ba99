#pragma once

#include "gui/widgetcontroller.h"
#include "storage/userconfig.h"

class SettingWidget;

// The settings dialog: builds the five pages on one configuration record
// and stores that record (or hands it back to the setup) when it closes.
class SettingController : public WidgetController
{
    Q_OBJECT
public:
    enum SettingPage : int
    {
        General = 1,
        User = 2,
        Folders = 4,
        Bandwidth = 8,
        Proxy = 16,
        All = 255
    };

    // Null while a dialog made here still exists.
    static SettingController* create(QWidget* parent, int pages, userconfig* record);

    void init(int pages, userconfig* record);
    const userconfig& record() const { return dialogRecord; }
    // True while a dialog made by create(parent, ...) exists.
    static bool isOpen() { return _instanceCount != 0; }

signals:
    void enableGeneralPage(bool);
    // Kept without emitters: one switch signal per settings page, as for the general page.
    void enableUserPage(bool);
    void enableFolderPage(bool);
    void enableBandwidthPage(bool);
    void enableProxyPage(bool);

public slots:
    void saveChanges();
    void onClose();

private:
    SettingController(SettingWidget* shell, QObject* parent);

    static int _instanceCount;
    SettingWidget* shell;
    userconfig* callerRecord = nullptr;
    userconfig dialogRecord;
};
