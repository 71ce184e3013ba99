/*
 * Shows one upload link and turns clicks into signals, leaving the platform calls to whoever
 * listens. The constructor builds the window with its options folded, and setUploadLink later
 * fills in either the folder row and link text or, for an empty key, a notice. The record is kept
 * so that requestSave can send it back with only the expiry changed. resize() refits the widget
 * and its window after a record arrives and when the options open or close.
 */
#include "gui/links/uploadlinkwidget.h"

#include "MiscClasses/internationalizationmanager.h"
#include "gui/links/customdatetimedialog.h"
#include "gui/links/linkitemwidget.h"
#include "gui/links/linkrecords.h"
#include "gui/links/sharelinkemailwidget.h"
#include "storage/configurationmanager.h"

#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The window's height with its options closed.
constexpr int default_height = 300;

const char* tool_style =
    "QToolButton { border-radius: 0px 1px 1px 0px; background: #D73F3F; border-right: 1px solid "
    "#B22222; } QToolButton:hover { background: #C9302C; } QToolButton:pressed { background: "
    "#B22222; }";

QString platform_address()
{
    return QString::fromStdString(configurationmanager::get_instance()->get_config().platform_url(false));
}

} // namespace

UploadLinkWidget::UploadLinkWidget(QWidget* parent) : CustomWidget(parent)
{
    const QDateTime latest = linkrecords::shown_expiry(QDateTime::currentDateTime().addDays(30));
    setObjectName("UploadLinkWidget");
    setFixedSize(486, default_height);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* main = new QVBoxLayout(this);
    auto* linkFrame = new QFrame(this);
    linkFrame->setObjectName("linkFrame");
    linkFrame->setStyleSheet("#linkFrame { border-radius: 2px; border: 1px solid #CCC; }");
    auto* linkRow = new QHBoxLayout(linkFrame);
    linkRow->setContentsMargins(0, 0, 0, 0);
    linkRow->setSpacing(0);
    linkTxt = new QLineEdit(linkFrame);
    linkTxt->setReadOnly(true);
    linkTxt->setProperty("class", "Body");
    linkTxt->setStyleSheet("border: none; padding: 5px;");
    emailBtn = new QToolButton(linkFrame);
    emailBtn->setStyleSheet(tool_style);
    emailBtn->setIconSize(QSize(20, 20));
    linkBtn = new QToolButton(linkFrame);
    linkBtn->setStyleSheet(QString(tool_style).replace("border-right", "border-left"));
    linkBtn->setIconSize(QSize(20, 20));
    linkRow->addWidget(linkTxt, 1);
    linkRow->addWidget(emailBtn);
    linkRow->addWidget(linkBtn);
    main->addWidget(linkFrame);
    linkWarningLabel = new QLabel(this);
    linkWarningLabel->setProperty("class", "Caption");
    linkWarningLabel->setWordWrap(true);
    main->addWidget(linkWarningLabel);
    auto* scrollArea = new QScrollArea(this);
    scrollArea->setObjectName("scrollArea");
    scrollArea->setStyleSheet("#scrollArea { border-radius: 2px; border: 1px solid #ECECEC }");
    // Lets the contents widget follow the size its layout needs as rows are added; otherwise it
    // would keep its own size.
    scrollArea->setWidgetResizable(true);
    scrollAreaWidgetContents = new QWidget(scrollArea);
    docList = new QVBoxLayout(scrollAreaWidgetContents);
    scrollArea->setWidget(scrollAreaWidgetContents);
    main->addWidget(scrollArea, 1);
    auto* optionRow = new QHBoxLayout();
    optionBtn = new QPushButton("Options ^", this);
    optionBtn->setCheckable(true);
    optionBtn->setFlat(true);
    optionRow->addWidget(optionBtn);
    optionRow->addStretch();
    main->addLayout(optionRow);
    frame = new QFrame(this);
    frame->setObjectName("frame");
    frame->setStyleSheet("#frame { border-top: 1px solid #E3E3E3 }");
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    auto* optionLayout = new QFormLayout();
    optionLayout->setContentsMargins(0, 16, 0, 0);
    auto* dateRow = new QHBoxLayout();
    dateRow->setSpacing(5);
    label_ExpirationDate = new QLabel(frame);
    label_ExpirationDate->setProperty("class", "Body");
    dateTimeEdit_ExpirationDate = new QDateTimeEdit(frame);
    dateTimeEdit_ExpirationDate->setMinimumWidth(150);
    dateTimeEdit_ExpirationDate->setMaximumWidth(300);
    // Typing is blocked, so a new date comes in through the calendar button or a record;
    // setDateTime still works on a read-only edit.
    dateTimeEdit_ExpirationDate->setReadOnly(true);
    dateTimeEdit_ExpirationDate->setCalendarPopup(true);
    pushButton_OpenCalendar = new QPushButton(QIcon(":/icons/calendrier"), QString(), frame);
    pushButton_OpenCalendar->setFixedSize(25, 25);
    pushButton_OpenCalendar->setFocusPolicy(Qt::NoFocus);
    pushButton_OpenCalendar->setFlat(true);
    pushButton_OpenCalendar->setStyleSheet(
        "QPushButton { outline: none; border: none; background: transparent; }"
        " QPushButton:hover { background: #F1F1F1; }"
        " QPushButton:pressed { background: #E0E0E0; }");
    dateRow->addWidget(label_ExpirationDate);
    dateRow->addWidget(dateTimeEdit_ExpirationDate);
    dateRow->addWidget(pushButton_OpenCalendar);
    optionLayout->addRow(dateRow);
    frameLayout->addLayout(optionLayout);
    saveBtn = new QPushButton(frame);
    saveBtn->setStyleSheet(
        "QPushButton { padding: 2.5px 10px; border-radius: 10px; background-color: #D73F3F; color: white;"
        " font-weight: bold; font-size: 14px; } QPushButton:hover { background-color: #C9302C; }"
        " QPushButton:pressed { background-color: #B22222; }"
        " QPushButton:disabled { background-color: #A1A1A1; color: white; }");
    frameLayout->addWidget(saveBtn, 0, Qt::AlignRight);
    main->addWidget(frame);
    // Runs directly, so the frame is already shown or hidden when the queued resize connected
    // further down measures the layout.
    connect(optionBtn, &QPushButton::toggled, frame, &QWidget::setVisible);
    initTexts();

    // setDateTime pulls a later value back to this limit, whether it comes from a record or from
    // the calendar dialog. The limit is set at construction and does not move on while the window
    // stays open.
    dateTimeEdit_ExpirationDate->setMaximumDateTime(latest);
    dateTimeEdit_ExpirationDate->setDisplayFormat("dd/MM/yyyy hh:mm");
    dateTimeEdit_ExpirationDate->setStyleSheet("QDateTimeEdit::drop-down {    width: 0px;    border: none;}");
    emailBtn->setIcon(
        QIcon(ShareLinkEmailWidget::applyColorFilterToSvg(":/icons/email", QColor("#FFFFFF"), 30, 30)));
    linkBtn->setIcon(
        QIcon(ShareLinkEmailWidget::applyColorFilterToSvg(":/icons/copy", QColor("#FFFFFF"), 30, 30)));
    connect(linkBtn, &QToolButton::clicked, this, &UploadLinkWidget::requestLinkCopy);
    connect(emailBtn, &QToolButton::clicked, this, &UploadLinkWidget::sendEmail);
    connect(saveBtn, &QPushButton::clicked, this, &UploadLinkWidget::requestSave);
    connect(pushButton_OpenCalendar, &QPushButton::clicked, this, &UploadLinkWidget::onOpenCalendarClicked);
    // Queued to run once the toggle has been handled and the layout can report its new height.
    // Without a parent there is no outer window to refit, so the connection is left out.
    if (parent != nullptr)
        connect(optionBtn, &QPushButton::toggled, this, &UploadLinkWidget::resize, Qt::QueuedConnection);
    optionBtn->setChecked(false);
    // The button starts unchecked, so the setChecked(false) above emits no toggled signal and the
    // frame has to be hidden here.
    frame->setVisible(false);
}

void UploadLinkWidget::initTexts()
{
    linkWarningLabel->setText(internationalizationmanager::get("TV_GUI_CONTEXTMENU_ULINK_WARNING"));
    label_ExpirationDate->setText(
        internationalizationmanager::get("TV_GUI_CONTEXTMENU_ULINK_EXPIRATION_LINK"));
    saveBtn->setText(internationalizationmanager::get("TV_GUI_CONTEXTMENU_ULINK_SAVE"));
}

// Looks the path up on disk. An existing folder /home/Docs gives Docs, or an empty name if written
// with a trailing slash. Anything else counts as a file and gives its parent's name:
// /home/Docs/a.txt gives Docs, and so does a path in Docs that does not exist.
QString UploadLinkWidget::extractFolderName(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return path.endsWith('/') ? QString() : info.fileName();
    return QFileInfo(info.absolutePath()).fileName();
}

void UploadLinkWidget::setUploadLink(const UploadLink& record)
{
    const QString linkText = platform_address() + "/ul/" + record.key;
    const QString folderName = extractFolderName(record.path);
    // An empty key is treated as a refusal, also when creation failed for another reason. linkTxt
    // is then left alone and stays empty in a new window.
    if (record.key.isEmpty()) {
        auto* notice = new QWidget(scrollAreaWidgetContents);
        notice->setObjectName("refusalNotice");
        notice->setStyleSheet("background-color: #FFE6E6; border-radius: 5px; padding: 10px;");
        auto* layout = new QVBoxLayout(notice);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->setSpacing(5);
        auto* label = new QLabel(
            internationalizationmanager::get("TV_GUI_CONTEXTMENU_ULINK_NO_RECEIVE_PERMISSION"), notice);
        label->setStyleSheet("color: #CC0000; font-size: 14px; font-weight: bold; text-align: center;");
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
        docList->addWidget(notice);
        for (QToolButton* button : {linkBtn, emailBtn}) {
            button->setEnabled(false);
            button->setStyleSheet("background-color: #E0E0E0; color: #000000; border-radius: 5px;");
        }
    } else {
        auto* row = new LinkItemWidget(scrollAreaWidgetContents);
        row->setInfo(folderName, false, QString(), true);
        row->setRemovable(false);
        docList->addWidget(row);
        linkTxt->setText(linkText);
        dateTimeEdit_ExpirationDate->setDateTime(record.expiration_date);
    }
    // Kept in both cases: requestSave changes the expiry in this copy and sends it whole, so id
    // and key go back as they came.
    link = record;
    resize();
}

void UploadLinkWidget::requestLinkCopy() const
{
    emit linkCopyRequested(linkTxt->text());
}

void UploadLinkWidget::sendEmail() const
{
    emit sendEmailRequested(platform_address(), linkTxt->text());
}

void UploadLinkWidget::requestSave()
{
    link.expiration_date = linkrecords::shown_expiry(dateTimeEdit_ExpirationDate->dateTime());
    // Hides the options at once through toggled, while the queued resize waits until control is
    // back in the event loop.
    optionBtn->setChecked(false);
    emit saveRequested(link);
}

// exec() runs its own event loop until the dialog closes, so the dialog can live on the stack. An
// accepted date only changes the field; nothing is sent until requestSave.
void UploadLinkWidget::onOpenCalendarClicked()
{
    CustomDateTimeDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        dateTimeEdit_ExpirationDate->setDateTime(dialog.selectedDateTime());
}

// Sets the widget's own height first, because the window is then measured around it. If the layout
// asks for 380 the widget becomes 380 high; if it asks for 260 it stays at 300.
void UploadLinkWidget::resize()
{
    // As tall as what is shown needs (the options open), never below the design's height.
    setFixedHeight(std::max(default_height, layout()->totalSizeHint().height()));
    QWidget* top = window();
    if (top == nullptr || top == this)
        return;
    // Saved because adjustSize may change the width as well as the height.
    const int width = top->width();
    // An earlier setFixedSize leaves minimum and maximum equal, and adjustSize could not change
    // the height between them.
    top->setMaximumHeight(QWIDGETSIZE_MAX);
    top->setMinimumHeight(0);
    top->adjustSize();
    // adjustSize can stop short of the content on a low screen, so the widget's height is the
    // floor. Fixing the size again keeps the user from resizing the window.
    top->setFixedSize(width, std::max(top->height(), height()));
}
