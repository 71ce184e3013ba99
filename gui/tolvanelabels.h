#pragma once

#include <QLabel>
#include <QListWidgetItem>

// Shows a first text, and a secondary one while the pointer is over it.
class DoubleTextLabel : public QLabel
{
    Q_OBJECT
public:
    explicit DoubleTextLabel(QWidget* parent);

    void set_first_text(const QString& text, const QString& tooltip);
    void set_secondary_text(const QString& text, const QString& tooltip);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString first_text_;
    QString first_tooltip_;
    QString secondary_text_;
    QString secondary_tooltip_;
    bool pointerOver = false;
};

// A row of the older errors list, carrying its error id.
class TolvaneErrorsListItem : public QListWidgetItem
{
public:
    TolvaneErrorsListItem(QListWidget* list, unsigned errorId);
    unsigned errorId() const { return error_id_; }

private:
    unsigned error_id_;
};

// An empty label that takes the keyboard focus on request and gives it up
// for good when it loses it: Tab never lands on it.
class FocusResetter : public QLabel
{
    Q_OBJECT
public:
    explicit FocusResetter(QWidget* parent);
    void steal_focus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
