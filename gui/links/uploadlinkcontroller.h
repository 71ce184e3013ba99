#pragma once

#include "api/sharelinks.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class UploadLinkWidget;

// One upload-link request for a local folder: creates the link on the
// platform as soon as its window is on screen, then copies it, hands it to
// the mail program, saves a new expiry or deletes it. It deletes itself
// when its dialog finishes.
class UploadLinkController : public QObject
{
    Q_OBJECT
public:
    explicit UploadLinkController(const QString& path);
    ~UploadLinkController() override;

    // Callable from any thread; the window opens on the GUI thread.
    static UploadLinkController* createLink(const QString& path);
    // The "mailto" address of the e-mail for a link; subject and body are query items.
    static QUrl mailUrl(const QString& address, const QString& folderName, const QString& link);
    // Where the e-mail goes: the desktop's mail program unless a test says otherwise.
    static void setMailOpener(std::function<void(const QUrl&)> opener);

    void start();
    void displayInfo();
    static void showNotification(const QString& text, const QColor& color);
    UploadLinkWidget* window() const;
    const UploadLink& record() const { return link; }

signals:
    void starting();
    void loading();

public slots:
    void openDialog();
    void generateLink();
    void save(const UploadLink& record);
    void copyLinkToclipboard(const QString& text);
    void sendEmail(const QString& address, const QString& text);
    void deleteLink();

private:
    QPointer<UploadLinkWidget> widget;
    UploadLink link;
};
