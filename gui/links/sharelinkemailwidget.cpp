// The share window: form, item list, access lists and flags, the link, the
// settings page round trip, copy and save requests, choosers and drops.
#include "gui/links/sharelinkemailwidget.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/internationalizationmanager.h"
#include "api/accountinfos.h"
#include "api/serverconfig.h"
#include "gui/links/configurationsharewidget.h"
#include "gui/links/linkitemwidget.h"
#include "gui/links/linkrecords.h"
#include "gui/links/selecteduserswidget.h"
#include "gui/links/useritemdelegate.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "storage/configurationmanager.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Draws the access lists' entries aligned right.
class RightAlignDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base class fills the whole option from the model, so the alignment has to be set after
    // it or it would be overwritten.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    }
};

// The four access choices as one mask. refreshUrl uses it to swap the access while leaving the
// protection and notification flags alone.
constexpr int access_mask = ShareLinkEmail::DownloadOnly | ShareLinkEmail::PreviewOnly |
                            ShareLinkEmail::PreviewAndDownload | ShareLinkEmail::Modify;

const char* line_style = "QLineEdit { border: 1px solid #D3D3D3; border-radius: 5px; padding: 5px; }"
                         " QLineEdit:focus { border: 1px solid black; background-color: white; }";

// Text and icon are set later by initializeUI, and the width by adjustToolButtonSize, which needs
// both.
QToolButton* configureButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    button->setStyleSheet("QToolButton { border: none; background: transparent; color: #AA2222; padding: 0;"
                          " margin: 0; font-weight: bold; }");
    return button;
}

QComboBox* accessList(QWidget* parent)
{
    auto* list = new QComboBox(parent);
    list->setObjectName("accessComboBox");
    return list;
}

} // namespace

// The order matters. The helper widgets are created first because initializeUI places them in the
// form, the key length is set before initializeUI generates the key, and the signals are connected
// last so that building the form does not run the handlers.
ShareLinkEmailWidget::ShareLinkEmailWidget(QWidget* parent, const serverconfig* serverConfig)
    : QWidget(parent)
{
    completer = new QCompleter(this);
    completerModel = new QStringListModel(this);
    selectedUsersContainer = new QWidget(this);
    configurationShareWidget = new ConfigurationShareWidget(this);
    showSelectedUsersButton = new QPushButton(this);
    searchTimer = new QTimer(this);
    smsInfoLabel = new QLabel(linkrecords::text("TVV2_PROTECTION_SMS_INFO"), this);
    // Without a configuration, or with a minimum of 0 or less, the default key length stays.
    if (serverConfig != nullptr && serverConfig->dlink_min_length > 0)
        keyLength_ = serverConfig->dlink_min_length;
    initializeUI();
    setupConnections();
}

// Sets up the stack with the sharing page first and an empty page second. The settings page is
// added later by initializeUI, so code switches pages by widget and not by index.
void ShareLinkEmailWidget::buildForm()
{
    setObjectName("ShareLinkEmailWidget");
    // Room for the email tab's fields without leaving the link tab mostly empty;
    // the user may enlarge it up to the largest size.
    QWidget::resize(820, 600);
    setMaximumSize(950, 700);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* main = new QHBoxLayout(this);
    main->setSpacing(20);
    main->setContentsMargins(16, 16, 16, 16);
    stackedWidget = new QStackedWidget(this);
    main->addWidget(stackedWidget);
    shareLinkPage = new QWidget(stackedWidget);
    auto* shareLayout = new QHBoxLayout(shareLinkPage);
    shareLayout->setSpacing(10);
    shareLayout->setContentsMargins(10, 10, 10, 10);
    shareLayout->addWidget(buildItemsColumn(), 1);
    tabWidget = new QTabWidget(shareLinkPage);
    tabWidget->setMinimumSize(400, 300);
    tabWidget->setStyleSheet(
        "QTabBar::tab { background: #FFFFFF; color: black; padding: 8px; border: 1px solid "
        "#A0A0A0; border-radius: 4px; margin-right: 2px; }"
        " QTabBar::tab:selected { background: #F0F0F0; }");
    tabWidget->addTab(buildEmailTab(), linkrecords::text("TVV2_SHARE_EMAIL"));
    tabWidget->addTab(buildLinkTab(), linkrecords::text("TVV2_SHARE_LINK"));
    shareLayout->addWidget(tabWidget, 2);
    stackedWidget->addWidget(shareLinkPage);
    // The form's own second page; never shown.
    stackedWidget->addWidget(new QWidget(stackedWidget));
    // The e-mail tab is 0 and the link tab is 1, so the window opens on the link. These are not
    // the numbers onConfigureButtonClicked takes.
    tabWidget->setCurrentIndex(1);
}

// The layout reads from top to bottom: item rows, select line, stretch. addRow relies on this
// order, as it inserts by index and expects the rows to start at 0.
QWidget* ShareLinkEmailWidget::buildItemsColumn()
{
    auto* column = new QWidget(shareLinkPage);
    auto* left = new QVBoxLayout(column);
    left->setSpacing(8);
    left->setContentsMargins(0, 0, 0, 0);
    scrollArea_DragDrop = new QScrollArea(column);
    scrollArea_DragDrop->setWidgetResizable(true);
    scrollArea_DragDrop->setMinimumSize(200, 100);
    scrollArea_DragDrop->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollAreaWidgetContents_DragDrop = new QWidget(scrollArea_DragDrop);
    verticalLayout_FilesFolders = new QVBoxLayout(scrollAreaWidgetContents_DragDrop);
    // The select line sits under the rows, which are inserted above it.
    auto* select = new QHBoxLayout();
    auto* selectLabel = new QLabel(linkrecords::text("UI_SELECT"), scrollAreaWidgetContents_DragDrop);
    selectLabel->setProperty("class", "Body");
    button_SelectFiles =
        new QPushButton(linkrecords::text("UI_TRANSFER_FILE_BTN"), scrollAreaWidgetContents_DragDrop);
    auto* choice = new QLabel(linkrecords::text("UI_CHOICE"), scrollAreaWidgetContents_DragDrop);
    // The line reads as one sentence: its words in one size.
    choice->setProperty("class", "Body");
    button_SelectFolders =
        new QPushButton(linkrecords::text("UI_TRANSFER_FOLDER_BTN"), scrollAreaWidgetContents_DragDrop);
    for (QPushButton* button : {button_SelectFiles, button_SelectFolders})
        button->setProperty("class", "Button secondary small");
    select->addWidget(selectLabel);
    select->addWidget(button_SelectFiles);
    select->addWidget(choice);
    select->addWidget(button_SelectFolders);
    select->addStretch();
    verticalLayout_FilesFolders->addLayout(select);
    verticalLayout_FilesFolders->addStretch();
    scrollArea_DragDrop->setWidget(scrollAreaWidgetContents_DragDrop);
    left->addWidget(scrollArea_DragDrop);
    return column;
}

// Returns a tab with no parent; adding it to the tab widget gives it one. It also places the
// container for selected users, which the constructor must have created beforehand.
QWidget* ShareLinkEmailWidget::buildEmailTab()
{
    auto* tab = new QWidget();
    auto* layout = new QVBoxLayout(tab);
    button_ConfigurationEmail = configureButton(tab);
    layout->addWidget(button_ConfigurationEmail, 0, Qt::AlignRight);
    auto* addLabel = new QLabel(linkrecords::text("TV_GUI_ADD_RECEIVERS_LABEL"), tab);
    addLabel->setProperty("class", "Body Bold");
    layout->addWidget(addLabel);
    verticalLayout_Receivers = new QVBoxLayout();
    emailReceivers = new QLineEdit(tab);
    emailReceivers->setPlaceholderText(linkrecords::text("TV_GUI_ADD_RECEIVERS_EDIT"));
    emailReceivers->setStyleSheet(
        "QLineEdit { padding-left: 35px; background-image: url(:/icons/destinataires); background-repeat: "
        "no-repeat;"
        " background-position: left center; border: 1px solid #D3D3D3; border-radius: 5px; padding-top: 5px;"
        " padding-bottom: 5px; } QLineEdit:focus { border: 1px solid black; background-color: white; }");
    verticalLayout_Receivers->addWidget(emailReceivers);
    // The label and its container are both hidden at start. The container has no margins of its
    // own.
    containerLabelSearchResult = new QWidget(tab);
    auto* searchLine = new QVBoxLayout(containerLabelSearchResult);
    searchLine->setContentsMargins(0, 0, 0, 0);
    labelSearchResult = new QLabel(containerLabelSearchResult);
    labelSearchResult->setProperty("class", "Caption");
    labelSearchResult->setWordWrap(true);
    searchLine->addWidget(labelSearchResult);
    verticalLayout_Receivers->addWidget(containerLabelSearchResult);
    searchResultSpacer = new QSpacerItem(5, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    verticalLayout_Receivers->addItem(searchResultSpacer);
    // Passing the container installs this layout on it, so whatever is added to the layout becomes
    // the container's child.
    usersLayout = new QHBoxLayout(selectedUsersContainer);
    verticalLayout_Receivers->addWidget(selectedUsersContainer);
    layout->addLayout(verticalLayout_Receivers);
    auto* accessRow = new QHBoxLayout();
    accessRow->addStretch();
    accessComboBoxEmail = accessList(tab);
    accessRow->addWidget(accessComboBoxEmail);
    layout->addLayout(accessRow);
    auto* subjectLabel = new QLabel(linkrecords::text("TV_GUI_EMAIL_OBJECT"), tab);
    subjectLabel->setProperty("class", "Body Bold");
    layout->addWidget(subjectLabel);
    emailSubject = new QLineEdit(tab);
    emailSubject->setPlaceholderText(linkrecords::text("TV_GUI_EMAIL_OBJECT"));
    emailSubject->setStyleSheet(line_style);
    layout->addWidget(emailSubject);
    auto* subjectNotice = new QLabel(linkrecords::text("TV_GUI_EMAIL_OBJECT_WARNING"), tab);
    subjectNotice->setWordWrap(true);
    subjectNotice->setProperty("class", "Caption");
    layout->addWidget(subjectNotice);
    auto* bodyLabel = new QLabel(linkrecords::text("TV_GUI_EMAIL_BODY"), tab);
    bodyLabel->setProperty("class", "Body Bold");
    layout->addWidget(bodyLabel);
    emailBody = new QPlainTextEdit(tab);
    emailBody->setStyleSheet("QPlainTextEdit { border: 1px solid #D3D3D3; border-radius: 5px; padding: 5px; }"
                             " QPlainTextEdit:focus { border: 1px solid black; background-color: white; }");
    // The stretch factor gives the message body the spare height of the tab, while the other
    // fields keep their natural height.
    layout->addWidget(emailBody, 1);
    emailSendBtn = new QPushButton(linkrecords::text("TV_GUI_EMAIL_SEND"), tab);
    emailSendBtn->setStyleSheet(
        "QPushButton { background-color: #D9534F; color: white; border-radius: 20px; padding: 10px 20px; }"
        " QPushButton:hover { background-color: #C9302C; } QPushButton:pressed { background-color: #AC2925; }"
        " QPushButton:disabled { background-color: #F28A8A; color: white; }");
    layout->addWidget(emailSendBtn, 0, Qt::AlignRight);
    return tab;
}

QWidget* ShareLinkEmailWidget::buildLinkTab()
{
    auto* tab = new QWidget();
    auto* layout = new QVBoxLayout(tab);
    button_Configuration = configureButton(tab);
    layout->addWidget(button_Configuration, 0, Qt::AlignRight);
    linkTxt = new QLineEdit(tab);
    linkTxt->setMinimumHeight(25);
    // The text is built by refreshUrl alone and is passed along with each copy request, so the
    // user may not edit it.
    linkTxt->setReadOnly(true);
    linkTxt->setProperty("class", "Body");
    linkTxt->setStyleSheet(line_style);
    layout->addWidget(linkTxt);
    auto* warningRow = new QHBoxLayout();
    auto* info = new QLabel(tab);
    info->setMaximumSize(24, 24);
    info->setPixmap(QIcon(":/icons/info-active").pixmap(24, 24));
    auto* warning = new QLabel(linkrecords::text("TVV2_SHARE_LINK_WARNING"), tab);
    warning->setProperty("class", "Caption");
    warningRow->addWidget(info);
    warningRow->addWidget(warning, 1);
    layout->addLayout(warningRow);
    auto* accessRow = new QHBoxLayout();
    accessRow->addStretch();
    accessComboBoxLink = accessList(tab);
    accessRow->addWidget(accessComboBoxLink);
    layout->addLayout(accessRow);
    layout->addStretch();
    linkCopyBtn = new QPushButton(linkrecords::text("TVV2_COPY_LINK"), tab);
    linkCopyBtn->setMaximumHeight(40);
    linkCopyBtn->setProperty("class", "Button primary");
    linkCopyBtn->setStyleSheet(
        "QPushButton { background-color: #D9534F; color: white; border-radius: 20px; padding: 10px 20px;"
        " font-size: 14px; } QPushButton:hover { background-color: #C9302C; }"
        " QPushButton:pressed { background-color: #AC2925; }");
    layout->addWidget(linkCopyBtn, 0, Qt::AlignRight);
    return tab;
}

// Completes the form in dependent steps: the buttons get their text before their width is
// computed, the lists are filled before anything reads the chosen access, and the key exists
// before the first row calls refreshUrl.
void ShareLinkEmailWidget::initializeUI()
{
    buildForm();
    linkrecords::register_metatypes();
    button_Configuration->setText(linkrecords::text("TVV2_CONFIGURE"));
    button_ConfigurationEmail->setText(linkrecords::text("TVV2_CONFIGURE"));
    // The fixed width comes from the text just set; called earlier, it would leave no room for the
    // label.
    adjustButtonSize();
    initComboBoxElements();
    updateEmailSendButtonState();
    labelSearchResult->hide();
    containerLabelSearchResult->hide();
    const QIcon configure(applyColorFilterToSvg(":/icons/configuration-40", QColor("#AA2222"), 32, 32));
    button_Configuration->setIcon(configure);
    button_ConfigurationEmail->setIcon(configure);
    configurationShareWidget->setRandomPasswordButtonIcon(
        QIcon(applyColorFilterToSvg(":/icons/random_password_32", Qt::blue, 32, 32)));
    linkTxt->setEnabled(false);
    // One key serves the whole life of the window, so the link text keeps its key however many
    // items are added or removed.
    shareLinkEmail.key = generateKey();
    setAcceptDrops(true);

    completer->setModel(completerModel);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    // Suggestions keep the order of the model, and the filter below matches anywhere in an entry,
    // so "art" finds "Martin".
    completer->setModelSorting(QCompleter::UnsortedModel);
    completer->setFilterMode(Qt::MatchContains);
    // The delegate belongs to the popup it draws for and is freed with it.
    completer->popup()->setItemDelegate(new UserItemDelegate(completer->popup()));
    emailReceivers->setCompleter(completer);
    emailReceivers->setFocusPolicy(Qt::StrongFocus);

    showSelectedUsersButton->setIcon(QIcon(":/icons/move_forward_28"));
    showSelectedUsersButton->setStyleSheet(
        "QPushButton { border: none; outline: none; } QPushButton:focus { border: none; outline: none; }");
    showSelectedUsersButton->setFlat(true);
    showSelectedUsersButton->hide();

    stackedWidget->addWidget(configurationShareWidget);
    selectedUsersWidget = new SelectedUsersWidget(this);
    verticalLayout_Receivers->setSpacing(5);
    selectedUsersContainer->hide();

    QFont small = smsInfoLabel->font();
    small.setPointSize(8);
    smsInfoLabel->setFont(small);
    smsInfoLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    smsInfoLabel->setMaximumHeight(30);
    smsInfoLabel->setWordWrap(true);
    smsInfoLabel->setStyleSheet("color: red; background-color: #fdecea; padding: 2px; margin: 0px;");
    smsInfoLabel->setAlignment(Qt::AlignCenter);
    smsInfoLabel->hide();
    // The position is looked up at run time, so the SMS notice stays directly below the selected
    // users even if the lines above them change.
    verticalLayout_Receivers->insertWidget(verticalLayout_Receivers->indexOf(selectedUsersContainer) + 1,
                                           smsInfoLabel);
    // Each start of the timer gives at most one timeout and so at most one search request.
    searchTimer->setSingleShot(true);
}

// Runs once, after initializeUI, because it needs the buttons, lists and pages built there. Page
// signals are tied to small handlers that store values, and some signals are simply passed on to
// the window's own.
void ShareLinkEmailWidget::setupConnections()
{
    // There may be no primary screen. The screen found here is the one watched from then on, even
    // if another becomes primary later.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, &ShareLinkEmailWidget::applyScaling);
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, &ShareLinkEmailWidget::adjustButtonSize);
    }
    connect(showSelectedUsersButton, &QPushButton::clicked, this,
            &ShareLinkEmailWidget::showSelectedUsersWidget);
    connect(emailReceivers, &QLineEdit::textChanged, this,
            &ShareLinkEmailWidget::onEmailReceiversTextChanged);
    // The completer has two signals of this name; the overload with the text is chosen, not the
    // one with the model index.
    connect(completer, QOverload<const QString&>::of(&QCompleter::activated), this,
            &ShareLinkEmailWidget::onCompleterActivated);
    connect(emailSendBtn, &QPushButton::clicked, this, &ShareLinkEmailWidget::requestEmailSend);
    connect(linkCopyBtn, &QPushButton::clicked, this, &ShareLinkEmailWidget::requestLinkCopy);
    connect(button_SelectFiles, &QPushButton::clicked, this, &ShareLinkEmailWidget::selectFile);
    connect(button_SelectFolders, &QPushButton::clicked, this, &ShareLinkEmailWidget::selectFolder);
    // The number tells the settings page which tab it was opened from: 1 for the link, 2 for the
    // e-mail.
    connect(button_Configuration, &QToolButton::clicked, this, [this] { onConfigureButtonClicked(1); });
    connect(button_ConfigurationEmail, &QToolButton::clicked, this, [this] { onConfigureButtonClicked(2); });
    // Each change of access rebuilds the link text and also writes the new access into the record,
    // through refreshUrl.
    connect(accessComboBoxLink, &QComboBox::currentTextChanged, this, &ShareLinkEmailWidget::refreshUrl);
    ConfigurationShareWidget* page = configurationShareWidget;
    connect(page, &ConfigurationShareWidget::moveBackClicked, this, &ShareLinkEmailWidget::onMoveBackClicked);
    connect(page, &ConfigurationShareWidget::randomPasswordRequested, this,
            &ShareLinkEmailWidget::randomPasswordRequested);
    connect(page, &ConfigurationShareWidget::shareNameChanged, this,
            &ShareLinkEmailWidget::handleShareNameChanged);
    connect(page, &ConfigurationShareWidget::expirationDateChanged, this,
            &ShareLinkEmailWidget::handleExpirationDateTimeChanged);
    connect(page, &ConfigurationShareWidget::downloadNotificationToggled, this,
            &ShareLinkEmailWidget::handleDownloadNotificationToggled);
    connect(page, &ConfigurationShareWidget::singleDownloadToggled, this,
            &ShareLinkEmailWidget::handleSingleDownloadToggled);
    connect(page, &ConfigurationShareWidget::protectionToggled, this,
            &ShareLinkEmailWidget::handleProtectionToggled);
    connect(page, &ConfigurationShareWidget::passwordProtectionToggled, this,
            &ShareLinkEmailWidget::handlePasswordProtectionToggled);
    connect(page, &ConfigurationShareWidget::smsProtectionToggled, this,
            &ShareLinkEmailWidget::handleSmsProtectionToggled);
    connect(page, &ConfigurationShareWidget::passwordChanged, this,
            &ShareLinkEmailWidget::handlePasswordChanged);
    connect(selectedUsersWidget, &SelectedUsersWidget::userRemoved, this,
            &ShareLinkEmailWidget::removeSelectedUser);
    connect(selectedUsersWidget, &SelectedUsersWidget::returnToEmailWidget, this,
            &ShareLinkEmailWidget::onReturnToEmailWidgetClicked);
    connect(emailSubject, &QLineEdit::textChanged, this, &ShareLinkEmailWidget::updateEmailSendButtonState);
    // The text is read when the timer fires and not when it was started, so the search uses what
    // the field holds at that moment.
    connect(searchTimer, &QTimer::timeout, this,
            [this] { emit userSearchRequested(emailReceivers->text()); });
}

// Like the other handlers of the settings page, it just stores the value in a member. The record
// takes these members over in requestSave, when the user leaves the page.
void ShareLinkEmailWidget::handleShareNameChanged(const QString& name)
{
    shareName = name;
}

void ShareLinkEmailWidget::handlePasswordChanged(const QString& value)
{
    password = value;
}

void ShareLinkEmailWidget::handleDownloadNotificationToggled(bool on)
{
    downloadNotification = on;
}

void ShareLinkEmailWidget::handleSingleDownloadToggled(bool on)
{
    singleDownload = on;
}

// The main switch over both protection methods. Turning it off leaves the password and SMS choices
// stored, and getFlags ignores them until it is on again.
void ShareLinkEmailWidget::handleProtectionToggled(bool on)
{
    protection = on;
}

void ShareLinkEmailWidget::handlePasswordProtectionToggled(bool on)
{
    passwordProtection = on;
}

void ShareLinkEmailWidget::handleSmsProtectionToggled(bool on)
{
    smsProtection = on;
}

// setExpiryDate and requestSave announce a date by emitting the page's own signal, so this handler
// is also the path by which such a date reaches the page.
void ShareLinkEmailWidget::handleExpirationDateTimeChanged(const QDateTime& dateTime)
{
    expirationDateTime = dateTime;
    configurationShareWidget->setExpirationDate(dateTime);
}

// Both lists are filled from the same entries in the same order. The methods that enable or
// disable an entry depend on this, as they find the index in one list and use it for both.
void ShareLinkEmailWidget::initComboBoxElements()
{
    const QList<QPair<QString, ShareLinkEmail::Flags>> entries{
        {linkrecords::text("TV_GUI_COMBOBOX_RIGHT_PREVIEW_ONLY"), ShareLinkEmail::PreviewOnly},
        {linkrecords::text("TV_GUI_COMBOBOX_RIGHT_DOWNLOAD_ONLY"), ShareLinkEmail::DownloadOnly},
        {linkrecords::text("TV_GUI_COMBOBOX_RIGHT_PREVIEW_AND_DOWNLOAD"), ShareLinkEmail::PreviewAndDownload},
        {linkrecords::text("TV_GUI_COMBOBOX_RIGHT_MODIFY"), ShareLinkEmail::Modify}};
    initializeComboBox(accessComboBoxLink, entries);
    initializeComboBox(accessComboBoxEmail, entries);
}

// Fills one list, selects preview with download as the default and records which flag each text
// stands for. The second list writes the same pairs into the map again, which changes nothing.
void ShareLinkEmailWidget::initializeComboBox(QComboBox* list,
                                              const QList<QPair<QString, ShareLinkEmail::Flags>>& entries)
{
    // Adding the first item changes the current text; with signals blocked, no listener sees a
    // half-filled list.
    const QSignalBlocker quiet(list);
    for (const auto& entry : entries) {
        // The shown text is the key, so two entries with the same translation would end up sharing
        // the later flag.
        flagsByText[entry.first] = entry.second;
        list->addItem(entry.first, static_cast<int>(entry.second));
    }
    // If the text is not found, the first entry stays selected.
    const int preview =
        list->findText(linkrecords::text("TV_GUI_COMBOBOX_RIGHT_PREVIEW_AND_DOWNLOAD"), Qt::MatchExactly);
    if (preview >= 0)
        list->setCurrentIndex(preview);
    list->setItemDelegate(new RightAlignDelegate(this));
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    list->setMinimumWidth(200);
    list->setMinimumContentsLength(20);
    list->setStyleSheet("QComboBox { border: none; color: #AA2222; font: bold 14px 'Nunito Sans'; }"
                        " QComboBox::drop-down { border: none; }");
}

// Works on the standard item model a combo box has by default. With another kind of model, or an
// index outside the list, nothing happens.
void ShareLinkEmailWidget::setComboBoxItemEnabled(QComboBox* list, int index, bool enabled)
{
    auto* model = qobject_cast<QStandardItemModel*>(list->model());
    if (model == nullptr)
        return;
    if (QStandardItem* item = model->item(index, 0))
        item->setEnabled(enabled);
}

// Can only switch the modify entry off. A row that may be edited returns at once, because the rows
// already present may still forbid editing; updateComboBoxState decides over all of them.
void ShareLinkEmailWidget::disableComboBoxOptions(bool canEdit)
{
    if (canEdit)
        return;
    for (int i = 0; i < accessComboBoxLink->count(); ++i)
        if (accessComboBoxLink->itemData(i).toInt() == ShareLinkEmail::Modify) {
            setComboBoxItemEnabled(accessComboBoxLink, i, false);
            setComboBoxItemEnabled(accessComboBoxEmail, i, false);
        }
}

// Offers modify access only while each listed item may be edited. Rows allowing yes, yes and no
// disable the entry, and removing the third enables it again; an empty list enables it too. When
// the fallback changes the list's selection, refreshUrl runs through the connection and corrects
// the record as well.
void ShareLinkEmailWidget::updateComboBoxState()
{
    bool allCanEdit = true;
    for (LinkItemWidget* row : linkItems) {
        // A row without the entry counts as editable.
        if (!row->getItemData().value("canEdit", true).toBool()) {
            allCanEdit = false;
            break;
        }
    }
    for (int i = 0; i < accessComboBoxLink->count(); ++i)
        if (accessComboBoxLink->itemData(i).toInt() == ShareLinkEmail::Modify) {
            setComboBoxItemEnabled(accessComboBoxLink, i, allCanEdit);
            setComboBoxItemEnabled(accessComboBoxEmail, i, allCanEdit);
        }
    // A chosen access the items no longer allow falls back to the default:
    // the link never gives more access than every item permits.
    if (!allCanEdit && getEnumFlagFromComboBox() == ShareLinkEmail::Modify)
        accessComboBoxLink->setCurrentIndex(
            accessComboBoxLink->findData(static_cast<int>(ShareLinkEmail::PreviewAndDownload)));
}

// A text missing from the map gives the default, preview with download.
ShareLinkEmail::Flags ShareLinkEmailWidget::getEnumFlagFromComboBox() const
{
    return flagsByText.value(accessComboBoxLink->currentText(), ShareLinkEmail::PreviewAndDownload);
}

// Joins the access chosen in the link list with the options from the settings page. With
// protection off, SMS on and single download on, the result holds the access and the single
// download flag but no SMS flag.
ShareLinkEmail::Flags ShareLinkEmailWidget::getFlags() const
{
    ShareLinkEmail::Flags flags = getEnumFlagFromComboBox();
    // The methods count only while the protection itself is on.
    if (protection && passwordProtection)
        flags |= ShareLinkEmail::PasswordProtected;
    if (protection && smsProtection)
        flags |= ShareLinkEmail::SmsProtected;
    if (downloadNotification)
        flags |= ShareLinkEmail::DownloadReceipt;
    if (singleDownload)
        flags |= ShareLinkEmail::SingleDownload;
    return flags;
}

void ShareLinkEmailWidget::setFlag(ShareLinkEmail::Flags flags)
{
    // Emitting the page's own signals runs the same handlers as a change on the page would, so the
    // stored options follow without a second set of assignments.
    emit configurationShareWidget->passwordProtectionToggled(
        flags.testFlag(ShareLinkEmail::PasswordProtected));
    emit configurationShareWidget->smsProtectionToggled(flags.testFlag(ShareLinkEmail::SmsProtected));
    emit configurationShareWidget->downloadNotificationToggled(
        flags.testFlag(ShareLinkEmail::DownloadReceipt));
    emit configurationShareWidget->singleDownloadToggled(flags.testFlag(ShareLinkEmail::SingleDownload));
    const int index = accessComboBoxLink->findData(static_cast<int>(flags));
    if (index >= 0)
        accessComboBoxLink->setCurrentIndex(index);
}

// Rebuilds the shown link and the access part of the record. If the record holds download only
// plus SMS protection and the list moves to preview only, the result is preview only plus SMS
// protection.
void ShareLinkEmailWidget::refreshUrl()
{
    QString address =
        QString::fromStdString(configurationmanager::get_instance()->get_config().platform_url(false));
    // An access change keeps the options chosen on the settings page.
    shareLinkEmail.flags =
        getEnumFlagFromComboBox() | (shareLinkEmail.flags & ~ShareLinkEmail::Flags(access_mask));
    // Makes "base" and "base/" give the same link, with exactly one slash before the marker.
    if (!address.endsWith('/'))
        address += '/';
    // The controller looks for this marker when it replaces the key with the one the platform
    // returned, so both places must use the same text.
    linkTxt->setText(address + "#share/" + shareLinkEmail.key);
}

QString ShareLinkEmailWidget::generateKey() const
{
    return QString::fromStdString(linkkeys::generate_key(keyLength_));
}

// Adds a row or replaces the one with the same id, then brings the link and the access lists up to
// date. The count grows only for a new id, because it also serves as the insert position.
void ShareLinkEmailWidget::addRow(quint64 id, const QString& name, bool isFile, quint64 size, bool canEdit,
                                  bool rowCanEdit, const QString& path)
{
    auto* row = new LinkItemWidget(scrollAreaWidgetContents_DragDrop);
    // The file and folder choosers open at the path of the item added last.
    lastPath = path;
    row->setId(id);
    row->setInfo(name, isFile, QString::fromStdString(conversions::data_size_uintmax_to_string(size)), false);
    row->setItemData({{"canEdit", rowCanEdit}});
    // The lookup gives null for an unknown id. The old row must be fetched before the map entry is
    // overwritten, or nothing would be left to delete it by.
    if (LinkItemWidget* old = linkItems.value(id))
        old->deleteLater();
    else
        ++itemCount;
    linkItems[id] = row;
    // The count already includes the new row: the first goes to index 0 and the third to index 2,
    // which puts each below the earlier rows and above the select line.
    verticalLayout_FilesFolders->insertWidget(qMax(0, itemCount - 1), row);
    // The row does not remove itself. Its request is passed on as the window's signal, which the
    // controller and the window both handle.
    connect(row, &LinkItemWidget::deletionRequested, this,
            isFile ? &ShareLinkEmailWidget::fileRemoved : &ShareLinkEmailWidget::folderRemoved);
    refreshUrl();
    // This looks at the new item alone; the next call weighs all rows together and has the last
    // word.
    disableComboBoxOptions(canEdit);
    updateComboBoxState();
}

// The id is cast to unsigned for the row and its signals; the controller casts it back, so the
// value survives the round trip.
void ShareLinkEmailWidget::setShareFile(const FileInfoCustom& file, const QString& path)
{
    addRow(static_cast<quint64>(file.id), QString::fromStdString(file.name), true, file.size, file.can_edit,
           file.can_edit, path);
}

void ShareLinkEmailWidget::setShareFolder(const FolderInfoCustom& folder, const QString& path)
{
    addRow(static_cast<quint64>(folder.id), QString::fromStdString(folder.name), false, folder.size,
           folder.can_edit, folder.can_edit, path);
}

// An unknown id leaves the count as it is. Taking the row out of the map first keeps
// updateComboBoxState from reading it, and deletion is deferred because the request comes from the
// row's own signal.
void ShareLinkEmailWidget::removeRow(quint64 id)
{
    if (LinkItemWidget* row = linkItems.take(id)) {
        row->deleteLater();
        --itemCount;
    }
    refreshUrl();
    updateComboBoxState();
}

void ShareLinkEmailWidget::handleFileRemoved(quint64 id)
{
    removeRow(id);
}

void ShareLinkEmailWidget::handleFolderRemoved(quint64 id)
{
    removeRow(id);
}

// Appends the sender's name to the default message, or leaves the message without a name when
// there is no account. It replaces the whole body, so it must run before the user starts typing.
void ShareLinkEmailWidget::setAccountInfos(const accountinfos* account)
{
    QString body = linkrecords::text("TV_GUI_EMAIL_DEFAULT_BODY");
    if (account != nullptr)
        body += account->firstname + " " + account->lastname;
    emailBody->setPlainText(body);
}

// The date is first cut to the minute as the page shows it, so the record and the page hold the
// same value. The signal at the end takes it to the page through handleExpirationDateTimeChanged.
void ShareLinkEmailWidget::setExpiryDate(const QDateTime& dateTime)
{
    expirationDateTime = linkrecords::shown_expiry(dateTime);
    // The record carries the expiry the page shows from the start.
    shareLinkEmail.expiration_date = expirationDateTime;
    emit configurationShareWidget->expirationDateChanged(expirationDateTime);
}

// Hands the value to the page and leaves the stored password alone; that one changes in
// handlePasswordChanged, when the page reports a new password.
void ShareLinkEmailWidget::setPassword(const QString& value)
{
    configurationShareWidget->setPassword(value);
}

// Moves a page in from the right edge within 300 ms. For an end rectangle 800 wide at x = 0, the
// page starts at x = 799 with the same size and slides to 0.
void ShareLinkEmailWidget::slideIn(QWidget* page, const QRect& end)
{
    QRect start = end;
    start.moveLeft(end.right());
    page->setGeometry(start);
    // A child of the page: a window closed mid-slide frees it.
    auto* slide = new QPropertyAnimation(page, "geometry", page);
    slide->setDuration(300);
    slide->setStartValue(start);
    slide->setEndValue(end);
    stackedWidget->setCurrentWidget(page);
    page->show();
    // The animation frees itself once it stops, so repeated openings do not pile up animations on
    // the page.
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

// Prepares the settings page for the tab it was opened from. Single download is offered only when
// that tab's list stands on download only, and SMS protection only for the e-mail tab, where
// recipients can have phone numbers. Other numbers just show the page as it is.
void ShareLinkEmailWidget::onConfigureButtonClicked(int which)
{
    if (which == 1 || which == 2) {
        const QComboBox* list = which == 1 ? accessComboBoxLink : accessComboBoxEmail;
        configurationShareWidget->setSingleDownloadEnabled(
            list->currentText().trimmed() == linkrecords::text("TV_GUI_COMBOBOX_RIGHT_DOWNLOAD_ONLY"));
        configurationShareWidget->showSMSProtection(which == 2);
    }
    // The page ends where the stack's pages sit: at the stack's own origin.
    slideIn(configurationShareWidget, stackedWidget->rect());
}

// The settings are saved before the recipients are drawn again, so the record already holds the
// chosen protection at that point.
void ShareLinkEmailWidget::onMoveBackClicked()
{
    stackedWidget->setCurrentWidget(shareLinkPage);
    requestSave();
    updateSelectedUsersDisplay();
}

// Turns the stored settings into the record and sends it to the controller. This is where choices
// made on the settings page enter the record; until then a copied link uses the earlier ones.
void ShareLinkEmailWidget::requestSave()
{
    if (!expirationDateTime.isNull()) {
        const QDateTime now = QDateTime::currentDateTime();
        // The limit is rounded the same way as the stored date. A default set when the window
        // opened therefore does not exceed it because of leftover seconds.
        const QDateTime limit = linkrecords::shown_expiry(now.addDays(30));
        // A date in the past or beyond the limit is replaced by the limit: five days ahead stays,
        // while yesterday and 40 days ahead both become 30 days ahead.
        if (expirationDateTime < now || expirationDateTime > limit)
            expirationDateTime = limit;
        shareLinkEmail.expiration_date = expirationDateTime;
        // Sent even when the date was not changed, so the page shows what the record now holds.
        emit configurationShareWidget->expirationDateChanged(expirationDateTime);
    }
    // The password travels only while password protection is chosen; turning
    // the protection off takes it out of the record too.
    shareLinkEmail.password = protection && passwordProtection ? password : QString();
    // Replaces the whole flag set, access included, so options switched off on the page disappear
    // from the record too.
    shareLinkEmail.flags = getFlags();
    shareLinkEmail.download_notification = downloadNotification;
    shareLinkEmail.single_download = singleDownload;
    // An empty name leaves the one already in the record.
    if (!shareName.isEmpty())
        shareLinkEmail.name = shareName;
    emit saveRequested(shareLinkEmail);
}

// Passes the record as last saved, together with the link text in which the controller may later
// swap the key.
void ShareLinkEmailWidget::requestLinkCopy() const
{
    emit linkCopyRequested(shareLinkEmail, linkTxt->text());
}

void ShareLinkEmailWidget::selectFile()
{
    // A cancelled dialog returns an empty list, so no file is announced.
    const QStringList files =
        QFileDialog::getOpenFileNames(this, tr("Select Files"), lastPath, tr("All Files (*.*)"));
    // The window only announces the path. The controller resolves it and calls back with a row, or
    // skips a path it cannot use.
    for (const QString& file : files)
        emit newFileAdded(QFileInfo(file).absoluteFilePath());
}

void ShareLinkEmailWidget::selectFolder()
{
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Select Folder"), lastPath, QFileDialog::ShowDirsOnly);
    // An empty string means the dialog was cancelled.
    if (!folder.isEmpty())
        emit newFolderAdded(QFileInfo(folder).absoluteFilePath());
}

// Without this acceptance Qt would not deliver the drop. Any kind of address is let in here;
// dropEvent picks out the local ones.
void ShareLinkEmailWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// Each dropped entry is judged by itself, so a mixed drop adds its local files and folders and
// passes over the rest, including local paths that do not exist.
void ShareLinkEmailWidget::dropEvent(QDropEvent* event)
{
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (info.isDir())
            emit newFolderAdded(info.absoluteFilePath());
        else if (info.isFile())
            emit newFileAdded(info.absoluteFilePath());
    }
}

// Fits the height of the top window to its content and keeps the width: a window of 820 by 600
// whose content asks for 500 by 640 ends at 820 by 640. The name hides the inherited resize
// methods, which is why buildForm names QWidget explicitly.
void ShareLinkEmailWidget::resize()
{
    QWidget* top = window();
    const int width = top->width();
    top->adjustSize();
    top->resize(width, top->height());
}

// Draws the image once as it is, then paints the colour through its shape. The result keeps the
// transparency of the original and loses its own colours.
QPixmap ShareLinkEmailWidget::applyColorFilterToSvg(const QString& path, const QColor& color, int width,
                                                    int height)
{
    QFile file(path);
    // An unreadable file gives an empty pixmap, and the button then shows no icon.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QPixmap();
    QSvgRenderer renderer(file.readAll());
    QImage drawn(width, height, QImage::Format_ARGB32);
    // A new image holds undefined pixels, so it must be cleared before anything is drawn over it.
    drawn.fill(Qt::transparent);
    {
        // The inner block ends this painter before the image is read as the source of the second
        // pass.
        QPainter painter(&drawn);
        renderer.render(&painter);
    }
    QImage tinted(width, height, QImage::Format_ARGB32);
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    // The first mode copies the drawing with its transparency. The second replaces each colour but
    // scales it by the transparency already there: a half-opaque pixel becomes the tint at half
    // strength, and an empty one stays empty.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, drawn);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), color);
    // Painting has to be finished before the image is converted.
    painter.end();
    return QPixmap::fromImage(tinted);
}

void ShareLinkEmailWidget::applyScaling()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    // Relative to 96 dots per inch, taken as 1. At 144 the factor is 1.5, which makes the icons 48
    // pixels and the tab widget's minimum size 600 by 450.
    const double factor = screen->logicalDotsPerInch() / 96.0;
    QFont scaled = font();
    scaled.setPointSizeF(scaled.pointSizeF() * factor);
    setFont(scaled);
    const int icon = qRound(32 * factor);
    button_Configuration->setIconSize(QSize(icon, icon));
    button_ConfigurationEmail->setIconSize(QSize(icon, icon));
    scrollArea_DragDrop->setMinimumSize(qRound(200 * factor), qRound(100 * factor));
    tabWidget->setMinimumSize(qRound(400 * factor), qRound(300 * factor));
    adjustLayoutSpacing(this, factor);
    // Comes after the new icon sizes, because the button width includes the icon.
    adjustButtonSize();
}

// Walks down through widgets that sit directly in a layout and stops at a widget without one.
// Spacers and nested layouts have no widget and are passed over.
void ShareLinkEmailWidget::adjustLayoutSpacing(QWidget* widget, double factor)
{
    QLayout* layout = widget->layout();
    if (layout == nullptr)
        return;
    layout->setSpacing(qRound(layout->spacing() * factor));
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* child = layout->itemAt(i)->widget())
            adjustLayoutSpacing(child, factor);
}

void ShareLinkEmailWidget::adjustButtonSize()
{
    adjustToolButtonSize(button_Configuration);
    adjustToolButtonSize(button_ConfigurationEmail);
}

// The width is fixed and does not follow later changes, so this must run again whenever the text
// or icon size changes. With a style spacing of 4, an icon of 16 and a text 90 wide, it is 4 + 16
// + 90 + 10 = 120.
void ShareLinkEmailWidget::adjustToolButtonSize(QToolButton* button)
{
    QFont bold("Nunito Sans", 14);
    bold.setBold(true);
    button->setFont(bold);
    // Measured with the same bold font the button was just given; the regular weight would come
    // out too narrow.
    const QFontMetrics metrics(bold);
    button->setFixedWidth(button->style()->pixelMetric(QStyle::PM_ToolBarItemSpacing) +
                          button->iconSize().width() + metrics.boundingRect(button->text()).width() + 10);
}
