/*
 * Presents the tray popup's transfer list, with transfer records kept apart from the rows that
 * show them. Callers name a transfer by its path; the records lie in two hashes and a list of
 * finished ones, are held by shared pointer, and can exist without a row. A record finds its row
 * in the model by a stored number, so a change to the model's rows and a change to those numbers
 * belong together.
 */
#pragma once

#include "gui/customwidget.h"
#include "gui/tray/transferitem.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSharedPointer>

class MainMenuContextWidget;
class QFrame;
class QLabel;
class QListView;
class QModelIndex;
class QPushButton;
class QStandardItemModel;
class QTimer;
class QToolButton;

// The tray popup's page: header (logo, folder and user buttons), status
// line, pause bar and the list of running and just-finished transfers.
// It only presents: actions leave as signals, state comes in by slots.
class MainMenuWidget : public CustomWidget
{
    Q_OBJECT
public:
    struct Transfer
    {
        QString path;
        bool download = false;
        quint64 size = 0;
        quint64 done = 0;
        // -1 is no valid model row, so a new record starts without a place in the list.
        int row = -1;
        // A raw pointer: destroying the record does not delete the timer, which needs another
        // owner.
        QTimer* checkTimer = nullptr;
        int type = 0;
    };
    using TransferPtr = QSharedPointer<Transfer>;

    static constexpr int RELEASE_DELAY_MS = 1000;
    static constexpr int INVALID_NAME_CHECK_MS = 5000;

    // A finished row leaves release_delay_ms after its end (tests that wait for it give a shorter time).
    explicit MainMenuWidget(QWidget* parent, int release_delay_ms = RELEASE_DELAY_MS);
    ~MainMenuWidget() override;

    static MainMenuWidget* getCurrentInstance();

    void setUserInfo(const QString& displayName, const QString& email, const QString& userName);

    MainMenuContextWidget* contextMenu() const { return contextMenu_; }
    QStandardItemModel* model() const { return model_; }
    QListView* listView() const { return listView_; }
    // The row's item (null outside the model).
    TransferItem* itemAt(int row) const;
    int startedCount() const { return started_.size(); }
    int sizedCount() const { return sized_.size(); }
    int finishedCount() const { return finished_.size(); }

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Whether a file name is still refused: forbidden characters, or a
    // leading or trailing blank.
    static bool hasInvalidChars(const QString& name);

signals:
    void settingMenuClicked();
    void helpMenuClicked();
    void quitMenuClicked();
    void folderButtonClicked();
    void itemClicked(const QString& path);
    void pauseToggled();

public slots:
    void setState(const QString& icon, const QString& text);
    void updatePauseButtonText(bool paused);
    void displayContextMenu();
    void onMenuAction();
    void onItemClicked(const QModelIndex& index);

    void addTransfer(const QString& path, bool download);
    void updateTransferSize(const QString& path, quint64 size);
    void updateTransfer(const QString& path, quint64 bytesDone);
    void removeTransfer(const QString& path);
    // Takes no argument, so a plain timer signal can start it; what to release must be worked out
    // inside.
    void releaseItem();
    void purgeNonErrorTransfers();
    void addInvalidFileNameNotification(const QString& name, const QString& path);
    void removeInvalidFileNameNotification(const QString& path);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void buildForm();
    bool isShown(const TransferPtr& record) const;
    TransferItem* itemOf(const TransferPtr& record) const;
    void removeRow(const TransferPtr& record);
    bool displayTransfer();
    bool displayTransfer(TransferItem::State state);
    TransferPtr getFirstHiddenTransfer(TransferItem::State state) const;
    void updateItemData(const TransferPtr& record);
    // The model closes the gap when a row goes: after row 2 is removed, what was row 5 is row 4.
    // Numbers stored in records above the removed row are one too high until they are lowered.
    void updateRowIndicesAfterRemoval(int row);
    TransferPtr takeFinished(const QString& path);
    void restartRow(const TransferPtr& record, bool download);
    void checkInvalidFile(const QString& path, QTimer* timer);
    void hideContextMenu();

    QFrame* header_ = nullptr;
    QLabel* logo_ = nullptr;
    QPushButton* folderBtn_ = nullptr;
    QPushButton* userBtn_ = nullptr;
    QFrame* statusFrame_ = nullptr;
    QLabel* stateIcon_ = nullptr;
    QLabel* stateMsg_ = nullptr;
    QFrame* pauseFrame_ = nullptr;
    QToolButton* pauseBtn_ = nullptr;
    QListView* listView_ = nullptr;
    MainMenuContextWidget* contextMenu_ = nullptr;
    QStandardItemModel* model_ = nullptr;

    const int releaseDelayMs_;
    // A second insert under the same key replaces the first record, which lives on while another
    // shared pointer holds it.
    QHash<QString, TransferPtr> started_;
    QHash<QString, TransferPtr> sized_;
    // Keeps the order of insertion and has no key, so finding a path here means walking the list.
    QList<TransferPtr> finished_;
    QMutex listMutex_;

    static MainMenuWidget* _currentInstance;
};
