#pragma once

// What a user would see cut in a shown window: a text that needs more room
// than its widget has (a wrapped label taller than its height, a line wider
// than its width, a button's text wider or taller than the button), a
// widget that reaches past the edge of one of its ancestors, and two texts
// drawn over each other. Each fault is one readable line.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <string>

namespace guitest {

inline QString describe(const QWidget* widget)
{
    const QString name = widget->objectName().isEmpty()
                             ? QString::fromLatin1(widget->metaObject()->className())
                             : widget->objectName();
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    return text.isEmpty() ? name : name + QStringLiteral(" \"") + text.left(40) + QLatin1Char('"');
}

// A text widget the user reads, shown.
inline bool is_text(const QWidget* widget)
{
    if (!widget->isVisibleTo(widget->window()))
        return false;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return !label->text().trimmed().isEmpty();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return !button->text().trimmed().isEmpty();
    return qobject_cast<const QLineEdit*>(widget) != nullptr;
}

inline QStringList text_room_faults(const QWidget* widget)
{
    QStringList faults;
    const QString name = describe(widget);
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height())
                faults << QStringLiteral("%1 needs %2 px of height, has %3")
                              .arg(name)
                              .arg(needed)
                              .arg(label->height());
        } else {
            const QSize needed = label->minimumSizeHint();
            if (needed.width() > label->width() || needed.height() > label->height())
                faults << QStringLiteral("%1 needs %2x%3, has %4x%5")
                              .arg(name)
                              .arg(needed.width())
                              .arg(needed.height())
                              .arg(label->width())
                              .arg(label->height());
        }
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        const QFontMetrics metrics(button->font());
        const int text_width = metrics.horizontalAdvance(button->text()) +
                               (button->icon().isNull() ? 0 : button->iconSize().width());
        if (text_width > button->width() || metrics.height() > button->height())
            faults << QStringLiteral("%1 needs %2x%3, has %4x%5")
                          .arg(name)
                          .arg(text_width)
                          .arg(metrics.height())
                          .arg(button->width())
                          .arg(button->height());
    }
    return faults;
}

// Past the edge of the window or of any widget between.
inline QStringList edge_faults(const QWidget* widget)
{
    QStringList faults;
    const QRect own(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    for (const QWidget* above = widget->parentWidget(); above != nullptr; above = above->parentWidget()) {
        const QRect room(above->mapTo(widget->window(), QPoint(0, 0)), above->size());
        if (!room.contains(own)) {
            faults << QStringLiteral("%1 at (%2,%3 %4x%5) reaches past %6 (%7,%8 %9x%10)")
                          .arg(describe(widget))
                          .arg(own.x())
                          .arg(own.y())
                          .arg(own.width())
                          .arg(own.height())
                          .arg(describe(above))
                          .arg(room.x())
                          .arg(room.y())
                          .arg(room.width())
                          .arg(room.height());
            break;
        }
        if (above->isWindow())
            break;
    }
    return faults;
}

// A button (nearly) flush against the window's right or bottom edge looks cut.
inline QStringList window_edge_faults(const QWidget* widget)
{
    if (qobject_cast<const QAbstractButton*>(widget) == nullptr)
        return {};
    const QRect own(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    const QRect window = widget->window()->rect();
    constexpr int least_room = 4;
    if (own.right() > window.right() - least_room || own.bottom() > window.bottom() - least_room)
        return {QStringLiteral("%1 touches the window's edge (%2,%3 %4x%5 in %6x%7)")
                    .arg(describe(widget))
                    .arg(own.x())
                    .arg(own.y())
                    .arg(own.width())
                    .arg(own.height())
                    .arg(window.width())
                    .arg(window.height())};
    return {};
}

// Every fault of the shown window's texts.
inline QStringList layout_faults(const QWidget* window)
{
    QStringList faults;
    QList<const QWidget*> texts;
    for (const QWidget* widget : window->findChildren<const QWidget*>()) {
        if (widget->window() != window || !is_text(widget))
            continue;
        texts << widget;
        faults << text_room_faults(widget) << edge_faults(widget) << window_edge_faults(widget);
    }
    for (int i = 0; i < texts.size(); ++i)
        for (int j = i + 1; j < texts.size(); ++j) {
            if (texts[i]->isAncestorOf(texts[j]) || texts[j]->isAncestorOf(texts[i]))
                continue;
            const QRect a(texts[i]->mapTo(window, QPoint(0, 0)), texts[i]->size());
            const QRect b(texts[j]->mapTo(window, QPoint(0, 0)), texts[j]->size());
            if (a.intersects(b))
                faults << QStringLiteral("%1 overlaps %2").arg(describe(texts[i]), describe(texts[j]));
        }
    return faults;
}

// The faults one a line, empty when the window shows every text whole.
inline std::string layout_report(const QWidget* window)
{
    return layout_faults(window).join(QLatin1Char('\n')).toStdString();
}

} // namespace guitest
