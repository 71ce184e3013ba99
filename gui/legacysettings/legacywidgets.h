#pragma once

#include <QString>
#include <QWidget>

namespace legacywidgets {

// A child widget with its object name, placed at absolute coordinates.
template <typename W> W* placed(QWidget* parent, const char* name, int x, int y, int w, int h)
{
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

inline QWidget* block(QWidget* parent, const char* name, int x, int y, int w, int h)
{
    return placed<QWidget>(parent, name, x, y, w, h);
}

// The y that lies gap pixels below the widget.
inline int bottom_of(const QWidget* widget, int gap)
{
    return widget->y() + widget->height() + gap;
}

// Shrinks the widget's font until the text fits its width (less the margin)
// and its height.
void fit_text(QWidget& widget, const QString& text, int width_margin = 5);
// Fits the text as above, then shows it.
template <typename W> void set_fitted_text(W* widget, const QString& text)
{
    fit_text(*widget, text);
    widget->setText(text);
}
// Applies again the style-sheet rules that depend on the widget's state.
void repolish(QWidget* widget);
// Gives the widget a style of its own that draws no platform frame.
void give_fake_style(QWidget* widget);

} // namespace legacywidgets
