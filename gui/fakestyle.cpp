/*
 * Overrides three drawing methods with empty bodies; whatever else a widget asks of its style goes
 * on to QProxyStyle.
 */
#include "gui/fakestyle.h"

FakeStyle::FakeStyle() = default;

void FakeStyle::drawControl(ControlElement, const QStyleOption*, QPainter*, const QWidget*) const {}

void FakeStyle::drawComplexControl(ComplexControl, const QStyleOptionComplex*, QPainter*,
                                   const QWidget*) const
{
}

void FakeStyle::drawPrimitive(PrimitiveElement, const QStyleOption*, QPainter*, const QWidget*) const {}
