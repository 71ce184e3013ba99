#pragma once

#include <QCalendarWidget>
#include <QDateEdit>
#include <QWidget>

class TolvaneButton;

// A date field that may hold no date: its minimum date shows blank.
class NullDateEdit : public QDateEdit
{
    Q_OBJECT
    Q_PROPERTY(QDate nullDate READ nullDate WRITE setDate)
public:
    explicit NullDateEdit(QWidget* parent);
    NullDateEdit(const QDate& date, QWidget* parent);

    // A null date when the field is blank.
    QDate nullDate() const;

public slots:
    void setDate(const QDate& date);
    void clear() override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// The dark calendar popup of the date field.
class TolvaneCalendar : public QCalendarWidget
{
    Q_OBJECT
public:
    explicit TolvaneCalendar(QWidget* parent);
};

// A date field with a calendar button and a clear button.
class TolvaneDateEdit : public QWidget
{
    Q_OBJECT
public:
    TolvaneDateEdit(QWidget* parent, const QSize& size, const QDate& defaultDate, const QString& localeName);

    void setDate(const QDate& date);
    QDate date() const;
    void setFont(const QFont& font);

    NullDateEdit* field() const { return dateEdit; }
    TolvaneButton* calendarButton() const { return calendarBtn; }
    TolvaneButton* clearButton() const { return clearBtn; }

public slots:
    void calendar_button_clicked();
    void clear_button_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QDate defaultDate;
    NullDateEdit* dateEdit;
    TolvaneCalendar* calendar;
    TolvaneButton* calendarBtn;
    TolvaneButton* clearBtn;
};
