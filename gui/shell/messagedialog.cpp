/*
 * Builds a frameless box that stays on top, with all its buttons and the details area created up
 * front and then shown or hidden as asked. OK and Continue accept the dialog, Cancel rejects it.
 * Details pass through setDetails(), which folds them away again, and updateDetails(), which makes
 * the area follow the Details button and refits the box. create() wraps building and showing into
 * one function handed to the GUI thread.
 */
#include "gui/shell/messagedialog.h"

#include "MiscClasses/internationalizationmanager.h"
#include "gui/guithreadtimer.h"
#include "gui/windowhints.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QVariant>

namespace {

QString caption(const char* key)
{
    return internationalizationmanager::get(QString::fromLatin1(key));
}

// The format is set before the text, so markup in a message shows as typed. No parent is given:
// the layout that the label is added to puts it under the dialog, which then owns it. The "class"
// property is there for style sheets to select on.
QLabel* plain_label(const QString& text, const char* name, const char* style_class)
{
    auto* label = new QLabel();
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setProperty("class", QString::fromLatin1(style_class));
    return label;
}

QPushButton* push_button(const char* name, const char* key, const char* style_class)
{
    auto* button = new QPushButton(caption(key));
    button->setObjectName(QString::fromLatin1(name));
    button->setProperty("class", QString::fromLatin1(style_class));
    return button;
}

} // namespace

MessageDialog::MessageDialog(Icon icon, const Buttons& buttons, const QString& text, QWidget* parent)
    : StyleSheetDialog(parent, {}, Qt::WindowFlags())
{
    setObjectName(QStringLiteral("MessageBox"));
    resize(360, 287);
    setMinimumWidth(360);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Dialog);
    setWindowModality(Qt::NonModal);
    setSizeGripEnabled(false);
    windowhints::set_product_title(this);

    // Made without a parent like most widgets here; the grid, installed on the dialog, adopts it
    // when it is added.
    auto* frame = new QFrame();
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::Panel);
    frame->setFrameShadow(QFrame::Raised);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(frame, 0, 0);
    auto* column = new QVBoxLayout(frame);
    column->setSpacing(17);
    column->setContentsMargins(20, 20, 20, 20);

    icon_ = new QLabel();
    icon_->setObjectName(QStringLiteral("icon"));
    icon_->setFixedSize(30, 30);
    icon_->setScaledContents(true);
    title_ = plain_label(QStringLiteral("title"), "title", "Heading2");
    static const char* const images[] = {":/icons/info", ":/icons/warning", ":/icons/error"};
    static const char* const headings[] = {"POPUP_INFO", "POPUP_ALERT", "POPUP_ERROR"};
    // The range check keeps the array index within bounds, and other values fall back to the
    // warning icon. Warning is the same value as Alert, 1, so it picks the warning image and the
    // POPUP_ALERT heading.
    const bool known = icon >= Info && icon <= Error;
    icon_->setPixmap(QIcon(QString::fromLatin1(known ? images[icon] : images[Alert])).pixmap(30, 30));
    if (known)
        title_->setText(caption(headings[icon]));
    auto* heading = new QHBoxLayout();
    heading->addWidget(icon_, 0, Qt::AlignVCenter);
    heading->addWidget(title_, 0, Qt::AlignVCenter);
    heading->addStretch();
    column->addLayout(heading);

    message_ = plain_label(text, "message", "Body");
    message_->setWordWrap(true);
    column->addWidget(message_, 1);

    scrollArea_ = new QScrollArea();
    scrollArea_->setObjectName(QStringLiteral("scrollArea"));
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_->setWidgetResizable(true);
    auto* contents = new QWidget();
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    auto* inside = new QVBoxLayout(contents);
    inside->setSpacing(0);
    inside->setContentsMargins(0, 0, 0, 0);
    detailText_ = new QTextBrowser();
    detailText_->setObjectName(QStringLiteral("detailText"));
    detailText_->setFrameShape(QFrame::NoFrame);
    detailText_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detailText_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    detailText_->setOpenLinks(false);
    detailText_->setProperty("class", QStringLiteral("Body"));
    inside->addWidget(detailText_);
    scrollArea_->setWidget(contents);
    // Against the message's stretch of 1, this gives nearly all spare height to the details while
    // they are shown. Hidden, the area takes no room and the message gets the space.
    column->addWidget(scrollArea_, 999999999);

    auto* row = new QHBoxLayout();
    row->addStretch();
    ok_ = push_button("okBtn", "MSGBOX_OK", "Button primary small");
    ok_->setMaximumHeight(22);
    continue_ = push_button("continueBtn", "MSGBOX_CONTINUE", "Button primary small");
    cancel_ = push_button("cancelBtn", "MSGBOX_CANCEL", "Button secondary small");
    cancel_->setMaximumHeight(22);
    detailBtn_ = push_button("detailBtn", "MSGBOX_DETAILS", "Button secondary small");
    detailBtn_->setCheckable(true);
    for (QPushButton* each : {ok_, continue_, cancel_, detailBtn_})
        row->addWidget(each);
    row->addStretch();
    column->addLayout(row);

    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(continue_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // clicked carries the new checked state, so the first click passes true and shows the area.
    // updateDetails() is connected later and therefore runs second.
    connect(detailBtn_, &QPushButton::clicked, scrollArea_, &QWidget::setVisible);
    ok_->setVisible(buttons.testFlag(Ok));
    cancel_->setVisible(buttons.testFlag(Cancel));
    continue_->setVisible(buttons.testFlag(Continue));
    connect(detailBtn_, &QPushButton::clicked, this, &MessageDialog::updateDetails);
    // Starts the box without details, so a caller that has none needs no further call. It must
    // come after the widgets are built, since it uses the button, the text and the area.
    setDetails(QString());
}

void MessageDialog::setDetails(const QString& details)
{
    // Paths and names from the platform: never read as markup.
    detailText_->setPlainText(details);
    // setChecked() does not emit clicked, so the slots wired to the button stay silent and
    // updateDetails() has to be called by hand below.
    detailBtn_->setChecked(false);
    detailBtn_->setVisible(!details.isEmpty());
    updateDetails();
}

// Opening the details is one-way for the user: the button disappears once it is checked. Only
// setDetails() unchecks it and, for a text that is not empty, shows it again.
void MessageDialog::updateDetails()
{
    if (detailBtn_->isChecked()) {
        scrollArea_->show();
        detailBtn_->hide();
    } else {
        scrollArea_->hide();
    }
    adjustSize();
}

// The button exists even when the box was made without its flag; it is then merely hidden. A value
// that is no single button, such as 3 for OK and Cancel together, gives null.
QPushButton* MessageDialog::button(Button which) const
{
    switch (which) {
    case Ok:
        return ok_;
    case Cancel:
        return cancel_;
    case Continue:
        return continue_;
    }
    return nullptr;
}

void MessageDialog::create(Icon icon, const Buttons& buttons, const QString& text, QWidget* parent)
{
    // Icon, buttons and text are captured by value, so the function does not depend on the
    // caller's variables. The parent is a bare pointer and must still exist when the function
    // runs.
    start_on_gui_thread(0, [icon, buttons, text, parent] {
        auto* box = new MessageDialog(icon, buttons, text, parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        box->raise();
        box->activateWindow();
    });
}
