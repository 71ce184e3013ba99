#include "gui/shell/messagedialog.h"

#include "MiscClasses/internationalizationmanager.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariant>

namespace {

QString caption(const char* key)
{
    return internationalizationmanager::get(QString::fromLatin1(key));
}

QLabel* plain_label(const QString& text, const char* style_class)
{
    auto* label = new QLabel();
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    label->setProperty("class", QString::fromLatin1(style_class));
    return label;
}

} // namespace

MessageDialog::MessageDialog(Icon icon, const Buttons& buttons, const QString& text, QWidget* parent)
    : StyleSheetDialog(parent, {}, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
{
    static const char* const icons[] = {":/icons/info", ":/icons/warning", ":/icons/error"};
    static const char* const titles[] = {"POPUP_INFO", "POPUP_ALERT", "POPUP_ERROR"};
    const int kind = icon >= Information && icon <= Error ? icon : Information;
    setObjectName(QStringLiteral("MessageDialog"));
    setWindowTitle(caption(titles[kind]));
    setMinimumWidth(380);

    auto* picture = new QLabel();
    picture->setPixmap(QIcon(QString::fromLatin1(icons[kind])).pixmap(40, 40));
    picture->setAlignment(Qt::AlignTop);
    title_ = plain_label(caption(titles[kind]), "Heading2");
    text_ = plain_label(text, "Body");
    details_ = plain_label(QString(), "Body2_light");
    details_->hide();

    auto* column = new QVBoxLayout();
    column->addWidget(title_);
    column->addWidget(text_);
    column->addWidget(details_);
    auto* top = new QHBoxLayout();
    top->addWidget(picture);
    top->addLayout(column, 1);

    auto* row = new QHBoxLayout();
    row->addStretch();
    const auto make = [&](Button which, const char* key, const char* style, bool accepts) {
        auto* button = new QPushButton(caption(key));
        button->setProperty("class", QString::fromLatin1(style));
        button->setVisible(buttons.testFlag(which));
        connect(button, &QPushButton::clicked, this, accepts ? &QDialog::accept : &QDialog::reject);
        row->addWidget(button);
        return button;
    };
    cancel_ = make(Cancel, "MSGBOX_CANCEL", "Button tertiary", false);
    ok_ = make(Ok, "MSGBOX_OK", "Button primary", true);
    continue_ = make(Continue, "MSGBOX_CONTINUE", "Button primary", true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(16);
    layout->addLayout(top);
    layout->addLayout(row);
    adjustSize();
}

void MessageDialog::setDetails(const QString& details)
{
    details_->setText(details);
    details_->setVisible(!details.isEmpty());
    adjustSize();
}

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
