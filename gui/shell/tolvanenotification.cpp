/*
 * Builds a frameless popup, fades it in near the taskbar and takes it away again. Showing goes
 * through setVisible, which gets a spot from placement and starts animation_timer; animationEffect
 * then steps background_alpha and, at full strength, hands over to display_timer, whose timeout
 * calls hideEffect. Hiding runs the same fade backwards, and the window is really hidden when that
 * fade ends. Mouse events pause, restart or cut short this cycle depending on notification_type.
 */
#include "gui/shell/tolvanenotification.h"

#include "MiscClasses/containerkeys.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/miscmethods.h"
#include "MiscClasses/msgdispatch.h"
#include "MiscClasses/tolvaneconstants.h"
#include "gui/fontmanager.h"
#include "gui/qtmiscmethods.h"
#include "gui/windowhints.h"
#include "storage/configurationmanager.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopWidget>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString translated(const std::string& key)
{
    return QString::fromStdString(internationalizationmanager::get_instance()->get_translation_for(key));
}

QString translated(const std::string& key, const std::string& argument)
{
    return QString::fromStdString(
        internationalizationmanager::get_instance()->get_translation_for(key, argument));
}

} // namespace

TolvaneNotification::TolvaneNotification(const std::string& text, NotificationType type, bool hide_buttons,
                                         QWidget* parent)
    : QDialog(parent), notification_type(type), notification_text(text), show_hide_buttons(hide_buttons),
      animation_timer(std::make_unique<QTimer>()), display_timer(std::make_unique<QTimer>())
{
    // init creates text_label and the timer connections, so it runs before the text is set.
    // adjustSize comes last so that the height fits the wrapped text, within the 70 to 400 pixels
    // init allows.
    init();
    text_label->setText(shown_text(type, text));
    adjustSize();
}

TolvaneNotification::~TolvaneNotification() = default;

// Needs no popup, so user_notices takes its wording from here too. For PathUpdate the text is a
// path of which only the file name is shown, for PathsUpdate it is the count put into the
// translation, and both error kinds ignore it.
QString TolvaneNotification::shown_text(NotificationType type, const std::string& text)
{
    switch (type) {
    case PathUpdate:
        return translated("TV_GUI_NOTIFICATION_PATH_UPDATE", genericfilesystem::get_file_name(text));
    case PathsUpdate:
        return translated("TV_GUI_NOTIFICATION_PATHS_UPDATE", text);
    case GenericError:
        return translated("TV_GUI_NOTIFICATION_GENERIC_ERROR");
    case RemoteRightError:
        return translated("TV_GUI_NOTIFICATION_REMOTE_RIGHT_ERROR");
    // These kinds bring finished text, which is shown as given, without translation.
    case FreeText:
    case UpdateDll:
        break;
    }
    return QString::fromStdString(text);
}

void TolvaneNotification::init()
{
    setObjectName(QStringLiteral("TolvaneNotification"));
    windowhints::set_product_title(this);
    resize(430, 16);
    setMinimumSize(430, 70);
    setMaximumSize(430, 400);
    // Needed for the background's alpha to show the desktop through it, and for the 10 pixel
    // margin around the background to stay clear.
    setAttribute(Qt::WA_TranslucentBackground);
    // Keeps the keyboard focus in the window the user is working in when the popup appears.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    const QFont normal = fontmanager::get_instance()->getNormalFont();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    background = new QWidget(this);
    background->setObjectName(QStringLiteral("NotificationTransparentBlackBackground"));
    outer->addWidget(background);
    auto* grid = new QGridLayout(background);
    grid->setContentsMargins(7, 5, 6, show_hide_buttons ? 5 : 12);
    grid->setVerticalSpacing(1);
    grid->setHorizontalSpacing(6);
    background->setGraphicsEffect(QtMiscMethods::generate_shadow(0, 0, 10, 0, 0, 0, 170));

    auto* logo = new QLabel(background);
    logo->setObjectName(QStringLiteral("NotificationTitleIcon"));
    logo->setPixmap(QIcon(QStringLiteral(":/icons/logo")).pixmap(26, 26));
    logo->setFixedSize(26, 26);
    logo->setScaledContents(true);
    grid->addWidget(logo, 0, 0, Qt::AlignTop);

    auto* title = new QLabel(QString::fromStdString(tolvaneconstants::PRODUCT_NAME), background);
    title->setObjectName(QStringLiteral("NotificationTitle"));
    QFont bold = normal;
    bold.setWeight(75);
    bold.setBold(true);
    title->setFont(bold);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title->setMinimumWidth(10);
    title->setMaximumWidth(340);
    title->setFixedHeight(logo->height());
    grid->addWidget(title, 0, 1, 1, 2, Qt::AlignTop);

    auto* close = new QPushButton(background);
    close->setObjectName(QStringLiteral("NotificationCloseButton"));
    close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close->setIconSize(QSize(15, 15));
    close->setFlat(true);
    close->setFixedSize(20, 20);
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QPushButton::clicked, this, &TolvaneNotification::hideEffect, Qt::DirectConnection);
    grid->addWidget(close, 0, 3, Qt::AlignTop | Qt::AlignRight);

    text_label = new QLabel(background);
    text_label->setObjectName(QStringLiteral("NotificationText"));
    // File names come from the disk or the platform: never markup.
    text_label->setTextFormat(Qt::PlainText);
    text_label->setFont(normal);
    text_label->setWordWrap(true);
    text_label->setFixedWidth(340);
    text_label->setMinimumHeight(30);
    text_label->setMaximumHeight(5000);
    grid->addWidget(text_label, 1, 1, 1, 2);

    if (show_hide_buttons) {
        // The row has no parent yet: grid->addLayout below takes it over and moves its buttons
        // under background, where the white text rule of paint_background reaches them.
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        QFont underlined = normal;
        underlined.setUnderline(true);
        underlined.setPointSizeF(normal.pointSizeF() - 1);
        const auto make = [&](const char* name, const char* key) {
            auto* button = new QPushButton(translated(key), this);
            button->setObjectName(QString::fromLatin1(name));
            button->setGeometry(0, 0, 85, 15);
            button->setFont(underlined);
            button->setFlat(true);
            button->setFocusPolicy(Qt::NoFocus);
            button->setCursor(Qt::PointingHandCursor);
            row->addWidget(button);
            return button;
        };
        hide_text = make("NotificationHideText", "TV_GUI_HIDE_NOTIFICATION");
        hide_one_hour = make("NotificationHideOneHour", "TV_GUI_HIDE_NOTIF_ONE_HOUR");
        hide_four_hours = make("NotificationHideFourHours", "TV_GUI_HIDE_NOTIF_FOURS_HOURS");
        hide_forever = make("NotificationHideForever", "TV_GUI_HIDE_NOTIF_PERMANENTLY");
        // The three choices stay hidden until hide_button_clicked swaps them for hide_text.
        hide_one_hour->hide();
        hide_four_hours->hide();
        hide_forever->hide();
        connect(hide_text, &QPushButton::clicked, this, &TolvaneNotification::hide_button_clicked,
                Qt::DirectConnection);
        // The number is the length of the mute in hours; 0 stands for good. It is copied into the
        // lambda because the pair is gone once the loop ends.
        for (const auto& pair : {std::make_pair(hide_one_hour, 1), std::make_pair(hide_four_hours, 4),
                                 std::make_pair(hide_forever, 0)}) {
            const int hours = pair.second;
            connect(pair.first, &QPushButton::clicked, this,
                    [this, hours] { hide_notification_clicked(hours); });
        }
        grid->addLayout(row, 2, 0, 1, 4, Qt::AlignBottom | Qt::AlignRight);
    }

    connect(animation_timer.get(), &QTimer::timeout, this, &TolvaneNotification::animationEffect,
            Qt::DirectConnection);
    connect(display_timer.get(), &QTimer::timeout, this, &TolvaneNotification::hideEffect,
            Qt::DirectConnection);
    // One start gives one hideEffect. animation_timer keeps repeating instead, until
    // animationEffect stops it.
    display_timer->setSingleShot(true);
}

// Called again at each fade step, as the alpha is part of the style sheet text. The object name in
// the selector keeps the dark colour off the child widgets.
void TolvaneNotification::paint_background()
{
    background->setStyleSheet(
        QStringLiteral(
            "QWidget#NotificationTransparentBlackBackground { background-color : rgba(35,31,32, %1); }"
            " QLabel, QPushButton { color : white; }")
            .arg(background_alpha));
}

// QRect's right and bottom are the last pixels inside the screen. The window goes 7 pixels past
// the corner because its outer 10 are transparent: on a 1920x1080 screen with a bottom bar at
// 1040, a 430x100 popup lands at x = 1919 - 430 + 7 = 1496 and y = 1040 - 100 + 7 = 947. Edge 1 is
// a bar at the top, 2 left, 3 right and 4 bottom.
std::optional<QPoint> TolvaneNotification::placement(const QRect& screen, const TaskbarPosition& bar,
                                                     const QSize& size, const std::optional<QRect>& neighbour)
{
    const int sx2 = screen.right();
    const int sy2 = screen.bottom();
    const int w = size.width();
    const int h = size.height();
    const int right_x = sx2 - w + 7;
    int x = right_x;
    int y = 0;
    if (bar.edge == 3)
        x = sx2 + (bar.left - bar.right) - w + 7;
    else if (bar.edge == 2)
        x = bar.right - 6;
    // Without a neighbour there is always a position; the checks for room apply to stacking only.
    if (!neighbour) {
        switch (bar.edge) {
        case 4:
            y = bar.top - h + 7;
            break;
        case 1:
            y = bar.bottom - 6;
            break;
        default:
            y = sy2 - h + 7;
            break;
        }
        return QPoint(x, y);
    }
    // Popups stack downwards from a top bar and upwards otherwise. Frames overlap by 16 pixels,
    // less than their two 10 pixel margins together, so 4 pixels remain between the visible cards.
    if (bar.edge == 1) {
        y = neighbour->top() + neighbour->height() - 16;
        if (y + h > sy2)
            return std::nullopt;
    } else {
        y = neighbour->top() - h + 16;
    }
    if (y < 0)
        return std::nullopt;
    return QPoint(x, y);
}

// Uses the current size, so the text must be laid out before this runs. Returns false without
// moving the window when placement finds no room.
bool TolvaneNotification::set_notification_position()
{
    const QRect screen = QApplication::desktop()->screenGeometry(this);
    const std::optional<QPoint> at =
        placement(screen, osintegration::get_taskbar_position(this), size(),
                  has_neighbor ? std::optional<QRect>(neighbor_rect) : std::nullopt);
    if (!at)
        return false;
    move(*at);
    return true;
}

// show and hide both end up here. If no position is found, the popup stays unshown, no timer
// starts and positioning_error is set. Hiding only reverses the fade; animationEffect makes the
// real QDialog call later.
void TolvaneNotification::setVisible(bool visible)
{
    if (visible) {
        if (!set_notification_position()) {
            positioning_error = true;
            return;
        }
        positioning_error = false;
        // Painted before the window appears, so that its first frame has the alpha the fade starts
        // from.
        paint_background();
        QDialog::setVisible(true);
        fading_in = true;
    } else {
        fading_in = false;
    }
    animation_timer->setInterval(FADE_STEP_MS);
    animation_timer->start();
}

// One step of the fade. From 0 it takes 21 steps of 20 ms, about 420 ms, to reach 210; fading out
// from there ends at 10 after 20 steps. A reversal midway goes on from the current alpha, so there
// is no jump.
void TolvaneNotification::animationEffect()
{
    background_alpha += fading_in ? 10 : -10;
    paint_background();
    if (fading_in && background_alpha >= 210) {
        animation_timer->stop();
        // A GenericError popup gets no countdown here and stays until it is clicked or closed, or
        // until the pointer has left it and leaveEvent starts one.
        if (notification_type != GenericError)
            restartTimer(DISPLAY_MS);
    } else if (!fading_in && background_alpha <= 10) {
        animation_timer->stop();
        // Calls the base class directly: the override would only start another fade.
        QDialog::setVisible(false);
    }
}

// Starting a running timer begins its countdown anew, so calls do not add up.
void TolvaneNotification::restartTimer(int ms)
{
    display_timer->setInterval(ms);
    display_timer->start();
}

bool TolvaneNotification::displayTimerActive() const
{
    return display_timer->isActive();
}

int TolvaneNotification::displayTimerInterval() const
{
    return display_timer->interval();
}

bool TolvaneNotification::fading() const
{
    return animation_timer->isActive();
}

// Takes effect at the next show, since the position is worked out only in setVisible; a popup
// already on screen does not move.
void TolvaneNotification::set_neighbor(const QRect& rect)
{
    neighbor_rect = rect;
    has_neighbor = true;
}

void TolvaneNotification::remove_neighbor()
{
    has_neighbor = false;
}

// The path of the close button and of the expired timer. aboutToClosed is emitted before the
// fade-out begins, while the window is still visible; hiding through mousePressEvent or the mute
// buttons does not emit it.
void TolvaneNotification::hideEffect()
{
    emit aboutToClosed();
    hide();
}

// Only the left button triggers the action of the kind, but a press of another button still
// dismisses the popup. A left press on one of the child buttons is handled by that button and does
// not arrive here.
void TolvaneNotification::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        switch (notification_type) {
        case PathUpdate:
            miscmethods::browse_to_file(notification_text);
            break;
        case PathsUpdate:
            emit showRecentsTab();
            break;
        case GenericError:
            emit showErrorsTab();
            break;
        case UpdateDll:
            // This kind stays open after the click, so its countdown is stopped to keep it from
            // vanishing.
            display_timer->stop();
            emit updateDllNotifClicked();
            break;
        case FreeText:
        case RemoteRightError:
            break;
        }
    }
    if (notification_type != UpdateDll)
        hide();
}

// Hovering holds the popup open by stopping the countdown. UpdateDll keeps counting under the
// pointer.
void TolvaneNotification::enterEvent(QEvent* event)
{
    if (display_timer->isActive() && notification_type != UpdateDll)
        display_timer->stop();
    QDialog::enterEvent(event);
}

void TolvaneNotification::leaveEvent(QEvent* event)
{
    // No countdown starts during a fade: a fade-in starts its own at the end, and a fade-out is
    // already closing the popup.
    if (!animation_timer->isActive() && notification_type != UpdateDll)
        restartTimer(AFTER_LEAVE_MS);
    QDialog::leaveEvent(event);
}

// Needs the buttons that init makes only when show_hide_buttons is true; without them these
// pointers are null.
void TolvaneNotification::hide_button_clicked()
{
    hide_one_hour->show();
    hide_four_hours->show();
    hide_forever->show();
    hide_text->hide();
}

// 0 switches transfer notices off in the saved settings, a positive number mutes them for that
// many hours, and a negative one only hides the popup.
void TolvaneNotification::hide_notification_clicked(int hours)
{
    if (hours == 0) {
        configurationmanager* settings = configurationmanager::get_instance();
        settings->set_transfers_notifications(false);
        settings->save_config_file();
    } else if (hours > 0) {
        // The GUI updater reads the mute's end and frees the record.
        auto mute = std::make_unique<genericcontainer<std::string>>();
        // Stores the moment the mute ends, not its length: 4 hours at 10:00 gives 14400 seconds
        // later, 14:00.
        mute->set(containerkeys::MSG_DIS_NOTIFS, QDateTime::currentDateTime().addSecs(3600LL * hours));
        msgdispatch::get_instance()->add(mute.release());
    }
    hide();
}
