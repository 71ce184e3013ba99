/*
 * Lets the user pick a day, an hour and a minute, and combines them on request. The caller runs
 * the dialog, checks that it was accepted, and only then reads selectedDateTime(), which takes the
 * values straight from the widgets.
 */
#include "gui/links/customdatetimedialog.h"

#include "MiscClasses/internationalizationmanager.h"

#include <QCalendarWidget>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

CustomDateTimeDialog::CustomDateTimeDialog(QWidget* parent) : QDialog(parent)
{
    setWindowIcon(QIcon(":/icons/calendrier"));
    setWindowTitle(internationalizationmanager::get("TVV2_CALENDAR_TITLE"));
    calendar = new QCalendarWidget(this);
    auto* hourLabel = new QLabel(internationalizationmanager::get("TVV2_CALENDAR_HOUR"), this);
    hourSpinBox = new QSpinBox(this);
    // The ranges keep the values valid for QTime, so selectedDateTime() needs no check of its own.
    hourSpinBox->setRange(0, 23);
    auto* minuteLabel = new QLabel(internationalizationmanager::get("TVV2_CALENDAR_MINUTE"), this);
    minuteSpinBox = new QSpinBox(this);
    minuteSpinBox->setRange(0, 59);
    okButton = new QPushButton(internationalizationmanager::get("TVV2_CALENDAR_VALIDATE"), this);
    okButton->setObjectName("okButton");
    okButton->setMinimumSize(150, 40);
    okButton->setMaximumSize(200, 50);
    cancelButton = new QPushButton("X", this);
    cancelButton->setObjectName("cancelButton");
    cancelButton->setMinimumSize(50, 40);
    cancelButton->setMaximumSize(80, 50);
    QFile style(":/style/calendar");
    // The style sheet is optional: if the resource cannot be opened, the dialog keeps its
    // inherited look.
    if (style.open(QIODevice::ReadOnly | QIODevice::Text))
        setStyleSheet(QString::fromUtf8(style.readAll()));
    connect(okButton, &QPushButton::clicked, this, &CustomDateTimeDialog::onAccept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* time = new QHBoxLayout();
    time->addWidget(hourLabel);
    time->addWidget(hourSpinBox);
    time->addWidget(minuteLabel);
    time->addWidget(minuteSpinBox);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    // Stretch factors 2 and 1 share the width in that ratio until the buttons' size limits apply.
    buttons->addWidget(okButton, 2);
    buttons->addWidget(cancelButton, 1);
    auto* main = new QVBoxLayout(this);
    main->addWidget(calendar);
    main->addLayout(time);
    main->addLayout(buttons);
}

void CustomDateTimeDialog::onAccept()
{
    accept();
}

// Seconds and milliseconds are set to zero: 14 and 7 give 14:07:00.000 in the computer's local
// time.
QDateTime CustomDateTimeDialog::selectedDateTime() const
{
    return QDateTime(calendar->selectedDate(), QTime(hourSpinBox->value(), minuteSpinBox->value(), 0, 0),
                     Qt::LocalTime);
}
