#pragma once

#include <QString>

class QWidget;

namespace legacywidgets {

// Shrinks the widget's font until the text fits its width (less the margin)
// and its height.
void fit_text(QWidget& widget, const QString& text, int width_margin = 5);
// Applies again the style-sheet rules that depend on the widget's state.
void repolish(QWidget* widget);
// Gives the widget a style of its own that draws no platform frame.
void give_fake_style(QWidget* widget);

} // namespace legacywidgets
