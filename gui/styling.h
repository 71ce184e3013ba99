#pragma once

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QVariant>
#include <QWidget>

// Sets a dynamic property and re-applies the style sheet so that property
// selectors see the new value.
inline void set_style_property(QWidget* widget, const char* name, bool value)
{
    widget->setProperty(name, value ? QStringLiteral("true") : QStringLiteral("false"));
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

inline void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// Paints the widget's style-sheet background and border (plain QWidget
// subclasses get none otherwise).
inline void paint_style_background(QWidget* widget)
{
    QStyleOption option;
    option.initFrom(widget);
    QPainter painter(widget);
    widget->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, widget);
}
