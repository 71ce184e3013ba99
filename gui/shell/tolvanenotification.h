#pragma once

#include "MiscClasses/osintegration.h"

#include <QDialog>
#include <QRect>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QTimer;
class QWidget;

// The first-generation desktop popup: a frameless window near the system bar
// whose dark background fades in, with the logo, the title "Tolvane" and one
// message; it hides itself after a while and acts on a click by kind.
// Transfer popups carry a "Do not disturb" row that mutes transfer notices
// for 1 hour, 4 hours or for good.
class TolvaneNotification : public QDialog
{
    Q_OBJECT
public:
    enum NotificationType
    {
        PathUpdate = 0,
        PathsUpdate = 1,
        FreeText = 2,
        GenericError = 3,
        UpdateDll = 4,
        RemoteRightError = 5
    };
    static constexpr int FADE_STEP_MS = 20;
    static constexpr int DISPLAY_MS = 10000;
    static constexpr int AFTER_LEAVE_MS = 5000;

    TolvaneNotification(const std::string& text, NotificationType type, bool show_hide_buttons,
                        QWidget* parent = nullptr);
    ~TolvaneNotification() override;

    void setVisible(bool visible) override;
    // Kept without callers: the popup stacking (set_neighbor, remove_neighbor, positioning_error_occured).
    void set_neighbor(const QRect& rect);
    void remove_neighbor();
    bool positioning_error_occured() const { return positioning_error; }
    void restartTimer(int ms);

    // Where a popup of that size goes on the screen (inclusive coordinates),
    // next to the neighbour's frame when there is one; none when it does not fit.
    static std::optional<QPoint> placement(const QRect& screen, const TaskbarPosition& bar, const QSize& size,
                                           const std::optional<QRect>& neighbour);
    // The text the kind shows.
    static QString shown_text(NotificationType type, const std::string& text);

    int backgroundAlpha() const { return background_alpha; }
    bool displayTimerActive() const;
    int displayTimerInterval() const;
    bool fading() const;

signals:
    void showRecentsTab();
    void showErrorsTab();
    void updateDllNotifClicked();
    void aboutToClosed();

public slots:
    void animationEffect();
    void hideEffect();
    void hide_button_clicked();
    void hide_notification_clicked(int hours);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void init();
    bool set_notification_position();
    void paint_background();

    const NotificationType notification_type;
    const std::string notification_text;
    const bool show_hide_buttons;
    bool has_neighbor = false;
    QRect neighbor_rect;
    bool positioning_error = false;
    int background_alpha = 0;
    bool fading_in = false;
    std::unique_ptr<QTimer> animation_timer;
    std::unique_ptr<QTimer> display_timer;
    QWidget* background = nullptr;
    QLabel* text_label = nullptr;
    QPushButton* hide_text = nullptr;
    QPushButton* hide_one_hour = nullptr;
    QPushButton* hide_four_hours = nullptr;
    QPushButton* hide_forever = nullptr;
};
