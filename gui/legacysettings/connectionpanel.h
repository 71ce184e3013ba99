#pragma once

#include "gui/legacysettings/guiconnection.h"

#include <QWidget>

class PlaceHolderLineEdit;
class QLabel;
class TolvaneButton;
class TolvaneLineEdit;

// The sign-in form of the User page: address, login, password, status and
// the connect button; GuiConnection does the checking and the sign-in.
class ConnectionPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ConnectionPanel(QWidget* parent);
    GuiConnection& controller() { return connection; }

public slots:
    void connectButtonClicked();
    void connectionFinished(bool connected);

private:
    void repolish(QWidget* widget);

    TolvaneButton* connect_button;
    GuiConnection connection{false};
    PlaceHolderLineEdit* url_field;
    QLabel* login_caption;
    TolvaneLineEdit* password_field;
    QLabel* password_caption;
    QLabel* url_caption;
    TolvaneLineEdit* login_field;
    QLabel* status_label;
};
