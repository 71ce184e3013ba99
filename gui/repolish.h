#pragma once

#include <QStyle>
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
