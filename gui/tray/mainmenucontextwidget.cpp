/*
 * Builds a menu widget in code: a header with avatar, name and mail, a separator line and four
 * buttons. The name and mail labels hold sample words until setUserInfo replaces them. The avatar
 * starts from ProfilePicture, and setUserInitials swaps in drawn initials when no picture exists.
 * The pause button has a state, paused_, which its caption follows: clicks flip it and
 * showPauseButton resets it.
 */
#include "gui/tray/mainmenucontextwidget.h"

#include "MiscClasses/internationalizationmanager.h"
#include "api/profilepicture.h"
#include "gui/tray/initialsavatar.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariant>

namespace {

// Fits the picture inside 40 x 40 without distorting it: 200 x 100 becomes 40 x 20.
QPixmap avatar_sized(const QPixmap& pixmap)
{
    return pixmap.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

MainMenuContextWidget::MainMenuContextWidget(QWidget* parent) : CustomWidget(parent)
{
    setObjectName(QStringLiteral("MainMenuContextWidget"));
    // Setting "class" lets style sheet rules select the widget by role; the labels and buttons
    // below do the same.
    setProperty("class", QStringLiteral("ContextMenu"));
    resize(216, 200);
    setMinimumSize(216, 65);
    // Equal minimum and maximum widths fix the width at 216. The parts take at most 65 + 1 + 4 *
    // 32 = 194 pixels of height, which stays within 200.
    setMaximumSize(216, 200);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setWindowTitle(QStringLiteral("Form"));

    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_3"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* mainFrame = new QFrame(this);
    mainFrame->setObjectName(QStringLiteral("mainFrame"));
    mainFrame->setFrameShape(QFrame::NoFrame);
    mainFrame->setFrameShadow(QFrame::Plain);
    outer->addWidget(mainFrame);
    auto* column = new QVBoxLayout(mainFrame);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);

    auto* header = new QFrame(mainFrame);
    header->setObjectName(QStringLiteral("frame"));
    header->setMaximumHeight(65);
    header->setFrameShape(QFrame::NoFrame);
    auto* row = new QHBoxLayout(header);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(8);
    row->setContentsMargins(9, 9, 9, 9);
    row->setSizeConstraint(QLayout::SetMinimumSize);
    icon_ = new QLabel(header);
    icon_->setObjectName(QStringLiteral("icon"));
    icon_->setMinimumSize(34, 34);
    // Stretches the pixmap to the label's size, whatever size avatar_sized gave it.
    icon_->setScaledContents(true);
    icon_->setProperty("class", QStringLiteral("Heading2"));
    row->addWidget(icon_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    auto* names = new QVBoxLayout();
    names->setObjectName(QStringLiteral("verticalLayout_2"));
    names->setSpacing(2);
    name_ = new QLabel(QStringLiteral("name"), header);
    name_->setObjectName(QStringLiteral("name"));
    name_->setProperty("class", QStringLiteral("Body"));
    mail_ = new QLabel(QStringLiteral("mail"), header);
    mail_->setObjectName(QStringLiteral("mail"));
    mail_->setProperty("class", QStringLiteral("Body2_light"));
    names->addWidget(name_);
    names->addWidget(mail_);
    row->addLayout(names);
    // Item 1 is the column of names: it takes the spare width, and the icon keeps its own.
    row->setStretch(1, 1);
    column->addWidget(header);

    auto* separator = new QFrame(mainFrame);
    separator->setObjectName(QStringLiteral("frame_2"));
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Plain);
    separator->setMaximumHeight(1);
    // A Plain line is drawn in the foreground colour, so this property sets the colour of the
    // separator.
    separator->setStyleSheet(QStringLiteral("color: #ECECEC;"));
    column->addWidget(separator);

    pauseBtn_ = menuButton(mainFrame, "pauseBtn", "MAIN_MENU_PAUSE");
    settingsBtn_ = menuButton(mainFrame, "settingsBtn", "MAIN_MENU_SETTINGS");
    helpBtn_ = menuButton(mainFrame, "helpBtn", "MAIN_MENU_HELP");
    quitBtn_ = menuButton(mainFrame, "quitBtn", "MAIN_MENU_QUIT");
    for (QPushButton* button : {pauseBtn_, settingsBtn_, helpBtn_, quitBtn_})
        column->addWidget(button);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 1);
    shadow->setBlurRadius(8);
    shadow->setColor(QColor(128, 128, 128));
    setGraphicsEffect(shadow);

    icon_->setPixmap(avatar_sized(QPixmap::fromImage(ProfilePicture::getPicture())));

    connect(pauseBtn_, &QPushButton::clicked, this, &MainMenuContextWidget::onPauseButtonClicked);
    connect(settingsBtn_, &QPushButton::clicked, this, &MainMenuContextWidget::settingButtonClicked);
    connect(helpBtn_, &QPushButton::clicked, this, &MainMenuContextWidget::helpButtonClicked);
    connect(quitBtn_, &QPushButton::clicked, this, &MainMenuContextWidget::quitButtonClicked);
}

// Looks the caption up once, when the button is made. The parent owns the button, but the caller
// still has to add it to a layout.
QPushButton* MainMenuContextWidget::menuButton(QWidget* parent, const char* name, const char* key)
{
    auto* button = new QPushButton(internationalizationmanager::get(QLatin1String(key)), parent);
    button->setObjectName(QLatin1String(name));
    button->setFlat(true);
    button->setMaximumHeight(32);
    button->setLayoutDirection(Qt::LeftToRight);
    button->setProperty("class", QStringLiteral("Menu"));
    return button;
}

void MainMenuContextWidget::setUserInfo(const QString& name, const QString& mail)
{
    name_->setText(name);
    mail_->setText(mail);
}

void MainMenuContextWidget::setUserInitials(const QString& initials)
{
    // An existing picture takes precedence, and the initials are then dropped, not stored for
    // later.
    if (ProfilePicture::exists())
        return;
    // Margin 3/40 and diameter 34/40 of the side, text at 8/40 of it.
    const int side = 300;
    // Multiplying before dividing keeps the precision: 300 * 3 / 40 gives 22, 300 * 34 / 40 gives
    // 255 and 300 * 8 / 40 gives 60, while dividing first would cut 300 / 40 to 7 and give 21, 238
    // and 56.
    icon_->setPixmap(
        avatar_sized(initialsavatar::draw(initials, font(), side * 3 / 40, side * 34 / 40, side * 8 / 40)));
}

// Puts the caption and the state back to not paused without emitting a signal.
void MainMenuContextWidget::showPauseButton()
{
    pauseBtn_->setText(internationalizationmanager::get(QStringLiteral("MAIN_MENU_PAUSE")));
    paused_ = false;
}

void MainMenuContextWidget::onPauseButtonClicked()
{
    // State and caption change before the signal goes out, and the signal carries no state. After
    // showPauseButton, the first click shows MAIN_MENU_RESUME and the second MAIN_MENU_PAUSE.
    paused_ = !paused_;
    pauseBtn_->setText(internationalizationmanager::get(paused_ ? QStringLiteral("MAIN_MENU_RESUME")
                                                                : QStringLiteral("MAIN_MENU_PAUSE")));
    emit pauseButtonClicked();
}
