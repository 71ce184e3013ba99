#include "gui/windowhints.h"

#include "MiscClasses/tolvaneconstants.h"

#include <QWidget>

namespace windowhints {

void remove_maximize_button(QWidget* window)
{
    if (window == nullptr)
        return;
    // A window that has no title-bar hints of its own gets the usual ones,
    // less maximize; otherwise only maximize is taken away.
    Qt::WindowFlags flags = window->windowFlags();
    if (!(flags & Qt::CustomizeWindowHint))
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint;
    flags &= ~Qt::WindowMaximizeButtonHint;
    // Setting flags re-creates (and hides) a shown window: only on a change.
    if (flags != window->windowFlags())
        window->setWindowFlags(flags);
}

void set_product_title(QWidget* window)
{
    if (window != nullptr)
        window->setWindowTitle(QString::fromStdString(tolvaneconstants::PRODUCT_NAME));
}

} // namespace windowhints
