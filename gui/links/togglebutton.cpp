/*
 * Keeps a child widget, the knob, at the end of the track that matches the checked state:
 * construction, toggles and resizes all go through onToggled, which slides it there.
 */
#include "gui/links/togglebutton.h"

#include <QPropertyAnimation>

ToggleButton::ToggleButton(QWidget* parent) : QPushButton(parent), knob(new QWidget(this))
{
    setCheckable(true);
    setStyleSheet(
        "QPushButton { background-color: #E3E3E3; border-radius: 11px; min-width: 40px; max-width: 40px;"
        " min-height: 22px; max-height: 22px; border: none; }"
        " QPushButton:checked { background-color: #d9534f; }"
        " QPushButton:disabled { background-color: #F5F5F5; }"
        " QPushButton:disabled:checked { background-color: #d9534f; }");
    knob->setStyleSheet(
        "QWidget { background-color: white; border-radius: 7px; width: 14px; height: 14px; }");
    knob->setFixedSize(14, 14);
    connect(this, &QPushButton::toggled, this, &ToggleButton::onToggled);
    onToggled(isChecked());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleButton::onToggled(bool checked)
{
    // Owned by the button as well: a button closed during the slide takes it along.
    auto* slide = new QPropertyAnimation(knob, "pos", this);
    slide->setDuration(200);
    slide->setStartValue(knob->pos());
    // With a 40-pixel track and the 14-pixel knob, on ends at x = 40 - 14 - 4 = 22 and off at x =
    // 4.
    slide->setEndValue(checked ? QPoint(width() - knob->width() - 4, 4) : QPoint(4, 4));
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void ToggleButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The on position depends on width(), so a new size needs a new target; the slide begun in the
    // constructor measured the width before any layout.
    onToggled(isChecked());
}

void ToggleButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    knob->raise();
}
