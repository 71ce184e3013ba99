/*
 * Gathers the options, recipients and message of a share in one widget, sends requests out as
 * signals and takes answers back through slots and setters. On the e-mail side, a picked search
 * entry becomes a UserInfo in selectedUsers, from which updateSelectedUsersDisplay rebuilds both
 * the visible row and recipients, the list that is sent. A change to selectedUsers therefore needs
 * that call before updateEmailSendButtonState can judge the form. Subject and body stay in their
 * fields until requestEmailSend copies them into the record and emits it with the link text and
 * the recipients.
 */
#pragma once

#include "gui/links/linkrecords.h"

#include <QDateTime>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QVector>
#include <QWidget>

#include <vector>

// These types appear below only as pointers or references, so naming them is enough. A source file
// that calls into one of them must include its header.
class ConfigurationShareWidget;
class FileInfoCustom;
class FolderInfoCustom;
class LinkItemWidget;
class QComboBox;
class QCompleter;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class QStackedWidget;
class QStringListModel;
class QTabWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;
class SelectedUsersWidget;
class accountinfos;
class serverconfig;

// The share window: the shared files and folders on the left, sharing by
// e-mail or by link on the right, the settings page and the selected users
// page sliding in. It fills one ShareLinkEmail record and hands it to its
// controller; it never calls the platform itself.
class ShareLinkEmailWidget : public QWidget
{
    Q_OBJECT
public:
    ShareLinkEmailWidget(QWidget* parent, const serverconfig* serverConfig);

    void setShareFile(const FileInfoCustom& file, const QString& path);
    void setShareFolder(const FolderInfoCustom& folder, const QString& path);
    void setAccountInfos(const accountinfos* account);
    void setExpiryDate(const QDateTime& dateTime);
    void setPassword(const QString& password);
    void setFlag(ShareLinkEmail::Flags flags);
    ShareLinkEmail::Flags getFlags() const;
    ShareLinkEmail::Flags getEnumFlagFromComboBox() const;
    static QPixmap applyColorFilterToSvg(const QString& path, const QColor& color, int width, int height);

    bool isSelectedUsersWidgetVisible() const;
    // Writes the phone into both recipients and selectedUsers. An address found in neither is
    // appended to recipients, where it lasts only until the next rebuild unless its user is
    // selected.
    void updateRecipientPhoneNumber(const QString& email, const QString& phone);
    // The button does not follow the form by itself: call this after a change to the subject, the
    // selection, the phones or the protection switches.
    void updateEmailSendButtonState();
    void updateSelectedUsersDisplay();
    // An index outside selectedUsers removes nothing, but the list page and the send button are
    // still refreshed.
    void removeSelectedUser(int index);
    static QString extractEmailFromTooltip(const QString& tooltip);

    // What tests and pictures look at.
    const ShareLinkEmail& record() const { return shareLinkEmail; }
    const std::vector<ShareLinkEmail::Recipient>& currentRecipients() const { return recipients; }
    const QMap<quint64, LinkItemWidget*>& rows() const { return linkItems; }
    int keyLength() const { return keyLength_; }
    QLineEdit* linkText() const { return linkTxt; }
    QLineEdit* receiversEdit() const { return emailReceivers; }
    QLineEdit* subjectEdit() const { return emailSubject; }
    QPushButton* copyButton() const { return linkCopyBtn; }
    QPushButton* sendButton() const { return emailSendBtn; }
    QComboBox* linkAccess() const { return accessComboBoxLink; }
    QComboBox* emailAccess() const { return accessComboBoxEmail; }
    QToolButton* linkConfigureButton() const { return button_Configuration; }
    QToolButton* emailConfigureButton() const { return button_ConfigurationEmail; }
    QTabWidget* tabs() const { return tabWidget; }
    QStackedWidget* pages() const { return stackedWidget; }
    QWidget* sharePage() const { return shareLinkPage; }
    ConfigurationShareWidget* settingsPage() const { return configurationShareWidget; }
    QCompleter* receiversCompleter() const { return completer; }
    QStringListModel* completions() const { return completerModel; }
    QLabel* searchResultLabel() const { return labelSearchResult; }
    QLabel* smsNotice() const { return smsInfoLabel; }
    QWidget* selectedUsersRow() const { return selectedUsersContainer; }

signals:
    void linkCopyRequested(ShareLinkEmail record, const QString& link) const;
    // Record and recipients travel by value, so edits made in the form afterwards do not reach a
    // request already sent.
    void emailSendRequested(ShareLinkEmail record, const QString& link,
                            std::vector<ShareLinkEmail::Recipient> recipients) const;
    void userSearchRequested(const QString& text);
    void randomPasswordRequested() const;
    // The record goes out as a non-const reference so that a receiver can write into it. That
    // needs a direct connection, as a queued one cannot carry such a reference.
    void saveRequested(ShareLinkEmail& record);
    void cancel() const;
    void fileRemoved(quint64 id) const;
    void folderRemoved(quint64 id) const;
    void newFileAdded(const QString& path) const;
    void newFolderAdded(const QString& path) const;

public slots:
    void requestLinkCopy() const;
    void requestEmailSend();
    void refreshUrl();
    void resize();
    void selectFile();
    void selectFolder();
    void onConfigureButtonClicked(int which);
    void onMoveBackClicked();
    void onReturnToEmailWidgetClicked();
    void handleShareNameChanged(const QString& name);
    void handleExpirationDateTimeChanged(const QDateTime& dateTime);
    void handleDownloadNotificationToggled(bool on);
    void handleSingleDownloadToggled(bool on);
    void handleProtectionToggled(bool on);
    void handlePasswordProtectionToggled(bool on);
    void handleSmsProtectionToggled(bool on);
    void handlePasswordChanged(const QString& text);
    void onEmailReceiversTextChanged(const QString& text);
    void onCompleterActivated(const QString& entry);
    void showSelectedUsersWidget();
    void removeDuplicateRecipients();
    // Expects rows holding a line edit for the phone and a label whose tooltip has the form
    // name(email). Rows lacking either are skipped.
    void updatePhoneNumbers(const QVector<QWidget*>& rows);
    // Replaces the suggestions instead of adding to them, so an answer must hold the complete
    // result of its search.
    void updateCompleter(const UsersSearchResult& users);
    void handleFileRemoved(quint64 id);
    void handleFolderRemoved(quint64 id);

protected:
    // Qt delivers a drop only where the drag was accepted first, so what these two overrides take
    // must agree.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildForm();
    QWidget* buildItemsColumn();
    QWidget* buildEmailTab();
    QWidget* buildLinkTab();
    void initializeUI();
    void setupConnections();
    void initComboBoxElements();
    void initializeComboBox(QComboBox* list, const QList<QPair<QString, ShareLinkEmail::Flags>>& entries);
    void disableComboBoxOptions(bool canEdit);
    void updateComboBoxState();
    static void setComboBoxItemEnabled(QComboBox* list, int index, bool enabled);
    void addRow(quint64 id, const QString& name, bool isFile, quint64 size, bool canEdit, bool rowCanEdit,
                const QString& path);
    void removeRow(quint64 id);
    QString generateKey() const;
    void requestSave();
    void slideIn(QWidget* page, const QRect& end);
    void applyScaling();
    void adjustButtonSize();
    static void adjustLayoutSpacing(QWidget* widget, double factor);
    static void adjustToolButtonSize(QToolButton* button);
    // Text, visibility and spacer height are set together so that a hidden message leaves no gap.
    void setSearchLine(const QString& text, bool shown);
    // The returned row is a child of selectedUsersContainer. The caller still has to put it into a
    // layout.
    QWidget* singleUserRow(const UserInfo& user);

    // Derived from selectedUsers, in the same order, with phones carried over by address. Entries
    // put only here are lost at the next rebuild.
    std::vector<ShareLinkEmail::Recipient> recipients;
    QString shareName;
    QString password;
    QDateTime expirationDateTime;
    bool downloadNotification = false;
    bool singleDownload = false;
    bool protection = false;
    bool passwordProtection = false;
    // Counts only while protection is on too: phone fields and the phone rule test both flags
    // together.
    bool smsProtection = false;
    QString lastPath;
    QCompleter* completer = nullptr;
    // Entries are written as email;;name, which onCompleterActivated splits again.
    QStringListModel* completerModel = nullptr;
    // The addresses of selectedUsers, kept so that search results can leave out people already
    // chosen. Add to and remove from both together.
    QSet<QString> selectedEmails;
    QWidget* selectedUsersContainer = nullptr;
    // Emptied and refilled at each rebuild, so keep no pointer to a widget placed in it, apart
    // from showSelectedUsersButton.
    QHBoxLayout* usersLayout = nullptr;
    // The leading list of chosen users. Its positions are the indices that removeSelectedUser
    // takes.
    QVector<UserInfo> selectedUsers;
    ShareLinkEmail shareLinkEmail;
    QMap<quint64, LinkItemWidget*> linkItems;
    ConfigurationShareWidget* configurationShareWidget = nullptr;
    SelectedUsersWidget* selectedUsersWidget = nullptr;
    int itemCount = 0;
    QMap<QString, ShareLinkEmail::Flags> flagsByText;
    // Created once and reused: rebuilds hide it and put it back, while the other widgets of the
    // row are deleted.
    QPushButton* showSelectedUsersButton = nullptr;
    // Runs while a typed text waits to be searched. Each further keystroke restarts or stops it.
    QTimer* searchTimer = nullptr;
    QLabel* smsInfoLabel = nullptr;
    int keyLength_ = linkkeys::default_key_length;

    // The form.
    QStackedWidget* stackedWidget = nullptr;
    QWidget* shareLinkPage = nullptr;
    QScrollArea* scrollArea_DragDrop = nullptr;
    QWidget* scrollAreaWidgetContents_DragDrop = nullptr;
    QVBoxLayout* verticalLayout_FilesFolders = nullptr;
    QPushButton* button_SelectFiles = nullptr;
    QPushButton* button_SelectFolders = nullptr;
    QTabWidget* tabWidget = nullptr;
    QVBoxLayout* verticalLayout_Receivers = nullptr;
    QLineEdit* emailReceivers = nullptr;
    QWidget* containerLabelSearchResult = nullptr;
    QLabel* labelSearchResult = nullptr;
    // Five pixels high while the search message shows and zero otherwise.
    QSpacerItem* searchResultSpacer = nullptr;
    QComboBox* accessComboBoxEmail = nullptr;
    QToolButton* button_ConfigurationEmail = nullptr;
    QLineEdit* emailSubject = nullptr;
    QPlainTextEdit* emailBody = nullptr;
    QPushButton* emailSendBtn = nullptr;
    QToolButton* button_Configuration = nullptr;
    // More than display: its current text is sent as the link in the e-mail request.
    QLineEdit* linkTxt = nullptr;
    QComboBox* accessComboBoxLink = nullptr;
    QPushButton* linkCopyBtn = nullptr;
};
