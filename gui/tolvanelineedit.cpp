/*
 * Gives line edits a private style and a menu of their own, and tracks whether the placeholder
 * shows. Text and placeholder changes both lead to refreshPlaceholderProperty, which restyles the
 * widget when the state flips.
 */
#include "gui/tolvanelineedit.h"

#include "gui/fakestyle.h"
#include "gui/qtmiscmethods.h"
#include "gui/styling.h"

#include <QContextMenuEvent>
#include <QMenu>

TolvaneLineEdit::TolvaneLineEdit(QWidget* parent) : QLineEdit(parent), style_(std::make_unique<FakeStyle>())
{
    // setStyle does not take ownership; style_ does the freeing.
    setStyle(style_.get());
}

// The style must outlive every use by this widget: hand the widget back to
// the application style before ours goes.
TolvaneLineEdit::~TolvaneLineEdit()
{
    setStyle(nullptr);
}

void TolvaneLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    if (QMenu* menu = QtMiscMethods::generate_custom_popup_menu(this))
        menu->popup(event->globalPos());
}

PlaceHolderLineEdit::PlaceHolderLineEdit(QWidget* parent) : TolvaneLineEdit(parent)
{
    setProperty("placeholder", QStringLiteral("false"));
    connect(this, &QLineEdit::textChanged, this, &PlaceHolderLineEdit::onTextChanged);
}

// Hides QLineEdit's non-virtual method; a call through a base pointer leaves the property as it is
// until the text next changes.
void PlaceHolderLineEdit::setPlaceholderText(const QString& text)
{
    QLineEdit::setPlaceholderText(text);
    refreshPlaceholderProperty();
}

void PlaceHolderLineEdit::onTextChanged(const QString&)
{
    refreshPlaceholderProperty();
}

void PlaceHolderLineEdit::refreshPlaceholderProperty()
{
    const bool showing = text().isEmpty() && !placeholderText().isEmpty();
    // With a placeholder showing, typing "ab" restyles once, at the "a"; the "b" returns here.
    if (showing == showingPlaceholder)
        return;
    showingPlaceholder = showing;
    set_style_property(this, "placeholder", showing);
}
