#pragma once

#include <QListWidget>

class TransfersTab;

// The list of transfers in progress. Its wheel and key input goes to its
// page, which hands it to the page's hover scroll bar.
class TolvaneTransfersList : public QListWidget
{
    Q_OBJECT
public:
    explicit TolvaneTransfersList(TransfersTab* page);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    TransfersTab* page;
};
