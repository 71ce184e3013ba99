#pragma once

#include "api/sharelinks.h"
#include "gui/customwidget.h"

class QDateTimeEdit;
class QLabel;
class QFrame;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The upload link window: the public link with e-mail and copy buttons, a
// warning, the folder as a row, and collapsible options with the expiry and
// a save button. A refused link shows a red notice instead of the folder.
class UploadLinkWidget : public CustomWidget
{
    Q_OBJECT
public:
    explicit UploadLinkWidget(QWidget* parent);

    void setUploadLink(const UploadLink& record);
    static QString extractFolderName(const QString& path);

    QLineEdit* linkText() const { return linkTxt; }
    QToolButton* copyButton() const { return linkBtn; }
    QToolButton* emailButton() const { return emailBtn; }
    QPushButton* saveButton() const { return saveBtn; }
    QPushButton* optionsButton() const { return optionBtn; }
    QPushButton* calendarButton() const { return pushButton_OpenCalendar; }
    QDateTimeEdit* expiryEdit() const { return dateTimeEdit_ExpirationDate; }
    QFrame* optionsFrame() const { return frame; }
    QWidget* items() const { return scrollAreaWidgetContents; }
    const UploadLink& record() const { return link; }

signals:
    void linkCopyRequested(const QString& link) const;
    void saveRequested(const UploadLink& record) const;
    void sendEmailRequested(const QString& address, const QString& link) const;
    void cancel() const;

public slots:
    void requestLinkCopy() const;
    void requestSave();
    void onOpenCalendarClicked();
    void resize();
    void sendEmail() const;

private:
    void initTexts();

    UploadLink link;
    QLineEdit* linkTxt;
    QToolButton* emailBtn;
    QToolButton* linkBtn;
    QWidget* scrollAreaWidgetContents;
    QVBoxLayout* docList;
    QPushButton* optionBtn;
    QFrame* frame;
    QDateTimeEdit* dateTimeEdit_ExpirationDate;
    QPushButton* pushButton_OpenCalendar;
    QPushButton* saveBtn;
    QLabel* linkWarningLabel = nullptr;
    QLabel* label_ExpirationDate = nullptr;
};
