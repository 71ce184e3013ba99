/*
 * Draws two pieces of the settings window: a band with logo, connection state and notice, and a
 * small triangle that points one of four ways. The band's constructor fits the fonts of the two
 * text labels to sample texts while the labels are still empty, and the setters fill in the words
 * later. The state text and the style property that goes with it are set by separate calls, and
 * neither changes the other.
 */
#include "gui/legacysettings/connectionheader.h"

#include "MiscClasses/conversions.h"
#include "gui/fontmanager.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/qtmiscmethods.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QStyle>
#include <QStyleOption>

namespace {

QLabel* plain_label(QWidget* parent, const char* name, int x, int y, int w, int h)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(x, y, w, h);
    // Account names and states come from outside: never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The label's font shrunk until the longest text it is meant to show fits;
// the label itself stays empty.
void fit_for(QLabel* label, const QFont& font, Qt::Alignment alignment, const char* key)
{
    label->setFont(font);
    label->setAlignment(alignment);
    const QString longest = legacytext::text(key);
    QtMiscMethods::adapt_container_for_text_width(longest, *label, 5);
    QtMiscMethods::adapt_container_for_text_height(longest, *label, 0);
}

} // namespace

TolvaneConnectionHeader::TolvaneConnectionHeader(QWidget* parent) : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TolvaneConnectionHeader"));
    resize(400, 40);
    infos_label = plain_label(this, "lConnectionInfosText", 120, 22, 243, 18);
    fit_for(infos_label, fontmanager::get_instance()->getTiny1Font(), Qt::AlignRight | Qt::AlignTop,
            "TV_GUI_SAVING_SETTINGS_MSG");
    // Starts at 368, 5 pixels right of the notice label, which ends at 120 + 243 = 363.
    state_icon_label = plain_label(this, "lConnectionStateIcon", 368, 12, 24, 19);
    logo_label = plain_label(this, "lLogo", 9, 5, 101, 30);
    logo_label->setToolTip(QStringLiteral("Brindlecove Ruved V") +
                           QString::fromStdString(conversions::version_to_string(version_tuple(2, 1, 25))));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(logo_label->sizePolicy().hasHeightForWidth());
    logo_label->setSizePolicy(policy);
    logo_label->setPixmap(QPixmap(QStringLiteral(":/logo-header.png")));
    logo_label->setScaledContents(false);
    state_text_label = plain_label(this, "lConnectionStateText", 120, 0, 241, 22);
    fit_for(state_text_label, fontmanager::get_instance()->getAlternateTiny1Font(),
            Qt::AlignRight | Qt::AlignBottom, "TV_GUI_DISCONNECTED");
}

void TolvaneConnectionHeader::set_connexion_state(const QString& text)
{
    state_text_label->setText(text);
}

QString TolvaneConnectionHeader::get_connexion_state() const
{
    return state_text_label->text();
}

void TolvaneConnectionHeader::set_connexion_state_property(const std::string& value)
{
    state_text_label->setProperty("Connectionstate", QString::fromStdString(value));
    // A style sheet rule that selects on a dynamic property is not evaluated again when the
    // property changes; unpolish followed by polish makes the style apply to the label anew.
    state_text_label->style()->unpolish(state_text_label);
    state_text_label->style()->polish(state_text_label);
}

void TolvaneConnectionHeader::set_connexion_infos(const QString& text)
{
    infos_label->setText(text);
}

void TolvaneConnectionHeader::paintEvent(QPaintEvent*)
{
    // A QWidget subclass does not paint its style sheet background by itself; drawing PE_Widget
    // with an option taken from this widget does it.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

TrayArrow::TrayArrow(orientation towards, QWidget* parent) : QLabel(parent), towards(towards)
{
    setObjectName(QStringLiteral("TrayArrow"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The long side runs along the window edge: 39 x 10 for up and down, 10 x 39 for left and
    // right. The points in paintEvent are fixed numbers that fit these sizes, so change both
    // together.
    if (towards == up || towards == down)
        resize(39, 10);
    else
        resize(10, 39);
}

void TrayArrow::paintEvent(QPaintEvent*)
{
    QPolygon triangle;
    switch (towards) {
    case up:
        // Base on the bottom row, tip in the middle of the top row: 19 is halfway between 0 and
        // 38.
        triangle << QPoint(0, 9) << QPoint(19, 0) << QPoint(38, 9);
        break;
    case down:
        triangle << QPoint(0, 0) << QPoint(39, 0) << QPoint(19, 10);
        break;
    case left:
        triangle << QPoint(9, 0) << QPoint(0, 19) << QPoint(9, 38);
        break;
    case right:
        triangle << QPoint(0, 0) << QPoint(9, 19) << QPoint(0, 38);
        break;
    // A value outside the four enumerators draws nothing.
    default:
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a pen there is no outline, only the fill, whose alpha of 140 out of 255 (about 55
    // percent) lets the background through.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(35, 31, 32, 140));
    painter.drawPolygon(triangle, Qt::WindingFill);
}
