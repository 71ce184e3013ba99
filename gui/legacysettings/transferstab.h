#pragma once

#include "gui/tolvanetabs.h"

class QKeyEvent;
class QLabel;
class QWheelEvent;
class TolvaneScrollBar;
class TolvaneScrollBarHover;
class TolvaneTransfersList;

// A page of the horizontal tab menu: the transfers in progress, a thin hover
// scroll bar on the right edge and a message for when there is none.
class TransfersTab : public TolvaneHTabMenuContainer
{
    Q_OBJECT
public:
    explicit TransfersTab(QWidget* parent);

    void propagate_wheel_event(QWheelEvent* event);
    void propagate_key_press_event(QKeyEvent* event);
    void propagate_key_release_event(QKeyEvent* event);

    TolvaneTransfersList* list() const { return transfers_list; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TolvaneScrollBar* scroll_bar;
    TolvaneScrollBarHover* hover_bar;
    TolvaneTransfersList* transfers_list;
    QLabel* message_label;
};
