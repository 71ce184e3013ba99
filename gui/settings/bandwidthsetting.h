/*
 * Declares the page that shows the two caps and the controller that ties it to a userconfig. The
 * page works in whole KB/s; the controller has them converted to and from the record's bytes per
 * second.
 */
#pragma once

#include "gui/customwidget.h"
#include "gui/widgetcontroller.h"
#include "storage/userconfig.h"

class QCheckBox;
class QFrame;
class QLineEdit;

// The Bandwidth tab: upload and download caps in whole KB/s.
class BandwidthSettingWidget : public CustomWidget
{
    Q_OBJECT
public:
    explicit BandwidthSettingWidget(QWidget* parent);
    // The configuration is locked: the caps cannot be changed.
    void setLocked(bool locked);

signals:
    // 0 means no limit. Sent on box clicks and on text changes, including one made by
    // setUploadLimit.
    void uploadLimitChanged(int kilobytes);
    void downloadLimitChanged(int kilobytes);

public slots:
    void setUploadLimit(int kilobytes);
    void setDownloadLimit(int kilobytes);
    void sendUploadLimit();
    void sendDownloadLimit();

private:
    QFrame* frame;
    QFrame* frame_2;
    QCheckBox* uploadCheck;
    QLineEdit* uploadInput;
    QCheckBox* downloadCheck;
    QLineEdit* downloadInput;
};

class BandwidthSettingController : public WidgetController
{
    Q_OBJECT
public:
    BandwidthSettingController(userconfig& record, QWidget* parent);
    BandwidthSettingController(userconfig& record, BandwidthSettingWidget* widget);

signals:
    void uploadLimitSet(int kilobytes);
    void downloadLimitSet(int kilobytes);

public slots:
    void setUploadLimit(int kilobytes);
    void setDownloadLimit(int kilobytes);

private:
    // Not owned; must outlive the controller, whose slots write to it directly.
    userconfig& record;
};
