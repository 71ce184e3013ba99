/*
 * Implements a label that swaps its text on hover, a list row that carries an error id, and a
 * label that holds the keyboard focus for a while. The first keeps both texts and a pointer flag,
 * so text set while the other one shows is stored and appears at the next enter or leave.
 */
#include "gui/tolvanelabels.h"

#include <QEvent>

DoubleTextLabel::DoubleTextLabel(QWidget* parent) : QLabel(parent)
{
    setStyleSheet(QStringLiteral("QLabel { color: rgb(115,116,119); }"));
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("DoubleTextLabel"));
    resize(400, 300);
    setTextFormat(Qt::PlainText);
}

void DoubleTextLabel::set_first_text(const QString& text, const QString& tooltip)
{
    first_text_ = text;
    first_tooltip_ = tooltip;
    if (!pointerOver) {
        setText(text);
        setToolTip(tooltip);
    }
}

void DoubleTextLabel::set_secondary_text(const QString& text, const QString& tooltip)
{
    secondary_text_ = text;
    secondary_tooltip_ = tooltip;
    if (pointerOver) {
        setText(text);
        setToolTip(tooltip);
    }
}

void DoubleTextLabel::enterEvent(QEvent* event)
{
    QLabel::enterEvent(event);
    pointerOver = true;
    setText(secondary_text_);
}

void DoubleTextLabel::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    pointerOver = false;
    setText(first_text_);
}

// Passing the list to the base constructor appends the row to it and makes the list its owner.
TolvaneErrorsListItem::TolvaneErrorsListItem(QListWidget* list, unsigned errorId)
    : QListWidgetItem(list, QListWidgetItem::Type), error_id_(errorId)
{
}

FocusResetter::FocusResetter(QWidget* parent) : QLabel(parent)
{
    installEventFilter(this);
}

void FocusResetter::steal_focus()
{
    setFocusPolicy(Qt::StrongFocus);
    setFocus(Qt::OtherFocusReason);
}

// The label filters its own events: it turns NoFocus as focus leaves, and returning false lets
// QLabel still handle the event.
bool FocusResetter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::FocusOut)
        setFocusPolicy(Qt::NoFocus);
    return false;
}
