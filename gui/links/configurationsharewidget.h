/*
 * Declares a form that its owner drives through a few setters and listens to through signals. The
 * setters go through the widgets, so a new value set by code can come back as a signal just like a
 * user's edit. The child widgets belong to the page through Qt's parent links, and the accessors
 * lend pointers that must not be deleted.
 */
#pragma once

#include <QDateTime>
#include <QWidget>

class QDateTimeEdit;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class ToggleButton;

// The share settings page: name, expiry, password or SMS protection,
// download receipt and single download. It validates nothing and reports
// every change through its signals.
class ConfigurationShareWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ConfigurationShareWidget(QWidget* parent);

    // May be called with protection on or off; the choice is remembered and applies at the next
    // opening.
    void showSMSProtection(bool sms);
    // Disabling also shows the warning under the switch, and enabling hides it.
    void setSingleDownloadEnabled(bool enabled);
    void setPassword(const QString& text);
    void setExpirationDate(const QDateTime& dateTime);
    // Kept without callers: the share name and the download notice, set from outside the form.
    void setShareName(const QString& name);
    void setDownloadNotification(bool on);
    void setRandomPasswordButtonIcon(const QIcon& icon);

    // The page's widgets, for the window's tests and pictures.
    QLineEdit* passwordEdit() const { return lineEditPassword; }
    QDateTimeEdit* expiryEdit() const { return dateTimeEditExpirationDate; }
    ToggleButton* protectionSwitch() const { return protectionToggle; }
    ToggleButton* downloadNotificationSwitch() const { return downloadNotificationToggle; }
    QRadioButton* passwordRadio() const { return radioButtonPasswordProtection; }
    QRadioButton* smsRadio() const { return radioButtonSMSProtection; }
    QPushButton* generatePasswordButton() const { return pushButtonGeneratePassword; }
    QPushButton* moveBackButton() const { return pushButtonMoveBack; }
    QPushButton* calendarButton() const { return pushButtonOpenCalendar; }

signals:
    void shareNameChanged(const QString& name);
    void expirationDateChanged(const QDateTime& dateTime);
    void protectionToggled(bool enabled);
    // Sent for both states of the button, so a change of method brings one signal with false and
    // one with true.
    void passwordProtectionToggled(bool enabled);
    void smsProtectionToggled(bool enabled);
    void downloadNotificationToggled(bool enabled);
    void singleDownloadToggled(bool enabled);
    void moveBackClicked();
    void randomPasswordRequested();
    // Also sent with an empty text when closing the protection area clears a password.
    void passwordChanged(const QString& password);

public slots:
    void onOpenCalendarClicked();

private slots:
    void onProtectionToggled(bool checked);
    void onPasswordProtectionToggled(bool checked);
    void onSMSProtectionToggled(bool checked);

private:
    QFrame* section(QVBoxLayout* main, const QString& title, const QString& info, QHBoxLayout*& titleRow,
                    QVBoxLayout*& body);
    void hideProtectionOptions();
    // The argument must match smsAvailable, since the body uses both.
    void showProtectionOptions(bool sms);
    void relayout();

    QVBoxLayout* verticalLayoutMain;
    QPushButton* pushButtonMoveBack;
    QLineEdit* lineEditName;
    QDateTimeEdit* dateTimeEditExpirationDate;
    QPushButton* pushButtonOpenCalendar;
    QFrame* frameProtection;
    ToggleButton* protectionToggle;
    QHBoxLayout* horizontalLayoutProtectionOptions;
    QRadioButton* radioButtonPasswordProtection;
    QRadioButton* radioButtonSMSProtection;
    // The explanation above the password field, shown only for the password method.
    QLabel* label;
    QLineEdit* lineEditPassword;
    QPushButton* pushButtonGeneratePassword;
    // Serves both methods: its text is replaced when the method changes.
    QLabel* labelPasswordInfo;
    ToggleButton* downloadNotificationToggle;
    ToggleButton* singleDownloadToggle;
    QLabel* labelWarningDownloadOnly;
    bool smsAvailable = false;
    // Follows the last method checked and survives closing the area.
    bool passwordSelected = true; // the password method shows first
    // Set at the first opening and never reset.
    bool radiosConnected = false;
};
