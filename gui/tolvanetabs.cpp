/*
 * Provides base behaviour for tab pages and the clickable items of a horizontal tab menu. An item
 * does not switch itself: a left press or an activation key calls set_active_tab on the menu with
 * the item's index, and the active look changes when set_as_active is called.
 * TolvaneTabMenuContainer and the item paint their own style sheet background.
 */
#include "gui/tolvanetabs.h"

#include "gui/fontmanager.h"
#include "gui/qtmiscmethods.h"
#include "gui/styling.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

namespace {

void name_if_unnamed(QWidget* widget, const char* name)
{
    if (widget->objectName().isEmpty())
        widget->setObjectName(QString::fromLatin1(name));
}

} // namespace

TolvaneTabMenuContainer::TolvaneTabMenuContainer(QWidget* parent) : QWidget(parent)
{
    name_if_unnamed(this, "TolvaneTabMenuContainer");
    resize(280, 325);
    setGraphicsEffect(QtMiscMethods::generate_shadow(0, 0, 0, 0, 0, 0, 0));
}

void TolvaneTabMenuContainer::paintEvent(QPaintEvent*)
{
    paint_style_background(this);
}

TolvaneHTabMenuContainer::TolvaneHTabMenuContainer(QWidget* parent) : QWidget(parent)
{
    name_if_unnamed(this, "TolvaneHTabMenuContainer");
    resize(400, 180);
}

TolvaneHTabMenuItem::TolvaneHTabMenuItem(const QString& title, unsigned index, TolvaneHTabMenu* menu)
    : TolvaneHTabMenuItem(fontmanager::get_instance()->getBig1Font(), title, index, menu)
{
}

TolvaneHTabMenuItem::TolvaneHTabMenuItem(const QFont& font, const QString& title, unsigned index,
                                         TolvaneHTabMenu* menu)
    : QWidget(menu), menu_(menu), index_(index)
{
    init(font, title);
}

// Both constructors end here. label_ has to exist before set_as_active, which uses it without a
// null test.
void TolvaneHTabMenuItem::init(const QFont& font, const QString& title)
{
    name_if_unnamed(this, "TolvaneHTabMenuItem");
    resize(133, 30);
    setFocusPolicy(Qt::TabFocus);

    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("lTolvaneHTabMenuItemText"));
    // The text box starts 44 pixels in and ends at 44 + 71 = 115 of the item's 133; the fitting
    // below works from these values.
    label_->setGeometry(44, 0, 71, 30);
    label_->setFont(font);
    label_->setFocusPolicy(Qt::NoFocus);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label_->setTextFormat(Qt::PlainText);

    QtMiscMethods::adapt_container_for_text_width(title, *label_, 5);
    QtMiscMethods::adapt_container_for_text_height(title, *label_, 0);
    label_->setText(title);
    set_as_active(false);
}

void TolvaneHTabMenuItem::set_as_active(bool active)
{
    label_->setProperty("TolvaneHTabMenuItem", active ? QStringLiteral("active") : QStringLiteral("normal"));
    // Never a shadow: the effect is removed in both states.
    label_->setGraphicsEffect(active ? QtMiscMethods::generate_shadow(0, 0, 0, 0, 0, 0, 0) : nullptr);
    // Lifts the active tab above siblings it overlaps; a tab made inactive is not lowered.
    if (active)
        raise();
    // Property selectors take effect again on polishing, so this must follow the property change.
    repolish(label_);
}

QFont TolvaneHTabMenuItem::get_font() const
{
    return label_->font();
}

void TolvaneHTabMenuItem::paintEvent(QPaintEvent*)
{
    paint_style_background(this);
}

void TolvaneHTabMenuItem::mousePressEvent(QMouseEvent* event)
{
    // The mouse acts on press, the keys on release. The base handler is not called, so the event
    // stays accepted and does not travel on to the menu.
    if (event->button() == Qt::LeftButton && menu_ != nullptr)
        menu_->set_active_tab(index_);
}

void TolvaneHTabMenuItem::keyReleaseEvent(QKeyEvent* event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && menu_ != nullptr)
        menu_->set_active_tab(index_);
}
