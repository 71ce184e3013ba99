#pragma once

#include <QStandardItem>
#include <QString>
#include <QTimer>
#include <memory>

// One row of the main menu's transfer list: a transfer's path, direction and
// byte counts, or a file whose name cannot be synchronised. The drawn value
// slides to each new value in ten 10 ms steps.
class TransferItem : public QStandardItem
{
public:
    enum Type
    {
        Download = 0,
        Upload = 1,
        InvalidFileName = 2
    };
    enum State
    {
        Idle = 0,
        Started = 1,
        InProgress = 2,
        Finished = 3
    };

    static constexpr int ANIMATION_STEPS = 10;
    static constexpr int ANIMATION_MS = 10;

    TransferItem();
    ~TransferItem() override;

    void init();
    void setType(Type type);
    void setPath(const QString& path);
    void setValue(unsigned long long value);
    void setMaxValue(unsigned long long maximum);
    void setState(State state);

    void show() { visible_ = true; }
    void hide();
    void redraw() { emitDataChanged(); }
    // Kept without a caller: starts the hide timer of a finished transfer row.
    void delayedHide(int ms);

    bool isVisible() const { return visible_; }
    const QString& getPath() const { return path_; }
    const QString& getFileName() const { return fileName_; }
    // Kept without a caller: the file's extension, beside its name.
    const QString& getExtension() const { return extension_; }
    Type getType() const { return type_; }
    unsigned long long getValue() const { return value_; }
    unsigned long long getVisualValue() const { return visualValue_; }
    unsigned long long getMaxValue() const { return maximum_; }
    State getState() const { return state_; }
    bool isAnimating() const { return animation_ && animation_->isActive(); }

    QString getStringValue() const;
    QString getStringMaxValue() const;
    // The share of the bar to fill, 0 to 1: a finished transfer of no byte
    // is complete, never a division by zero.
    double progressFraction() const;

    void updateValue();

private:
    void stopAnimation();

    bool visible_ = false;
    QString path_;
    QString fileName_;
    QString extension_ = QStringLiteral("file");
    Type type_ = Download;
    unsigned long long visualValue_ = 0;
    unsigned long long animationStart_ = 0;
    unsigned long long value_ = 0;
    unsigned long long maximum_ = 0;
    unsigned long long step_ = 0;
    // Made on first use: a list of a thousand queued transfers builds its
    // rows in one pass of the event loop.
    std::unique_ptr<QTimer> animation_;
    std::unique_ptr<QTimer> hideTimer_;
    State state_ = Idle;
};
