/*
 * Keeps the state of a transfer row and slides its drawn value towards the real one. Setters move
 * the state along: a type starts an idle item, a size puts it in progress, and a value reaching
 * the size finishes it. The view learns of changes through emitDataChanged(), called by the
 * animation's ticks and by hide().
 */
#include "gui/tray/transferitem.h"

#include "MiscClasses/conversions.h"

#include <QFileInfo>
#include <exception>

TransferItem::TransferItem()
{
    init();
}

TransferItem::~TransferItem()
{
    stopAnimation();
    if (hideTimer_)
        hideTimer_->stop();
}

void TransferItem::stopAnimation()
{
    if (animation_)
        animation_->stop();
}

void TransferItem::delayedHide(int ms)
{
    if (!hideTimer_) {
        hideTimer_ = std::make_unique<QTimer>();
        hideTimer_->setSingleShot(true);
        QObject::connect(hideTimer_.get(), &QTimer::timeout, [this] { hide(); });
    }
    hideTimer_->start(ms);
}

void TransferItem::init()
{
    // Zeroed before the setters run, so that setValue(0) finds no change and starts no animation.
    step_ = 0;
    visualValue_ = 0;
    animationStart_ = 0;
    value_ = 0;
    maximum_ = 0;
    stopAnimation();
    state_ = Idle;
    setType(Download);
    setPath(QString());
    setValue(0);
    setMaxValue(0);
    // Must come after setType(), which turns an idle item into a started one.
    setState(Idle);
    show();
    if (hideTimer_)
        hideTimer_->stop();
}

void TransferItem::setType(Type type)
{
    type_ = type;
    if (state_ == Idle)
        setState(Started);
}

void TransferItem::setPath(const QString& path)
{
    path_ = path;
    try {
        const QFileInfo info(path);
        fileName_ = info.fileName();
        // Depends on the type, so setType() has to come before setPath().
        extension_ = type_ == InvalidFileName ? QStringLiteral("INVALID_FILENAME") : info.completeSuffix();
    } catch (const std::exception&) {
        fileName_.clear();
        extension_ = QStringLiteral("file");
    }
}

void TransferItem::setMaxValue(unsigned long long maximum)
{
    maximum_ = maximum;
    if (maximum != 0)
        setState(InProgress);
}

// Needs the size first: with a maximum of 0 a value of 5 counts as finished and falls back to 0. A
// value past the size is cut down: with 15 of 10, setState(Finished) calls back with 10, and the
// next round stops at the equality test.
void TransferItem::setValue(unsigned long long value)
{
    if (value == value_)
        return;
    stopAnimation();
    value_ = value;
    if (value >= maximum_)
        setState(Finished);
    animationStart_ = visualValue_;
    step_ = 0;
    if (!animation_) {
        animation_ = std::make_unique<QTimer>();
        animation_->setInterval(ANIMATION_MS);
        QObject::connect(animation_.get(), &QTimer::timeout, [this] { updateValue(); });
    }
    animation_->start();
}

void TransferItem::setState(State state)
{
    state_ = state;
    if (state == Finished)
        setValue(maximum_);
}

void TransferItem::hide()
{
    visible_ = false;
    emitDataChanged();
}

QString TransferItem::getStringValue() const
{
    return QString::fromStdString(conversions::data_size_uintmax_to_string(value_));
}

QString TransferItem::getStringMaxValue() const
{
    return QString::fromStdString(conversions::data_size_uintmax_to_string(maximum_));
}

double TransferItem::progressFraction() const
{
    if (maximum_ == 0)
        return state_ == Finished && type_ != InvalidFileName ? 1.0 : 0.0;
    if (visualValue_ >= maximum_)
        return 1.0;
    return static_cast<double>(visualValue_) / static_cast<double>(maximum_);
}

void TransferItem::updateValue()
{
    ++step_;
    // From 50 to 150, step 4 gives (50 * 6 + 150 * 4) / 10 = 90. The weighted sum never goes
    // negative, so a falling value works in unsigned numbers too, and step 10 lands exactly on
    // value_.
    visualValue_ = (animationStart_ * (ANIMATION_STEPS - step_) + value_ * step_) / ANIMATION_STEPS;
    emitDataChanged();
    if (step_ >= ANIMATION_STEPS)
        stopAnimation();
}
