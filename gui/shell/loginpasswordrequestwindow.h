#pragma once

#include "storage/userconfig.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// A small dark window that asks for a login and a password, tries the
// platform with them and, on success, rewrites the main settings so the
// client starts over signed in as that user.
class LoginPasswordRequestWindow : public QDialog
{
    Q_OBJECT
public:
    // The trial connection: 0 connected, 1 refused, 3 payment required, other: failure.
    using connector = std::function<int(const userconfig& trial)>;

    explicit LoginPasswordRequestWindow(QWidget* parent, connector connect = program_connector());
    bool connectionDone() const { return connection_done_; }

    QLineEdit* loginField() const { return login_; }
    QLineEdit* passwordField() const { return password_; }
    QPushButton* acceptButton() const { return accept_; }
    QLabel* titleLabel() const { return title_; }

    static connector program_connector();

public slots:
    void validate();

private:
    connector connect_;
    bool connection_done_ = false;
    QLabel* title_ = nullptr;
    QLabel* login_label_ = nullptr;
    QLineEdit* login_ = nullptr;
    QLabel* password_label_ = nullptr;
    QLineEdit* password_ = nullptr;
    QPushButton* accept_ = nullptr;
};
