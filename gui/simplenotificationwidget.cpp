/*
 * Lays out one notification card and reports clicks on it. The icon fills the left column of a
 * grid, with title, message and product name stacked in the right one. The constructor does all
 * the layout; afterwards the card only waits for a left click.
 */
#include "gui/simplenotificationwidget.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QVariant>

namespace {

QLabel* text_label(const QString& text, const char* style_class, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Names of files and folders are never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    // A dynamic property that style sheet selectors can match, so the look comes from the sheet
    // and not from here.
    label->setProperty("class", QString::fromLatin1(style_class));
    return label;
}

} // namespace

SimpleNotificationWidget::SimpleNotificationWidget(const QString& title, const QString& msg,
                                                   const QString& icon)
    : CustomWidget(nullptr)
{
    setObjectName(QStringLiteral("SimpleNotificationWidget"));
    resize(364, 144);
    setWindowTitle(QStringLiteral("Form"));
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout_2"));
    grid->setHorizontalSpacing(16);
    grid->setContentsMargins(20, 20, 20, 20);

    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("icon"));
    icon_->setFixedSize(48, 48);
    icon_->setScaledContents(true);
    // Only a null string selects the logo. Any other is taken as an image path, and one that
    // cannot be loaded leaves the label without a picture.
    icon_->setPixmap(icon.isNull() ? QIcon(QStringLiteral(":/icons/logo")).pixmap(48, 48) : QPixmap(icon));
    grid->addWidget(icon_, 0, 0, Qt::AlignLeft);

    title_ = text_label(title, "Heading1", this);
    title_->setObjectName(QStringLiteral("title"));
    grid->addWidget(title_, 0, 1);

    message_ = text_label(msg, "Body", this);
    message_->setObjectName(QStringLiteral("message"));
    // Fills the card's width: 20 + 48 + 16 + 260 + 20 = 364. With word wrap, longer messages grow
    // downwards.
    message_->setFixedWidth(260);
    message_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    message_->setWordWrap(true);
    grid->addWidget(message_, 1, 1, Qt::AlignTop);

    auto* product = text_label(QStringLiteral("Brindlecove Ruved"), "Body", this);
    product->setObjectName(QStringLiteral("label"));
    product->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    grid->addWidget(product, 2, 1);

    // The message row takes the spare height, which keeps the product name at the bottom.
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);
}

void SimpleNotificationWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
}
