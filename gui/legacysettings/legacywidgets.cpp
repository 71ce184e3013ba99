/*
 * Fits text into widgets of fixed size and restyles single widgets.
 */
#include "gui/legacysettings/legacywidgets.h"

#include "gui/fakestyle.h"
#include "gui/qtmiscmethods.h"

#include <QStyle>
#include <QWidget>

namespace legacywidgets {

void fit_text(QWidget& widget, const QString& text, int width_margin)
{
    QtMiscMethods::adapt_container_for_text_width(text, widget, width_margin);
    QtMiscMethods::adapt_container_for_text_height(text, widget, 0);
}

void repolish(QWidget* widget)
{
    // Polishing is when property selectors are matched, so a changed property shows only after
    // this.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

void give_fake_style(QWidget* widget)
{
    auto* style = new FakeStyle();
    // setStyle() takes no ownership; the parent link frees the style with the widget.
    style->setParent(widget);
    widget->setStyle(style);
}

} // namespace legacywidgets
