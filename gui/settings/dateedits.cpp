/*
 * Gives a date field a blank state and wraps it in a widget with its own calendar and clear
 * buttons. The blank state is the field's minimum date, shown as a space and read back as a null
 * QDate, so null dates pass in and out while the underlying QDateEdit holds a valid one.
 * TolvaneDateEdit lays its buttons over the field; the calendar button fills a blank field with
 * the default date, then clicks the field's own arrow to open the dark calendar.
 */
#include "gui/settings/dateedits.h"

#include "gui/fakestyle.h"
#include "gui/qtmiscmethods.h"
#include "gui/tolvanebutton.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QTableView>

NullDateEdit::NullDateEdit(QWidget* parent) : QDateEdit(parent)
{
    // Qt shows this text in place of the minimum date. It must not be empty, because an empty
    // string turns the feature off.
    setSpecialValueText(QStringLiteral(" "));
}

NullDateEdit::NullDateEdit(const QDate& date, QWidget* parent) : QDateEdit(date, parent)
{
    setSpecialValueText(QStringLiteral(" "));
}

// A real date equal to the minimum cannot be told from blank and also comes back null.
QDate NullDateEdit::nullDate() const
{
    return date() == minimumDate() ? QDate() : date();
}

// QDateEdit::setDate ignores an invalid date, which would leave the old one showing, so null is
// mapped to the minimum. This hides a non-virtual method: a call through a QDateEdit pointer skips
// the mapping.
void NullDateEdit::setDate(const QDate& value)
{
    if (!value.isValid()) {
        QDateEdit::setDate(minimumDate());
        return;
    }
    QDateEdit::setDate(value);
}

void NullDateEdit::clear()
{
    QDateEdit::setDate(minimumDate());
}

void NullDateEdit::contextMenuEvent(QContextMenuEvent* event)
{
    if (QMenu* menu = QtMiscMethods::generate_custom_popup_menu(lineEdit()))
        menu->popup(event->globalPos());
}

namespace {

const char* const calendar_sheet = R"(
QMenu { background-color: rgb(82,80,80); color: white; }
QMenu::item:selected { background-color: rgba(65,65,66,229); }
QToolButton { icon-size: 10px, 10px; background-color: rgb(82,80,80); }
QAbstractItemView { selection-background-color: rgba(65,65,66,229); selection-color: white; }
QTableView { background-color: rgb(82,80,80); color: white; }
QListView { background-color: red; }
#qt_calendar_navigationbar { background-color: rgb(82,80,80); }
QSpinBox { selection-background-color: rgb(61,61,62); selection-color: white; color: black; padding-right: 5px;
           background-color: rgb(240,240,240); border-width: 1px; }
QSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right; background-color: rgb(82,80,80);
                      border-width: 1px; }
QSpinBox::up-button:hover { background-color: rgb(65,65,66); }
QSpinBox::up-arrow { image: url(:/arrow-up.png); }
QSpinBox::up-arrow:disabled, QSpinBox::up-arrow:off { image: none; }
QSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right;
                        background-color: rgb(82,80,80); border-width: 1px; border-top-width: 0; }
QSpinBox::down-button:hover { background-color: rgb(65,65,66); }
QSpinBox::down-arrow { image: url(:/arrow-down.png); }
QSpinBox::down-arrow:disabled, QSpinBox::down-arrow:off { image: none; }
QWidget#qt_calendar_monthbutton, QWidget#qt_calendar_yearbutton { color: white; }
)";

} // namespace

TolvaneCalendar::TolvaneCalendar(QWidget* parent) : QCalendarWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TolvaneCalendar"));
    setWindowTitle(QStringLiteral("TolvaneCalendar"));
    resize(400, 300);
    setStyleSheet(QString::fromLatin1(calendar_sheet));
    // The inner widgets are looked up by Qt's internal object names, so the code allows for a null
    // result.
    if (auto* days = findChild<QWidget*>(QStringLiteral("qt_calendar_calendarview"))) {
        QPalette palette = days->palette();
        palette.setColor(QPalette::AlternateBase, QColor(82, 80, 80));
        days->setPalette(palette);
        // setStyle takes no ownership; the calendar, as parent, frees the style.
        auto* style = new FakeStyle();
        style->setParent(this);
        days->setStyle(style);
    }
    if (auto* year = findChild<QWidget*>(QStringLiteral("qt_calendar_yearedit"))) {
        auto* style = new FakeStyle();
        style->setParent(this);
        year->setStyle(style);
        year->setContextMenuPolicy(Qt::NoContextMenu);
    }
    // Weekend days take Monday's format so that they lose Qt's separate weekend colour.
    setWeekdayTextFormat(Qt::Saturday, weekdayTextFormat(Qt::Monday));
    setWeekdayTextFormat(Qt::Sunday, weekdayTextFormat(Qt::Monday));
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setFirstDayOfWeek(Qt::Monday);
}

TolvaneDateEdit::TolvaneDateEdit(QWidget* parent, const QSize& size, const QDate& defaultDate,
                                 const QString& localeName)
    : QWidget(parent), defaultDate(defaultDate)
{
    dateEdit = new NullDateEdit(this);
    dateEdit->setObjectName(QStringLiteral("TolvaneNullDateEdit"));
    dateEdit->setGeometry(0, 0, size.width(), size.height());
    dateEdit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    calendar = new TolvaneCalendar(this);
    calendar->setLocale(QLocale(localeName));
    // setCalendarWidget is refused while the popup is off, so this comes first.
    dateEdit->setCalendarPopup(true);
    dateEdit->setCalendarWidget(calendar);
    // Square buttons sit at the right edge: at 200 by 30 the calendar button starts at x = 170 and
    // the clear button at x = 140.
    const int side = size.height();
    calendarBtn = new TolvaneButton(this, QStringLiteral("TolvaneCalendarButton"), QString(),
                                    QSize(side, side), QSize(side, side), false, TolvaneButton::ImageLeft);
    calendarBtn->move(size.width() - side, 0);
    clearBtn = new TolvaneButton(this, QStringLiteral("TolvaneCalendarClearButton"), QString(),
                                 QSize(side, side), QSize(side, side), false, TolvaneButton::ImageLeft);
    clearBtn->move(size.width() - 2 * side, 0);
    resize(size);
    connect(calendarBtn, &TolvaneButton::clicked, this, &TolvaneDateEdit::calendar_button_clicked);
    connect(clearBtn, &TolvaneButton::clicked, this, &TolvaneDateEdit::clear_button_clicked);
}

// Setting the date here rather than on the field also shows the clear button for a date and hides
// it for null.
void TolvaneDateEdit::setDate(const QDate& value)
{
    dateEdit->setDate(value);
    clearBtn->setVisible(!value.isNull());
}

QDate TolvaneDateEdit::date() const
{
    return dateEdit->nullDate();
}

void TolvaneDateEdit::setFont(const QFont& font)
{
    QWidget::setFont(font);
    dateEdit->setFont(font);
    calendar->setFont(font);
}

void TolvaneDateEdit::calendar_button_clicked()
{
    // A blank field holds the minimum date, so without this the calendar would open there.
    if (dateEdit->nullDate().isNull())
        setDate(defaultDate);
    // The popup is opened by sending the field a left click 5 pixels inside its lower right
    // corner, where its arrow lies. sendEvent returns after the event is handled, so the events
    // can live on the stack.
    const QPoint arrow(dateEdit->width() - 5, dateEdit->height() - 5);
    QMouseEvent press(QEvent::MouseButtonPress, arrow, dateEdit->mapToGlobal(arrow), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dateEdit, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, arrow, dateEdit->mapToGlobal(arrow), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(dateEdit, &release);
}

void TolvaneDateEdit::clear_button_clicked()
{
    setDate(QDate());
}

// A plain QWidget subclass draws no style sheet background unless it paints PE_Widget itself.
void TolvaneDateEdit::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
