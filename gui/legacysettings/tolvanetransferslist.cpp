/*
 * Passes wheel and key events to the page without calling the base handlers, so the list neither
 * scrolls nor moves its selection on its own in response to them.
 */
#include "gui/legacysettings/tolvanetransferslist.h"

#include "gui/legacysettings/transferstab.h"

TolvaneTransfersList::TolvaneTransfersList(TransfersTab* page) : QListWidget(page), page(page)
{
    setObjectName(QStringLiteral("TolvaneTransfersList"));
}

void TolvaneTransfersList::wheelEvent(QWheelEvent* event)
{
    page->propagate_wheel_event(event);
}

void TolvaneTransfersList::keyPressEvent(QKeyEvent* event)
{
    page->propagate_key_press_event(event);
}

void TolvaneTransfersList::keyReleaseEvent(QKeyEvent* event)
{
    page->propagate_key_release_event(event);
}
