#pragma once

#include "gui/customwidget.h"

class QLabel;
class QPushButton;

// The main menu's drop-down: the user's avatar, name and e-mail, and the
// pause or resume, settings, help and quit entries.
class MainMenuContextWidget : public CustomWidget
{
    Q_OBJECT
public:
    explicit MainMenuContextWidget(QWidget* parent);

    void setUserInfo(const QString& name, const QString& mail);
    void setUserInitials(const QString& initials);
    void showPauseButton();

    bool paused() const { return paused_; }

signals:
    void pauseButtonClicked();
    void settingButtonClicked();
    void helpButtonClicked();
    void quitButtonClicked();

public slots:
    void onPauseButtonClicked();

private:
    QPushButton* menuButton(QWidget* parent, const char* name, const char* key);

    bool paused_ = false;
    QLabel* icon_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* mail_ = nullptr;
    QPushButton* pauseBtn_ = nullptr;
    QPushButton* settingsBtn_ = nullptr;
    QPushButton* helpBtn_ = nullptr;
    QPushButton* quitBtn_ = nullptr;
};
