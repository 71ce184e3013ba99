/*
 * Keeps the whole text apart from the shown one and derives the latter in refresh(), which runs
 * after a new text, a resize and a font or style change.
 */
#include "gui/elidedlabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <algorithm>

ElidedLabel::ElidedLabel(QWidget* parent, Qt::TextElideMode mode) : QLabel(parent), mode_(mode)
{
    // Plain text, so that shortening can't cut through a tag.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidedLabel::setFullText(const QString& text)
{
    full_ = text;
    refresh();
    // sizeHint() measures the whole text, so the layout must ask again.
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Room for the ellipsis alone: the layout may give it any width above.
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return {metrics.horizontalAdvance(QChar(0x2026)) + margins.left() + margins.right() + 2 * margin(),
            QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return {metrics.horizontalAdvance(full_) + margins.left() + margins.right() + 2 * margin(),
            QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refresh();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        refresh();
}

void ElidedLabel::refresh()
{
    const int room = contentsRect().width() - 2 * margin();
    // Margins wider than the label make room negative; it then counts as 0.
    const QString shown = QFontMetrics(font()).elidedText(full_, mode_, std::max(0, room));
    if (shown != text())
        QLabel::setText(shown);
    setToolTip(shown == full_ ? QString() : full_);
}
