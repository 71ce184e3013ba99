#pragma once

#include <QScrollBar>
#include <QTimer>
#include <QWidget>

class QListWidget;

// A scroll bar marked visible (property "TolvaneScrollBarVisible") while
// hovered or used, and hidden 2000 ms after its last use.
class TolvaneScrollBar : public QScrollBar
{
    Q_OBJECT
public:
    TolvaneScrollBar(bool alwaysVisible, QWidget* parent);

    void raise_scrollbar();
    const QTimer& hideTimer() const { return timer_; }

    // Used by TolvaneScrollBarHover to hand on the events it receives.
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    using QScrollBar::mouseMoveEvent;
    using QScrollBar::mousePressEvent;
    using QScrollBar::mouseReleaseEvent;

public slots:
    void scrollBarRefresh();

private:
    void setShown(bool shown);

    QTimer timer_;
    bool hovered = false;
    const bool alwaysVisible;
};

// An overlay over a list that hands its input to a TolvaneScrollBar and
// shows the list's vertical scroll bar only while used.
class TolvaneScrollBarHover : public QWidget
{
    Q_OBJECT
public:
    TolvaneScrollBarHover(TolvaneScrollBar* bar, QListWidget* list, QWidget* parent);

    void raise_scrollbar();
    const QTimer& hideTimer() const { return timer_; }

public slots:
    void scrollBarRefresh();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TolvaneScrollBar* bar_;
    QListWidget* list_;
    QTimer timer_;
    bool hovered = false;
};
