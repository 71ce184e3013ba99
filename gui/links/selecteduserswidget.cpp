/*
 * Shows the chosen recipients as rows, each followed by a separator, and rebuilds them all on each
 * update. A row knows its recipient by index for removal and by e-mail address for phone input.
 * Typed numbers go straight to the owner window, while removal and return leave as signals. The
 * owner is also the parent widget and is used without a null check when numbers change or the user
 * goes back.
 */
#include "gui/links/selecteduserswidget.h"

#include "MiscClasses/internationalizationmanager.h"
#include "gui/links/sharelinkemailwidget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

SelectedUsersWidget::SelectedUsersWidget(ShareLinkEmailWidget* ownerWindow)
    : QWidget(ownerWindow), owner(ownerWindow)
{
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    moveBackButton = new QPushButton(QIcon(":/icons/move_back_28"), QString(), this);
    moveBackButton->setFlat(true);
    top->addWidget(moveBackButton);
    top->addStretch();
    outer->addLayout(top);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    listLayout = new QVBoxLayout(content);
    // This stretch stays the last item of the layout; updateUserList inserts in front of it to
    // keep the rows at the top.
    listLayout->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll);
    hide();
    connect(moveBackButton, &QPushButton::clicked, this, &SelectedUsersWidget::onReturnButtonClicked);
}

void SelectedUsersWidget::updateUserList(const QVector<UserInfo>& users, bool phones)
{
    // Deferred deletion lets a rebuild start from a row's own remove button without destroying
    // that button while its signal is still running.
    for (QWidget* row : rows)
        row->deleteLater();
    for (QFrame* line : separators)
        line->deleteLater();
    rows.clear();
    separators.clear();
    QWidget* content = listLayout->parentWidget();
    for (const UserInfo& user : users) {
        auto* row = new QWidget(content);
        auto* line = new QHBoxLayout(row);
        auto* picture = new QLabel(row);
        picture->setPixmap(user.picture);
        line->addWidget(picture);
        auto* texts = new QVBoxLayout();
        auto* email = new QLabel(user.email, row);
        email->setToolTip(user.name + "(" + user.email + ")");
        texts->addWidget(email);
        texts->addWidget(new QLabel(user.name, row));
        if (phones) {
            auto* phone = new QLineEdit(user.phone, row);
            phone->setPlaceholderText(internationalizationmanager::get("TVV2_COMPLETER_ENTER_PHONE_NUMBER"));
            phone->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9()+ ]*"), phone));
            // The address travels with the field, so code given just the row widgets can tell
            // whose number it holds.
            phone->setProperty("email", user.email);
            const QString address = user.email;
            connect(phone, &QLineEdit::textEdited, this, [this, address](const QString& value) {
                owner->updateRecipientPhoneNumber(address, value);
                owner->updateEmailSendButtonState();
            });
            texts->addWidget(phone);
        }
        line->addLayout(texts, 1);
        auto* remove = new QPushButton(QIcon(":/icons/remove"), QString(), row);
        remove->setFlat(true);
        // Read before the row is appended, so the number equals the user's position in the list
        // passed in: three users get 0, 1 and 2.
        remove->setProperty("row", rows.size());
        connect(remove, &QPushButton::clicked, this, &SelectedUsersWidget::onRemoveButtonClicked);
        line->addWidget(remove);
        auto* separator = new QFrame(content);
        separator->setFrameShape(QFrame::HLine);
        // With the stretch alone the count is 1, so the first row lands at 0 and its separator at
        // 1.
        listLayout->insertWidget(listLayout->count() - 1, row);
        listLayout->insertWidget(listLayout->count() - 1, separator);
        rows.append(row);
        separators.append(separator);
    }
}

void SelectedUsersWidget::showMoveBackButton()
{
    if (owner != nullptr && owner->isSelectedUsersWidgetVisible())
        moveBackButton->show();
}

void SelectedUsersWidget::hideMoveBackButton()
{
    if (owner == nullptr || !owner->isSelectedUsersWidgetVisible())
        moveBackButton->hide();
}

void SelectedUsersWidget::onRemoveButtonClicked()
{
    // There is no sender when the slot is called directly; nothing is emitted then.
    if (const QObject* button = sender())
        emit userRemoved(button->property("row").toInt());
}

void SelectedUsersWidget::onReturnButtonClicked()
{
    // The numbers are handed over before the signal, so its receivers find them already stored.
    owner->updatePhoneNumbers(rows);
    emit returnToEmailWidget();
}
