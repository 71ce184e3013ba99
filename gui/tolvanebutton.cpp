/*
 * Draws and drives a clickable widget made of an image label, a text label or both. The
 * constructor creates the labels, lays them out and applies the size limits; setText later fits
 * the caption. Mouse and key handlers run the same cycle: a press sets a property through
 * setpressed, which restyles the widget, and the release clears it and then emits clicked(). The
 * look comes from the style sheet, so a pressed look needs a selector on that property.
 */
#include "gui/tolvanebutton.h"

#include "gui/fontmanager.h"
#include "gui/qtmiscmethods.h"
#include "gui/styling.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QStyleOption>

namespace {

const char* const pressed_property = "bouton_pressed";

bool is_activation_key(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

} // namespace

TolvaneButton::TolvaneButton(QWidget* parent, const QString& name, const QString& imagePath,
                             QSize minimumSize, QSize maximumSize, bool pressedFeedback,
                             disposition disposition)
    : QWidget(parent), horizontal_(disposition != ImageAbove), pressed_feedback_(pressedFeedback),
      minimum_size_(minimumSize), maximum_size_(maximumSize), disposition_(disposition)
{
    setFocusPolicy(Qt::TabFocus);
    setObjectName(name);
    // Stored as the same text that set_style_property writes, so a selector on "false" matches
    // before the first press too.
    setProperty(pressed_property, QStringLiteral("false"));

    if (disposition_ != TextOnly && imagePath.isEmpty())
        disposition_ = TextOnly;

    if (disposition_ != TextOnly) {
        image_label_ = new QLabel(this);
        image_label_->setObjectName(name + QStringLiteral("_image"));
        image_label_->setPixmap(QPixmap(imagePath));
    }
    if (disposition_ != ImageOnly) {
        text_label_ = new QLabel(this);
        text_label_->setObjectName(name + QStringLiteral("_text"));
        // Button captions may come from outside (file and user names).
        text_label_->setTextFormat(Qt::PlainText);
        text_label_->setFont(fontmanager::get_instance()->getAlternateFont());
        if (horizontal_) {
            text_label_->setContentsMargins(0, 0, 0, 1);
        } else {
            text_label_->setContentsMargins(0, 0, 0, 0);
            text_label_->setAlignment(Qt::AlignHCenter);
        }
    }

    QLayout* layout = nullptr;
    if (horizontal_)
        layout = box_layout_ = new QHBoxLayout();
    else
        layout = grid_layout_ = new QGridLayout();
    layout->setContentsMargins(0, 0, 0, 0);

    switch (disposition_) {
    case ImageLeft:
        box_layout_->addWidget(image_label_);
        box_layout_->addWidget(text_label_);
        break;
    case ImageRight:
        // Capping the label at the pixmap's width leaves the spare width to the text and keeps the
        // image at the right edge.
        image_label_->setMaximumWidth(image_label_->pixmap(Qt::ReturnByValue).width());
        box_layout_->addWidget(text_label_);
        box_layout_->addWidget(image_label_);
        break;
    case ImageAbove:
        image_label_->setMaximumHeight(image_label_->pixmap(Qt::ReturnByValue).height());
        // The cells overlap: the image starts in row 0 and spans three rows, the caption starts in
        // row 1 and spans two, so the caption sits at the bottom of the area they share.
        grid_layout_->addWidget(image_label_, 0, 0, 3, 0, Qt::AlignCenter);
        grid_layout_->addWidget(text_label_, 1, 0, 2, 0, Qt::AlignBottom);
        break;
    case ImageOnly:
        box_layout_->addWidget(image_label_, 0, Qt::AlignCenter);
        break;
    case TextOnly:
        box_layout_->addWidget(text_label_, 0, Qt::AlignCenter);
        break;
    }
    setLayout(layout);

    if (disposition_ == ImageAbove)
        setContentsMargins(0, 1, 0, 10);
    else if (disposition_ != ImageOnly)
        setContentsMargins(10, 1, 10, 1);

    // A side of zero sets no limit, and so does an unset size (QSize()'s
    // sides are -1): Qt would warn of a negative one, or for a maximum take it as 0.
    if (minimum_size_.width() > 0)
        setMinimumWidth(minimum_size_.width());
    if (minimum_size_.height() > 0)
        setMinimumHeight(minimum_size_.height());
    if (maximum_size_.width() > 0)
        setMaximumWidth(maximum_size_.width());
    if (maximum_size_.height() > 0)
        setMaximumHeight(maximum_size_.height());
}

// Room kept beside the text for the image: its width + 30 (30 without an
// image) on one row, 2 when the image stands above.
int TolvaneButton::widthReserve() const
{
    if (!horizontal_)
        return 2;
    const int image_width = image_label_ != nullptr ? image_label_->pixmap(Qt::ReturnByValue).width() : 0;
    return image_width + 30;
}

void TolvaneButton::setText(const QString& text, bool adapt)
{
    if (text_label_ == nullptr)
        return;
    text_label_->setText(text);
    if (adapt) {
        // With a maximum of 200 x 40 and a 20 pixel image in a row, the width offered is 200 - (20
        // + 30) = 150 and the height below is 40 - 2 = 38.
        if (maximum_size_.width() != 0 && maximum_size_.height() != 0)
            QtMiscMethods::adapt_container_for_text_width(text, maximum_size_.width() - widthReserve(),
                                                          *text_label_, 5);
        if (horizontal_ && maximum_size_.height() != 0)
            QtMiscMethods::adapt_container_for_text_height(text, maximum_size_.height() - 2, *text_label_, 0);
    }
    adjustSize();
}

// QWidget::setEnabled is not virtual, so a call through a QWidget pointer skips this method. Once
// the label has been disabled explicitly, enabling the parent alone does not bring it back; it
// needs the explicit call made here.
void TolvaneButton::setEnabled(bool enabled)
{
    QWidget::setEnabled(enabled);
    if (text_label_ != nullptr)
        text_label_->setEnabled(enabled);
}

// Without pressed feedback the property keeps the constructor's "false", so the handlers can call
// this without a test.
void TolvaneButton::setpressed(bool pressed)
{
    if (pressed_feedback_)
        set_style_property(this, pressed_property, pressed);
}

// Freezes the button at its present size by making both limits equal to it, so call it after the
// text is set.
void TolvaneButton::force_size()
{
    setMinimumSize(size());
    setMaximumSize(size());
}

void TolvaneButton::paintEvent(QPaintEvent*)
{
    paint_style_background(this);
}

void TolvaneButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        setpressed(true);
    QWidget::mousePressEvent(event);
}

void TolvaneButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The look is reset before the signal, while the button certainly still exists.
    setpressed(false);
    // A receiver of clicked() may delete this button.
    const QPointer<TolvaneButton> alive(this);
    emit clicked();
    if (alive)
        QWidget::mouseReleaseEvent(event);
}

void TolvaneButton::keyPressEvent(QKeyEvent* event)
{
    if (is_activation_key(event->key()))
        setpressed(true);
    QWidget::keyPressEvent(event);
}

void TolvaneButton::keyReleaseEvent(QKeyEvent* event)
{
    QWidget::keyReleaseEvent(event);
    if (is_activation_key(event->key())) {
        setpressed(false);
        // Emitted last, after the base handler, because a receiver may delete the button: nothing
        // here touches it afterwards.
        emit clicked();
    }
}
