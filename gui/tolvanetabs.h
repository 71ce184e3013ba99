#pragma once

#include <QFont>
#include <QWidget>

class QLabel;

// Base of the pages of the older settings window.
class TolvaneTabMenuContainer : public QWidget
{
    Q_OBJECT
public:
    explicit TolvaneTabMenuContainer(QWidget* parent);
    virtual void show_tab() = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Base of the pages of the horizontal tab menu.
class TolvaneHTabMenuContainer : public QWidget
{
    Q_OBJECT
public:
    explicit TolvaneHTabMenuContainer(QWidget* parent);
};

// The horizontal tab menu, as its tabs see it.
class TolvaneHTabMenu : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

public slots:
    // Shows the page of index; false when index is not a tab.
    virtual bool set_active_tab(unsigned index) = 0;
};

// One tab of the horizontal tab menu.
class TolvaneHTabMenuItem : public QWidget
{
    Q_OBJECT
public:
    TolvaneHTabMenuItem(const QString& title, unsigned index, TolvaneHTabMenu* menu);
    TolvaneHTabMenuItem(const QFont& font, const QString& title, unsigned index, TolvaneHTabMenu* menu);

    void set_as_active(bool active);
    QFont get_font() const;
    QLabel* titleLabel() const { return label_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void init(const QFont& font, const QString& title);

    TolvaneHTabMenu* menu_;
    unsigned index_;
    QLabel* label_ = nullptr;
};
