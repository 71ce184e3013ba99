// The share window's e-mail side: the users search, the selected users row,
// phone numbers for SMS protection, the send rule and the send request.
#include "MiscClasses/internationalizationmanager.h"
#include "gui/links/selecteduserswidget.h"
#include "gui/links/sharelinkemailwidget.h"
#include "gui/links/useritemdelegate.h"

#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QStringListModel>
#include <QTimer>
#include <QVBoxLayout>

#include <set>

namespace {

// Counted from the last keystroke: with keys at 0, 100 and 200 ms, the timer runs out at 500 ms.
constexpr int search_delay_ms = 300;
// Counted in typed characters: "an" brings up the hint, "ann" starts the timer.
constexpr int minimum_search_length = 3;

} // namespace

void ShareLinkEmailWidget::setSearchLine(const QString& message, bool shown)
{
    labelSearchResult->setText(message);
    labelSearchResult->setVisible(shown);
    containerLabelSearchResult->setVisible(shown);
    searchResultSpacer->changeSize(5, shown ? 5 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
}

// Sorts the typed text into three cases: empty clears everything, too short shows the hint, long
// enough starts the waiting time. In the first two the timer is stopped, or a search for the
// earlier, longer text would still go out.
void ShareLinkEmailWidget::onEmailReceiversTextChanged(const QString& typed)
{
    if (typed.isEmpty()) {
        searchTimer->stop();
        setSearchLine(QString(), false);
        completerModel->setStringList({});
        // With the model just emptied, complete() has nothing to offer, so suggestions for the
        // former text do not stay open.
        completer->complete();
        return;
    }
    if (typed.length() >= minimum_search_length) {
        setSearchLine(QString(), false);
        // Restarted at each keystroke: one search once typing pauses.
        searchTimer->start(search_delay_ms);
    } else {
        searchTimer->stop();
        setSearchLine(internationalizationmanager::get("TVV2_COMPLETER_INSUFFICIENT_CHARACTERS"), true);
        completerModel->setStringList({});
        completer->complete();
    }
    // The spacer may have changed its size, which a layout takes into account only once it is
    // invalidated.
    verticalLayout_Receivers->invalidate();
}

// Old rows go first, so suggestions from two searches never mix. An empty answer shows the message
// for no result, any other answer hides the line.
void ShareLinkEmailWidget::updateCompleter(const UsersSearchResult& users)
{
    completerModel->removeRows(0, completerModel->rowCount());
    if (users.isEmpty()) {
        setSearchLine(internationalizationmanager::get("TVV2_COMPLETER_NO_RESULT_FOUND"), true);
    } else {
        setSearchLine(QString(), false);
        for (const QMap<QString, QVariant>& user : users) {
            const QString email = user.value("email").toString();
            const QString name = user.value("firstname").toString() + " " + user.value("lastname").toString();
            // Without an address a user could not be a recipient, and one already selected must
            // not be offered again, as onCompleterActivated does not check for repeats.
            if (email.isEmpty() || selectedEmails.contains(email))
                continue;
            const int row = completerModel->rowCount();
            // The row has to exist before setData, since index(row) is invalid until then.
            completerModel->insertRows(row, 1);
            completerModel->setData(completerModel->index(row), QString("%1;;%2").arg(email, name),
                                    Qt::EditRole);
        }
    }
    completer->complete();
    verticalLayout_Receivers->invalidate();
}

// Turns a picked entry into a selected user. An entry without ";;" splits into one part and
// selects nobody.
void ShareLinkEmailWidget::onCompleterActivated(const QString& entry)
{
    emailReceivers->clear();
    selectedUsersContainer->show();
    const QStringList parts = entry.split(";;");
    if (parts.size() >= 2) {
        const QString email = parts[0];
        const QString name = parts[1];
        // The phone starts empty, so under SMS protection the new user blocks sending until a
        // number is entered. The list and the address set must both be filled before the display
        // is rebuilt.
        selectedUsers.append(
            UserInfo{email, name, UserItemDelegate::avatar(QByteArray(), name, font()), QString()});
        selectedEmails.insert(email);
        updateSelectedUsersDisplay();
        updateEmailSendButtonState();
    }
    // The completer writes the entry back into the field after this slot.
    QTimer::singleShot(0, emailReceivers, [field = emailReceivers] {
        // Without the blocker, this clearing would emit textChanged as if the user had emptied the
        // field.
        const QSignalBlocker quiet(field);
        field->setText(QString());
    });
    emailReceivers->clearFocus();
}

// Builds the detailed row used when exactly one user is selected, with a phone field only when SMS
// protection applies.
QWidget* ShareLinkEmailWidget::singleUserRow(const UserInfo& user)
{
    auto* entry = new QWidget(selectedUsersContainer);
    auto* line = new QHBoxLayout(entry);
    line->setContentsMargins(0, 0, 0, 0);
    auto* picture = new QLabel(entry);
    picture->setPixmap(user.picture);
    line->addWidget(picture);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(5);
    auto* email = new QLabel(user.email, entry);
    // updatePhoneNumbers finds an address by reading a tooltip of this form, so the parentheses
    // are part of the data.
    email->setToolTip(user.name + "(" + user.email + ")");
    email->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    email->setWordWrap(true);
    auto* name = new QLabel(user.name, entry);
    name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    name->setWordWrap(true);
    texts->addWidget(email);
    texts->addWidget(name);
    if (protection && smsProtection) {
        auto* phoneLine = new QHBoxLayout();
        auto* phone = new QLineEdit(entry);
        phone->setPlaceholderText(internationalizationmanager::get("TVV2_COMPLETER_ENTER_PHONE_NUMBER"));
        // The pattern also matches an empty text, so the validator only limits the characters.
        // That a number is present at all is checked by updateEmailSendButtonState.
        phone->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9()+ ]*"), phone));
        // Ties the field to its user, so that updateSelectedUsersDisplay can save the number
        // before the row is thrown away.
        phone->setProperty("email", user.email);
        for (const ShareLinkEmail::Recipient& recipient : recipients)
            if (recipient.email == user.email)
                phone->setText(recipient.phone);
        const QString address = user.email;
        // The address is captured by value because user refers to an element that may be gone when
        // the user types. textEdited reports typing only, so filling the field from code does not
        // come back here.
        connect(phone, &QLineEdit::textEdited, this, [this, address](const QString& value) {
            updateRecipientPhoneNumber(address, value);
            updateEmailSendButtonState();
        });
        auto* star = new QLabel("*", entry);
        star->setStyleSheet("color: red;");
        phoneLine->addWidget(phone);
        phoneLine->addWidget(star);
        texts->addLayout(phoneLine);
    }
    line->addLayout(texts, 1);
    line->addStretch();
    auto* remove = new QPushButton(QIcon(":/icons/remove"), QString(), entry);
    remove->setFlat(true);
    // Index 0 is this user, because updateSelectedUsersDisplay builds the row only for a selection
    // of one.
    connect(remove, &QPushButton::clicked, this, [this] { removeSelectedUser(0); });
    line->addWidget(remove);
    return entry;
}

// Rebuilds the row and recipients from selectedUsers in a fixed order: save typed phones, empty
// the layout, remember phones by address, then refill. Saving later would lose the numbers along
// with their fields.
void ShareLinkEmailWidget::updateSelectedUsersDisplay()
{
    for (const QLineEdit* field : selectedUsersContainer->findChildren<QLineEdit*>()) {
        const QString email = field->property("email").toString();
        // Line edits without the property give an empty address and are passed over. A number
        // saved for a user just removed does no harm, as the refill below takes only selected
        // users.
        if (!email.isEmpty())
            updateRecipientPhoneNumber(email, field->text());
    }
    // Leaves one entry for each address, so the phone map below cannot have one number overwritten
    // by another.
    removeDuplicateRecipients();
    const int n = selectedUsers.size();
    // takeAt hands over the layout item but not its widget, so each is disposed of separately.
    while (QLayoutItem* item = usersLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            if (widget == showSelectedUsersButton)
                widget->hide();
            else
                widget->deleteLater();
        }
        delete item;
    }
    // Needed because recipients is cleared next. For a newly added user the lookup gives an empty
    // phone.
    QMap<QString, QString> phones;
    for (const ShareLinkEmail::Recipient& recipient : recipients)
        phones[recipient.email] = recipient.phone;
    recipients.clear();
    usersLayout->setSpacing(0);
    usersLayout->setContentsMargins(10, 0, 0, 0);
    if (n == 1) {
        recipients.push_back({selectedUsers[0].email, phones.value(selectedUsers[0].email)});
        usersLayout->addWidget(singleUserRow(selectedUsers[0]));
    } else {
        // Every user becomes a recipient, but only the first two get a picture. Five users show
        // two pictures, "+3" and the button; two users show no counter; none leaves just the
        // spacer.
        for (int i = 0; i < n; ++i) {
            recipients.push_back({selectedUsers[i].email, phones.value(selectedUsers[i].email)});
            if (i < 2) {
                auto* picture = new QLabel(selectedUsersContainer);
                picture->setPixmap(selectedUsers[i].picture);
                usersLayout->addWidget(picture, 0, Qt::AlignLeft);
            }
        }
        if (n > 2) {
            auto* more = new QLabel(QString("+%1").arg(n - 2), selectedUsersContainer);
            // A radius of 16 on a square of 32 draws the counter as a circle.
            more->setFixedSize(32, 32);
            more->setAlignment(Qt::AlignCenter);
            more->setStyleSheet("border: 1px solid black; border-radius: 16px; background-color: lightgray;");
            usersLayout->addWidget(more, 0, Qt::AlignLeft);
        }
        usersLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        if (n >= 2) {
            usersLayout->addWidget(showSelectedUsersButton);
            showSelectedUsersButton->show();
        }
    }
    // Has to follow the refill, since the phone rule reads recipients.
    updateEmailSendButtonState();
    removeDuplicateRecipients();
}

void ShareLinkEmailWidget::updateRecipientPhoneNumber(const QString& email, const QString& phone)
{
    bool known = false;
    for (ShareLinkEmail::Recipient& recipient : recipients)
        if (recipient.email == email) {
            recipient.phone = phone;
            known = true;
        }
    for (UserInfo& user : selectedUsers)
        if (user.email == email) {
            user.phone = phone;
            known = true;
        }
    // Reached only when neither list knows the address.
    if (!known)
        recipients.push_back({email, phone});
}

// Copies phones from the given rows into existing recipients, matched by address. Unlike
// updateRecipientPhoneNumber it adds no entry. An empty list changes no phone and only refreshes
// the send button.
void ShareLinkEmailWidget::updatePhoneNumbers(const QVector<QWidget*>& rows)
{
    for (QWidget* row : rows) {
        const QLineEdit* field = row->findChild<QLineEdit*>();
        if (field == nullptr)
            continue;
        QString email;
        for (const QLabel* label : row->findChildren<QLabel*>())
            if (!label->toolTip().isEmpty() && label->toolTip().contains('@')) {
                email = extractEmailFromTooltip(label->toolTip());
                break;
            }
        if (email.isEmpty())
            continue;
        for (ShareLinkEmail::Recipient& recipient : recipients)
            if (recipient.email == email)
                recipient.phone = field->text();
    }
    updateEmailSendButtonState();
}

QString ShareLinkEmailWidget::extractEmailFromTooltip(const QString& tooltip)
{
    const int open = tooltip.indexOf('(');
    const int close = tooltip.indexOf(')');
    if (open < 0 || close < 0 || open >= close)
        return QString();
    return tooltip.mid(open + 1, close - open - 1);
}

// The first entry for an address wins, with its phone, and the order of those kept does not
// change.
void ShareLinkEmailWidget::removeDuplicateRecipients()
{
    std::set<QString> seen;
    std::vector<ShareLinkEmail::Recipient> kept;
    for (const ShareLinkEmail::Recipient& recipient : recipients)
        if (seen.insert(recipient.email).second)
            kept.push_back(recipient);
    recipients = std::move(kept);
}

bool ShareLinkEmailWidget::isSelectedUsersWidgetVisible() const
{
    return stackedWidget->currentWidget() == selectedUsersWidget;
}

void ShareLinkEmailWidget::showSelectedUsersWidget()
{
    // Filled before it slides in, so the page opens with the current selection and the current
    // need for phones.
    selectedUsersWidget->updateUserList(selectedUsers, protection && smsProtection);
    // The page joins the stack the first time it is shown; later calls find it there.
    if (stackedWidget->indexOf(selectedUsersWidget) < 0)
        stackedWidget->addWidget(selectedUsersWidget);
    // Like every page of the stack: its whole room, no more.
    slideIn(selectedUsersWidget, stackedWidget->rect());
    selectedUsersWidget->showMoveBackButton();
}

void ShareLinkEmailWidget::removeSelectedUser(int index)
{
    if (index >= 0 && index < selectedUsers.size()) {
        // Releasing the address lets later searches offer this user again.
        selectedEmails.remove(selectedUsers.takeAt(index).email);
        updateSelectedUsersDisplay();
    }
    // The page holds a list handed to it, so it must be given the shortened one.
    selectedUsersWidget->updateUserList(selectedUsers, protection && smsProtection);
    // The rebuild for zero users leaves only a spacer in the layout. It is cleared here and the
    // container hidden, so the empty row takes no room.
    if (selectedUsers.isEmpty()) {
        while (QLayoutItem* item = usersLayout->takeAt(0)) {
            if (QWidget* widget = item->widget(); widget != nullptr && widget != showSelectedUsersButton)
                widget->deleteLater();
            delete item;
        }
        showSelectedUsersButton->hide();
        selectedUsersContainer->hide();
    }
    updateEmailSendButtonState();
}

// Refreshes the send rule before the share page returns, so the button is right when it appears.
void ShareLinkEmailWidget::onReturnToEmailWidgetClicked()
{
    updatePhoneNumbers({});
    updateEmailSendButtonState();
    stackedWidget->setCurrentWidget(shareLinkPage);
    selectedUsersWidget->hide();
}

// Sending needs a subject, at least one selected user and, under SMS protection, a phone for every
// recipient. With two recipients and one phone empty, the button is off and the notice shows; with
// only the subject missing, the button is off without the notice.
void ShareLinkEmailWidget::updateEmailSendButtonState()
{
    const bool sms = protection && smsProtection;
    bool phonesComplete = true;
    if (sms)
        for (const ShareLinkEmail::Recipient& recipient : recipients)
            phonesComplete = phonesComplete && !recipient.phone.isEmpty();
    emailSendBtn->setEnabled(!emailSubject->text().isEmpty() && !selectedUsers.isEmpty() &&
                             (!sms || phonesComplete));
    smsInfoLabel->setVisible(sms && !phonesComplete);
}

// Subject and body are read only now, so the record carries what the fields hold at this moment.
// The conditions for sending are not tested here but in updateEmailSendButtonState.
void ShareLinkEmailWidget::requestEmailSend()
{
    shareLinkEmail.object = emailSubject->text();
    shareLinkEmail.content = emailBody->toPlainText();
    emit emailSendRequested(shareLinkEmail, linkTxt->text(), recipients);
}
