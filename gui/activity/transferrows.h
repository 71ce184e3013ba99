#pragma once

#include "http/transferinfo.h"

#include <QWidget>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

// A running or paused transfer: name, direction and speed, a bar with its
// percentage, the remaining time and a pause or resume button.
class TransferInProgress : public QWidget
{
    Q_OBJECT
public:
    static constexpr int bar_maximum = 361;

    TransferInProgress(unsigned int id, const std::string& path, const std::string& size_text,
                       TransferDirection::TransferDirection direction, bool paused,
                       QWidget* parent = nullptr);
    ~TransferInProgress() override;

    // p is clamped to 0..100.
    void set_percent(double p);
    void set_speed(const std::string& speed_text);
    void set_eta(const std::string& eta_text);
    void make_paused(bool paused);

    bool paused() const { return paused_; }
    unsigned int id() const { return id_; }
    QProgressBar* bar() const { return bar_; }
    QLabel* speed_label() const { return speed_; }
    QLabel* percent_label() const { return percent_; }
    QLabel* eta_label() const { return eta_; }

signals:
    void markTransfersAsUnpaused();

public slots:
    void pauseButtonClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QProgressBar* bar_ = nullptr;
    QPushButton* pause_button_ = nullptr;
    QLabel* speed_ = nullptr;
    QLabel* percent_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* eta_ = nullptr;
    bool eta_moved_ = false;
    TransferDirection::TransferDirection direction_;
    std::string path_;
    std::string size_text_;
    unsigned int id_;
    bool paused_;
};

// A waiting transfer: its name and a button that puts it at the head of the
// queue.
class TransferInStandby : public QWidget
{
    Q_OBJECT
public:
    TransferInStandby(unsigned int id, const std::string& path, QWidget* parent = nullptr);
    ~TransferInStandby() override;

    unsigned int id() const { return id_; }

signals:
    void prioritizeTransfer(unsigned int id);

public slots:
    void bringTopButtonClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* bring_top_ = nullptr;
    QLabel* name_ = nullptr;
    std::string path_;
    unsigned int id_;
};
