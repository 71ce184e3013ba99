#pragma once

#include <QWidget>

namespace legacyblock {

// A plain named child at absolute coordinates, as the legacy forms build them.
inline QWidget* make(QWidget* parent, const char* name, int x, int y, int w, int h)
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

} // namespace legacyblock
