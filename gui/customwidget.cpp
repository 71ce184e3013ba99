/*
 * Turns the close, show and hide events into signals; the close is never refused.
 */
#include "gui/customwidget.h"

CustomWidget::CustomWidget(QWidget* parent) : QWidget(parent) {}

void CustomWidget::closeEvent(QCloseEvent*)
{
    emit closed();
}

void CustomWidget::showEvent(QShowEvent*)
{
    emit displayed();
}

void CustomWidget::hideEvent(QHideEvent*)
{
    emit hidden();
}
