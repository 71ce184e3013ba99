/*
 * Shows an explanation and one button that opens the folder selection for the first task of the
 * record. The controller copies that task's id and reads the lock flag once, while it is built,
 * and does not keep the record, so later changes to either are not seen. A click goes from the
 * page's signal to selectFolders, which hands the id to the folder service.
 */
#include "gui/settings/foldersetting.h"

#include "gui/settings/pageform.h"
#include "gui/settings/settingservices.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace pageform;

FolderSettingWidget::FolderSettingWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FolderSettingWidget"));
    resize(400, 300);
    auto* root = new QVBoxLayout(this);
    root->setObjectName(QStringLiteral("verticalLayout"));
    margins(root, 0, 0, 0, 0, 0);

    QFrame* frame = borderless_frame(this, QStringLiteral("frame"));
    auto* column = new QVBoxLayout(frame);
    column->setObjectName(QStringLiteral("verticalLayout_3"));
    margins(column, 32, 24, 32, 24, 16);
    column->addWidget(label(frame, QStringLiteral("title"), text("FOLDER_SETTINGS_TITLE"), "Body2_sb"));
    auto* grey = new QFrame(frame);
    grey->setObjectName(QStringLiteral("frame_3"));
    grey->setFrameShape(QFrame::StyledPanel);
    grey->setFrameShadow(QFrame::Raised);
    // 65 less the 16 pixel margins above and below leaves the wrapped message at most 33.
    grey->setMaximumHeight(65);
    grey->setStyleSheet(QStringLiteral("background: #F6F6F6;"));
    auto* greyLayout = new QVBoxLayout(grey);
    greyLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    greyLayout->setContentsMargins(8, 16, 8, 16);
    QLabel* msg = label(grey, QStringLiteral("msg"), text("FOLDER_SETTINGS_MSG"), "Body2_sb");
    msg->setWordWrap(true);
    greyLayout->addWidget(msg);
    column->addWidget(grey);
    column->addStretch(1);
    // The stretch factor gives spare height to this frame and keeps the button row at the bottom.
    root->addWidget(frame, 1);

    QFrame* frame2 = borderless_frame(this, QStringLiteral("frame_2"));
    QFont font = frame2->font();
    font.setPointSize(14);
    frame2->setFont(font);
    auto* row = new QHBoxLayout(frame2);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setContentsMargins(32, 24, 32, 24);
    row->addStretch(1);
    configBtn =
        button(frame2, QStringLiteral("configBtn"), "FOLDER_SETTINGS_CONFIGURE", "Button secondary small");
    font.setPointSize(13);
    configBtn->setFont(font);
    row->addWidget(configBtn);
    root->addWidget(frame2);

    connect(configBtn, &QPushButton::clicked, this, &FolderSettingWidget::configButtonClicked);
}

void FolderSettingWidget::enableConfigure(bool enabled)
{
    configBtn->setEnabled(enabled);
}

FolderSettingController::FolderSettingController(const userconfig& record, QWidget* parent)
    : FolderSettingController(record, new FolderSettingWidget(parent))
{
}

// 0 doubles as no task. The empty check has to come first, because front() is undefined on an
// empty list.
FolderSettingController::FolderSettingController(const userconfig& record, FolderSettingWidget* page)
    : WidgetController(page, nullptr), taskId(record.tasks.empty() ? 0 : record.tasks.front().id)
{
    page->enableConfigure(taskId != 0 && !record.isConfigLocked);
    connect(page, &FolderSettingWidget::configButtonClicked, this, &FolderSettingController::selectFolders);
}

void FolderSettingController::selectFolders()
{
    // The slot is public, so it checks the id itself and does not rely on the disabled button.
    if (taskId != 0)
        settingservices::folders()->open(taskId, this);
}
