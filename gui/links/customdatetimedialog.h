#pragma once

#include <QDateTime>
#include <QDialog>

class QCalendarWidget;
class QPushButton;
class QSpinBox;

// A modal choice of a date on a calendar with an hour and a minute. It opens
// on today at 00:00 and sets no lower bound.
class CustomDateTimeDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CustomDateTimeDialog(QWidget* parent);
    QDateTime selectedDateTime() const;

    QCalendarWidget* calendarWidget() const { return calendar; }
    QSpinBox* hours() const { return hourSpinBox; }
    QSpinBox* minutes() const { return minuteSpinBox; }

private slots:
    void onAccept();

private:
    QCalendarWidget* calendar;
    QSpinBox* hourSpinBox;
    QSpinBox* minuteSpinBox;
    QPushButton* okButton;
    QPushButton* cancelButton;
};
