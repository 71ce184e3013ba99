/*
 * Declares the sorted list of transfers and its item type. An item holds only the data that
 * ordering and lookup need; the figures live in the row widget attached to it. The list is driven
 * by transfer id and keeps its own row count against max_rows.
 */
#pragma once

#include "http/transferinfo.h"

#include <QListWidget>
#include <QListWidgetItem>
#include <string>

class QObject;
class TransfersTab;

// A row of the transfers list: running rows come first, then the waiting
// ones, the latest prioritised first, then by id.
class TolvaneTransfersListItem : public QListWidgetItem
{
public:
    enum transfertype
    {
        in_progress = 0,
        in_standby = 1
    };

    TolvaneTransfersListItem(unsigned int id, transfertype type);
    ~TolvaneTransfersListItem() override;

    bool operator<(const QListWidgetItem& other) const override;

    unsigned int id() const { return id_; }
    // Hides QListWidgetItem::type(), which is not virtual: through a base pointer the answer is
    // UserType.
    transfertype type() const { return type_; }
    unsigned int priority() const { return priority_; }
    // Does not sort; the list does that after the call.
    void set_priority(unsigned int priority) { priority_ = priority; }

private:
    transfertype type_;
    unsigned int id_;
    // 0 means not prioritised; a greater value comes earlier among waiting rows.
    unsigned int priority_ = 0;
};

// The running, paused and waiting transfers, at most `max_rows`.
class TolvaneTransfersList : public QListWidget
{
    Q_OBJECT
public:
    // Running and waiting rows count together.
    static constexpr int max_rows = 50;

    explicit TolvaneTransfersList(TransfersTab* tab);
    ~TolvaneTransfersList() override;

    void add_transfer_in_progress(unsigned int id, const std::string& path, const std::string& size_text,
                                  double percent, TransferDirection::TransferDirection direction,
                                  const std::string& speed_text, const std::string& eta_text, bool paused);
    void update_transfer_in_progress(unsigned int id, double percent, const std::string& speed_text,
                                     const std::string& eta_text);
    void add_transfer_in_standby(unsigned int id, const std::string& path);
    void delete_transfer(unsigned int id);
    void mark_transfers_as_paused(bool paused);

    int row_count() const { return row_count_; }
    TolvaneTransfersListItem* row(int index) const;

public slots:
    void prioritizeTransfer(unsigned int id);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void add_row(QWidget* widget, unsigned int id, TolvaneTransfersListItem::transfertype type);

    // The parent widget, which is not owned here.
    TransfersTab* tab_;
    // Last priority handed out; raised before each use, so the first is 1.
    unsigned int priority_counter_ = 0;
    // Changed only by add_row() and delete_transfer().
    int row_count_ = 0;
};
