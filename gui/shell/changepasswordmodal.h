#pragma once

#include "gui/shell/browsersignin.h"

#include <QDialog>
#include <string>

class configurationmanager;
class QLabel;
class QWidget;
class TolvaneButton;
class TolvaneLineEdit;

// Asked when the platform refused the account's connection again and again:
// accepting signs in again through the browser (the dialog ends accepted only
// once new tokens are stored); "change user" resets the client to its first
// run and quits.
class ChangePasswordModal : public QDialog
{
    Q_OBJECT
public:
    ChangePasswordModal(configurationmanager* config_manager, QWidget* parent,
                        sign_in_runner sign_in = browsersignin::program());
    ~ChangePasswordModal() override;

    int exec() override;
    int exec(bool keep_focus_listener);
    void get_choice(bool* password_validated, std::string* new_password, bool* user_change_asked) const;

    TolvaneLineEdit* passwordField() const { return password_; }
    TolvaneButton* acceptButton() const { return accept_; }
    TolvaneButton* changeUserButton() const { return change_user_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* titleLabel() const { return title_; }

public slots:
    void validate_clicked();
    void change_user_clicked();
    void onTextChanged(const QString& text);

private:
    configurationmanager* config_manager_;
    sign_in_runner sign_in_;
    bool password_validated_ = false;
    std::string new_password_;
    bool user_change_asked_ = false;

    QWidget* panel_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* icon_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* field_label_ = nullptr;
    TolvaneLineEdit* password_ = nullptr;
    TolvaneButton* accept_ = nullptr;
    TolvaneButton* change_user_ = nullptr;
};
