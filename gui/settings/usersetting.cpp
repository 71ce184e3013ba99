/*
 * Shows the platform address and login of the account and offers Reset and Repair, each behind a
 * confirmation. The widget only displays and forwards: its button clicks become its own signals.
 * The controller fills the widget once from the configuration record, then answers those signals
 * by asking the message service and, on OK, calling the maintenance service. Later changes to the
 * record do not reach the page by themselves.
 */
#include "gui/settings/usersetting.h"

#include "gui/settings/pageform.h"
#include "gui/settings/settingservices.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace pageform;

namespace {

// Puts a caption above its input in a frame of their own. Both arrive with another parent and move
// to the group here, so they are deleted with it; the caller still has to place the returned group
// in a layout.
QFrame* field_group(QWidget* parent, const QString& name, const QString& layoutName, QLabel* caption,
                    QLineEdit* input)
{
    QFrame* group = borderless_frame(parent, name);
    auto* column = new QVBoxLayout(group);
    column->setObjectName(layoutName);
    margins(column, 0, 0, 0, 0, 8);
    caption->setParent(group);
    input->setParent(group);
    column->addWidget(caption);
    column->addWidget(input);
    return group;
}

} // namespace

UserSettingWidget::UserSettingWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("UserSettingWidget"));
    resize(400, 320);
    auto* root = new QVBoxLayout(this);
    root->setObjectName(QStringLiteral("verticalLayout_3"));
    margins(root, 0, 0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    root->addWidget(frame);
    auto* body = new QVBoxLayout(frame);
    body->setObjectName(QStringLiteral("verticalLayout_2"));
    margins(body, 0, 0, 0, 0, 0);
    auto* fields = new QVBoxLayout();
    fields->setObjectName(QStringLiteral("verticalLayout"));
    margins(fields, 32, 24, 32, 24, 24);
    body->addLayout(fields, 1);

    addrInput = line_input(frame, QStringLiteral("addrInput"));
    // Read-only blocks typing but still lets the user select and copy the text, and setText from
    // the setters below works as usual.
    addrInput->setReadOnly(true);
    addrInput->setPlaceholderText(QStringLiteral("drive.example.com"));
    idInput = line_input(frame, QStringLiteral("idInput"));
    idInput->setReadOnly(true);
    idInput->setPlaceholderText(QStringLiteral("jane.doe"));
    fields->addWidget(field_group(
        frame, QStringLiteral("frame_2"), QStringLiteral("verticalLayout_4"),
        label(frame, QStringLiteral("platform"), text("USER_SETTINGS_PLATFORM"), "Body2_sb"), addrInput));
    fields->addWidget(field_group(frame, QStringLiteral("frame_3"), QStringLiteral("verticalLayout_5"),
                                  label(frame, QStringLiteral("id"), text("USER_SETTINGS_ID"), "Body2_sb"),
                                  idInput));
    // This stretch takes the spare height, so both groups stay at the top.
    fields->addStretch(1);

    auto* buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("horizontalLayout_2"));
    margins(buttons, 32, 24, 32, 24, 12);
    // The leading stretch pushes both buttons to the right edge.
    buttons->addStretch(1);
    resetBtn = button(frame, QStringLiteral("resetBtn"), "USER_SETTINGS_RESET", "Button primary small");
    repairBtn = button(frame, QStringLiteral("repairBtn"), "USER_SETTINGS_REPAIR", "Button secondary small");
    buttons->addWidget(resetBtn);
    buttons->addWidget(repairBtn);
    body->addLayout(buttons);

    connect(resetBtn, &QPushButton::clicked, this, &UserSettingWidget::resetButtonClicked);
    connect(repairBtn, &QPushButton::clicked, this, &UserSettingWidget::repairButtonClicked);
}

void UserSettingWidget::setPlatformAddress(const QString& address)
{
    addrInput->setText(address);
}

void UserSettingWidget::setUsername(const QString& name)
{
    idInput->setText(name);
}

// The lock works through the buttons: a disabled QPushButton emits no clicked, so neither signal
// goes out and the controller is not asked.
void UserSettingWidget::setLocked(bool locked)
{
    resetBtn->setEnabled(!locked);
    repairBtn->setEnabled(!locked);
}

UserSettingController::UserSettingController(const userconfig& record, QWidget* parent)
    : UserSettingController(record, new UserSettingWidget(parent))
{
}

// Takes a page that already exists; the other constructor creates one and ends up here too, so the
// filling and connecting are done in one place.
UserSettingController::UserSettingController(const userconfig& record, UserSettingWidget* page)
    : WidgetController(page, nullptr)
{
    page->setPlatformAddress(QString::fromStdString(record.apiHost));
    page->setUsername(QString::fromStdString(record.username));
    page->setLocked(record.isConfigLocked);
    connect(page, &UserSettingWidget::resetButtonClicked, this, &UserSettingController::resetConfig);
    connect(page, &UserSettingWidget::repairButtonClicked, this, &UserSettingController::repairConfig);
}

// Both services are looked up at each call, so one installed after the page was built is the one
// used. Without an OK nothing happens.
void UserSettingController::resetConfig()
{
    if (settingservices::messages()->confirm(text("RESET_CONFIG")))
        settingservices::upkeep()->reset();
}

void UserSettingController::repairConfig()
{
    if (settingservices::messages()->confirm(text("REPAIR_CONFIG")))
        settingservices::upkeep()->repair();
}
