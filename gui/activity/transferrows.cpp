/*
 * Draws the rows of the transfers list as fixed-geometry widgets: a running or paused transfer
 * with a bar, speed and remaining time, and a waiting one with a button that moves it up. The
 * owner pushes new figures into a running row through its setters, and paused_ decides whether
 * speed and remaining time are accepted. Clicks go to the shared connection speed manager or
 * events manager by transfer id, and signals tell the rest of the GUI.
 */
#include "gui/activity/transferrows.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "gui/activity/activityservices.h"
#include "gui/fontmanager.h"
#include "gui/qtmiscmethods.h"
#include "gui/styling.h"
#include "http/connectionspeedmanager.h"
#include "presync/eventsmanager.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <cmath>

namespace {

// Labels are placed by hand, with no layout. Plain text keeps a file name holding tags from being
// read as markup.
QLabel* row_label(QWidget* parent, const char* name, const QRect& geometry, const QFont& font,
                  Qt::Alignment alignment)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    label->setFont(font);
    label->setAlignment(alignment);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The file name cut at its end to fit, the whole path as tool tip.
void show_file_name(QLabel* label, const std::string& path)
{
    QString name = QString::fromStdString(genericfilesystem::get_file_name(path));
    QtMiscMethods::truncate_text_for_container(name, label, QStringLiteral("..."), true);
    label->setText(name);
    label->setToolTip(QString::fromStdString(path));
}

// Style sheet rules that select on a dynamic property are not evaluated again when it changes,
// hence the repolish.
void set_polished_property(QWidget* widget, const char* name, const char* value)
{
    widget->setProperty(name, QString::fromLatin1(value));
    repolish(widget);
}

} // namespace

TransferInProgress::TransferInProgress(unsigned int id, const std::string& path, const std::string& size_text,
                                       TransferDirection::TransferDirection direction, bool paused,
                                       QWidget* parent)
    : QWidget(parent), direction_(direction), path_(path), size_text_(size_text), id_(id), paused_(paused)
{
    setObjectName(QStringLiteral("TransferInProgress"));
    setWindowTitle(QStringLiteral("TransferInProgress"));
    resize(400, 60);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("TransferProgressBar"));
    bar_->setGeometry(10, 30, 365, 20);
    bar_->setAlignment(Qt::AlignJustify | Qt::AlignVCenter);
    // 361 units on a bar 365 pixels wide make a unit about one pixel, which lets set_percent() use
    // the bar's value as an x position as well.
    bar_->setRange(0, bar_maximum);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    bar_->setOrientation(Qt::Horizontal);
    bar_->setInvertedAppearance(false);
    bar_->setTextDirection(QProgressBar::TopToBottom);
    pause_button_ = new QPushButton(this);
    pause_button_->setObjectName(QStringLiteral("bPauseTransfer"));
    pause_button_->setGeometry(378, 32, 16, 16);
    pause_button_->setFlat(true);
    pause_button_->setFocusPolicy(Qt::NoFocus);

    const QFont& tiny = fontmanager::get_instance()->getTiny1Font();
    speed_ =
        row_label(this, "lTransferSpeedText", QRect(180, 0, 191, 25), tiny, Qt::AlignRight | Qt::AlignBottom);
    percent_ =
        row_label(this, "lTransferPercent", QRect(0, 30, 50, 20),
                  fontmanager::get_instance()->getAlternateTiny1Font(), Qt::AlignRight | Qt::AlignVCenter);
    name_ =
        row_label(this, "lTransferFileName", QRect(10, 0, 171, 25), tiny, Qt::AlignLeft | Qt::AlignBottom);
    eta_ = row_label(this, "lEta", QRect(bar_->width() - 175, 30, 180, 20), tiny,
                     Qt::AlignRight | Qt::AlignVCenter);
    show_file_name(name_, path);
    const char* type = direction == TransferDirection::DOWNLOAD ? "download" : "upload";
    bar_->setProperty("TransferInProgressType", QString::fromLatin1(type));
    name_->setProperty("TransferInProgressType", QString::fromLatin1(type));
    bar_->setGraphicsEffect(QtMiscMethods::generate_shadow(0, 0, 5, 0, 0, 0, 70));
    QtMiscMethods::adapt_container_for_text_width(QStringLiteral("100%"), *percent_, 5);
    QtMiscMethods::adapt_container_for_text_height(QStringLiteral("100%"), *percent_, 0);
    percent_->setProperty("TransferInProgressPercentText", QStringLiteral("afterprogressbar"));
    set_percent(0);
    eta_->setFont(percent_->font());
    eta_->setProperty("TransferInProgressEtaText", QStringLiteral("afterprogressbar"));
    // Comes after the labels and the button exist, because make_paused() writes to them.
    make_paused(paused);
    connect(pause_button_, &QPushButton::clicked, this, &TransferInProgress::pauseButtonClicked,
            Qt::DirectConnection);
}

TransferInProgress::~TransferInProgress() = default;

// Moves the percentage label along with the bar. At 42.5 the text is 42%, the value is int(361 *
// 0.425) = 153 and the label spans x 108 to 158, inside the filled part; at 5 the value is 18 and
// the label starts at x 3, its text right-aligned past the fill.
void TransferInProgress::set_percent(double p)
{
    if (!(p >= 0))
        p = 0; // NaN too
    p = std::min(p, 100.0);
    percent_->setUpdatesEnabled(false);
    bar_->setUpdatesEnabled(false);
    const int old_value = bar_->value();
    percent_->setText(QString::number(static_cast<int>(std::trunc(p))) + QLatin1Char('%'));
    const int value = static_cast<int>(bar_maximum * p / 100.0);
    // 26 units are reached from about 7.2 percent. The style changes only on the step that crosses
    // the limit, so old_value has to be read before setValue().
    if (value >= 26) {
        percent_->setGeometry(value - 45, 32, 50, 16);
        if (old_value < 26)
            set_polished_property(percent_, "TransferInProgressPercentText", "inprogressbar");
    } else {
        percent_->setGeometry(value - 15, 32, 50, 16);
    }
    bar_->setValue(value);
    percent_->setUpdatesEnabled(true);
    bar_->setUpdatesEnabled(true);
    // Past half way the fill reaches the remaining-time label: 50 percent is 180 units and the bar
    // starts at x 10, so the fill ends near x 190, where the label begins. The label moves to the
    // left end once, guarded by eta_moved_.
    if (p > 50 && !eta_moved_) {
        eta_->move(15, 30);
        eta_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        set_polished_property(eta_, "TransferInProgressEtaText", "inprogressbar");
        eta_moved_ = true;
    }
}

// Ignored while paused, so the paused text that make_paused() wrote stays. The label gets a cut
// copy, the tooltip the full text.
void TransferInProgress::set_speed(const std::string& speed_text)
{
    if (paused_)
        return;
    const char* key =
        direction_ != TransferDirection::DOWNLOAD ? "TV_GUI_UPLOAD_INFOS" : "TV_GUI_DOWNLOAD_INFOS";
    const QString text = QString::fromStdString(
        internationalizationmanager::get_instance()->get_translation_for(key, size_text_, speed_text));
    QString shown = text;
    QtMiscMethods::truncate_text_for_container(shown, speed_, QStringLiteral("..."), true);
    speed_->setText(shown);
    speed_->setToolTip(text);
}

// An empty text keeps the last estimate; a paused row stays blank.
void TransferInProgress::set_eta(const std::string& eta_text)
{
    if (paused_ || eta_text.empty())
        return;
    eta_->setText(QString::fromStdString(eta_text));
}

// Changes the display and paused_, and does not tell the connection speed manager. Resuming leaves
// the paused text in place until the next set_speed(), which is accepted again once paused_ is
// false.
void TransferInProgress::make_paused(bool paused)
{
    if (paused) {
        pause_button_->setIcon(QIcon(QStringLiteral(":/play-button.png")));
        pause_button_->setIconSize(QSize(7, 11));
        pause_button_->setToolTip(activity::text("TV_GUI_TOOLTIP_RESUME_TRANSFER"));
        pause_button_->setGeometry(379, 32, 16, 16);
        speed_->setText(activity::text("TV_GUI_PAUSED"));
        speed_->setToolTip(QString());
        eta_->setText(QString());
    } else {
        pause_button_->setIcon(QIcon(QStringLiteral(":/pause-transfer-button.png")));
        pause_button_->setIconSize(QSize(6, 11));
        pause_button_->setToolTip(activity::text("TV_GUI_TOOLTIP_PAUSE_TRANSFER"));
        pause_button_->setGeometry(378, 32, 16, 16);
    }
    paused_ = paused;
}

// The row is switched first, then the manager is told by id. Only resuming emits a signal, which
// the list connects to the main window when there is one.
void TransferInProgress::pauseButtonClicked()
{
    if (paused_) {
        make_paused(false);
        ConnectionSpeedManager::get_instance()->unpause_transfer(id_);
        emit markTransfersAsUnpaused();
    } else {
        make_paused(true);
        ConnectionSpeedManager::get_instance()->pause_transfer(id_);
    }
}

// A QWidget subclass does not paint its style sheet background by itself, so it is drawn here.
void TransferInProgress::paintEvent(QPaintEvent*)
{
    paint_style_background(this);
}

TransferInStandby::TransferInStandby(unsigned int id, const std::string& path, QWidget* parent)
    : QWidget(parent), path_(path), id_(id)
{
    setObjectName(QStringLiteral("TransferInStandby"));
    setWindowTitle(QStringLiteral("TransferInStandby"));
    resize(400, 30);
    bring_top_ = new QPushButton(this);
    bring_top_->setObjectName(QStringLiteral("bBringTop"));
    bring_top_->setGeometry(371, 5, 31, 23);
    bring_top_->setFlat(true);
    bring_top_->setFocusPolicy(Qt::NoFocus);
    bring_top_->setIcon(QIcon(QStringLiteral(":/bring-top.png")));
    bring_top_->setIconSize(QSize(10, 15));
    bring_top_->setToolTip(activity::text("TV_GUI_TOOLTIP_PRIORITIZE_TRANSFER"));
    name_ = row_label(this, "lTransferStandbyFileName", QRect(10, 0, 351, 30),
                      fontmanager::get_instance()->getTiny1Font(), Qt::AlignLeft | Qt::AlignVCenter);
    show_file_name(name_, path);
    connect(bring_top_, &QPushButton::clicked, this, &TransferInStandby::bringTopButtonClicked,
            Qt::DirectConnection);
}

TransferInStandby::~TransferInStandby() = default;

// The signal goes out only when the events manager reports success, so a refused request leaves
// the list's order as it was.
void TransferInStandby::bringTopButtonClicked()
{
    if (eventsmanager::get_instance()->prioritize_transfer(id_))
        emit prioritizeTransfer(id_);
}

void TransferInStandby::paintEvent(QPaintEvent*)
{
    paint_style_background(this);
}
