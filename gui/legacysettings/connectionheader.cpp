#include "gui/legacysettings/connectionheader.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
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

} // namespace

TolvaneConnectionHeader::TolvaneConnectionHeader(QWidget* parent) : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TolvaneConnectionHeader"));
    resize(400, 40);
    state_icon_label = plain_label(this, "lConnectionStateIcon", 368, 12, 24, 19);
    logo_label = plain_label(this, "lLogo", 9, 5, 101, 30);
    logo_label->setPixmap(QPixmap(QStringLiteral(":/logo-header.png")));
    state_text_label = plain_label(this, "lConnectionStateText", 120, 0, 241, 22);
    infos_label = plain_label(this, "lConnectionInfosText", 120, 22, 243, 18);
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
    state_text_label->style()->unpolish(state_text_label);
    state_text_label->style()->polish(state_text_label);
}

void TolvaneConnectionHeader::set_connexion_infos(const QString& text)
{
    infos_label->setText(text);
}

void TolvaneConnectionHeader::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

TrayArrow::TrayArrow(orientation towards, QWidget* parent) : QLabel(parent), towards(towards)
{
    setObjectName(QStringLiteral("TrayArrow"));
    setAttribute(Qt::WA_TranslucentBackground);
    if (towards == up || towards == down)
        resize(39, 10);
    else
        resize(10, 39);
}

void TrayArrow::paintEvent(QPaintEvent*)
{
    const qreal w = width();
    const qreal h = height();
    QPainterPath path;
    switch (towards) {
    case up:
        path.moveTo(0, h), path.lineTo(w / 2, 0), path.lineTo(w, h);
        break;
    case down:
        path.moveTo(0, 0), path.lineTo(w / 2, h), path.lineTo(w, 0);
        break;
    case left:
        path.moveTo(w, 0), path.lineTo(0, h / 2), path.lineTo(w, h);
        break;
    case right:
        path.moveTo(0, 0), path.lineTo(w, h / 2), path.lineTo(0, h);
        break;
    }
    path.closeSubpath();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, QColor(0, 0, 0, 150));
}
