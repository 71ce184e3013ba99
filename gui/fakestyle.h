#pragma once

#include <QProxyStyle>

// A style that draws nothing: widgets given it show no platform frame,
// panel or focus ring. Metrics and hints come from the application style.
class FakeStyle : public QProxyStyle
{
    Q_OBJECT
public:
    FakeStyle();

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
