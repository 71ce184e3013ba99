/*
 * Draws transfer rows from the state of their TransferItem, without changing it. The view asks
 * sizeHint() for the height and paint() for the content; paint() fills the background, has
 * layoutFor() cut the row into rectangles and hands these to one draw method per part. The draw
 * methods share the painter, so fonts and pens set by one are still there for the next until
 * paint() restores it. Two caches, the base size and the scaled icons, live as long as the
 * delegate.
 */
#include "gui/tray/transferdelegate.h"

#include "MiscClasses/ResourceLoader.h"
#include "MiscClasses/internationalizationmanager.h"
#include "gui/tray/transferitem.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QStandardItemModel>
#include <exception>

namespace {

const QColor invalid_background(255, 235, 238);
const QColor hover_background(240, 240, 240);
const QColor name_colour(51, 50, 50);
const QColor info_colour(125, 125, 125);
const QColor bar_background(255, 237, 237);
const QColor bar_fill(215, 63, 63);

// Copies the base font, so its other attributes, such as an underline, carry over; the size is in
// pixels to fit the fixed pixel rectangles.
QFont sized(const QFont& base, int pixels)
{
    QFont font(base);
    font.setPixelSize(pixels);
    return font;
}

} // namespace

TransferItem* transferItemAt(const QModelIndex& index)
{
    if (!index.isValid())
        return nullptr;
    // Fails for a proxy model's index, as its model is the proxy itself; the caller then gets
    // null.
    const auto* model = qobject_cast<const QStandardItemModel*>(index.model());
    if (model == nullptr)
        return nullptr;
    // A plain QStandardItem in the model also gives null.
    return dynamic_cast<TransferItem*>(model->itemFromIndex(index));
}

TransferDelegate::TransferDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize TransferDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Rows carry no text or icon of their own, so the base size is the same
    // for all: asked once, as every progress step asks for a row's size.
    if (!baseSize_.isValid())
        baseSize_ = QStyledItemDelegate::sizeHint(option, index);
    QSize size = baseSize_;
    const TransferItem* item = transferItemAt(index);
    // A hidden row stays in the model and keeps its row number; height 0 is what takes it off the
    // screen.
    size.setHeight(item != nullptr && item->isVisible() ? ROW_HEIGHT : 0);
    return size;
}

TransferDelegate::Layout TransferDelegate::layoutFor(const QRect& rect, bool showButton)
{
    Layout layout;
    layout.bounds = QRect(rect.left() + 20, rect.top() + 10, rect.width() - 40, rect.height() - 20);
    layout.icon = layout.bounds;
    layout.icon.setWidth(32);
    layout.icon.setHeight(32);
    layout.text = layout.bounds;
    layout.text.setLeft(layout.icon.right() + 16);
    layout.name = layout.text;
    layout.name.setHeight(17);
    if (showButton) {
        layout.button = layout.name;
        // setTop() moves the top edge alone and leaves the bottom where it was, above the new top;
        // the setHeight() below then sets the right bottom from there. The info line relies on the
        // same order.
        layout.button.setTop(layout.name.bottom() + 4);
        layout.button.setLeft(layout.button.right() - 40);
        layout.button.setHeight(15);
    }
    layout.info = layout.name;
    layout.info.setTop(layout.name.bottom() + 4);
    layout.info.setHeight(15);
    // Keeps the status text clear of the link: in the 360 pixel row the link starts at x 299, so
    // the text ends at 295.
    if (showButton)
        layout.info.setRight(layout.button.left() - 4);
    layout.progress = layout.name;
    layout.progress.moveTop(layout.info.bottom() + 4);
    layout.progress.setBottom(layout.text.bottom());
    return layout;
}

void TransferDelegate::updateLayout(QPainter*, const QStyleOptionViewItem& option, Layout& layout,
                                    bool showButton) const
{
    layout = layoutFor(option.rect, showButton);
}

void TransferDelegate::paint(QPainter* painter, const QStyleOptionViewItem& given,
                             const QModelIndex& index) const
{
    const TransferItem* item = transferItemAt(index);
    // An item fresh from init() has an empty path and is not drawn, though it is visible and takes
    // its height.
    if (item == nullptr || !item->isVisible() || item->getPath().isEmpty())
        return;
    // initStyleOption() writes into the option, and the given one is const, so it works on a copy.
    QStyleOptionViewItem option(given);
    initStyleOption(&option, index);
    // The link is left out just for a transfer that has started without a known size; an Idle row
    // has it too.
    const bool showButton = item->getState() != TransferItem::Started;
    painter->save();
    // The error colour wins over the hover colour, so an invalid name stays marked under the
    // mouse.
    QColor background = Qt::white;
    if (item->getType() == TransferItem::InvalidFileName)
        background = invalid_background;
    else if (option.state & QStyle::State_MouseOver)
        background = hover_background;
    painter->fillRect(option.rect, background);
    Layout layout;
    updateLayout(painter, option, layout, showButton);
    if (item->getType() == TransferItem::InvalidFileName) {
        // The marker sends iconFor() to look at the path itself, as the refused name may belong to
        // a folder.
        drawIcon(QStringLiteral("INVALID_FILENAME"), painter, layout, item->getPath());
    } else {
        // The complete suffix starts at the first dot: a.tar.gz gives tar.gz, not gz.
        const QString suffix = QFileInfo(item->getPath()).completeSuffix();
        drawIcon(suffix.isEmpty() ? QStringLiteral("file") : suffix, painter, layout, item->getPath());
    }
    drawFileName(QFileInfo(item->getPath()).fileName(), painter, layout);
    drawInfo(item, painter, layout);
    if (showButton)
        drawButton(painter, layout);
    drawProgressBar(item, painter, layout);
    painter->restore();
}

QString TransferDelegate::iconFor(const QString& extension, const QString& path)
{
    QString key = extension;
    // No suffix, or one of more than 100 characters, falls back to the general file icon.
    if (extension.isEmpty() || extension.size() > 100) {
        key = QStringLiteral("file");
    } else if (extension == QLatin1String("INVALID_FILENAME")) {
        const QFileInfo info(path);
        // This asks the file system, so a folder that no longer exists is treated as a file and
        // judged by its suffix.
        if (!path.isEmpty() && info.isDir())
            key = QStringLiteral("folder");
        else
            key = info.completeSuffix().isEmpty() ? QStringLiteral("file") : info.completeSuffix();
    }
    return ResourceLoader::getExtensionIcon(key);
}

void TransferDelegate::drawIcon(const QString& extension, QPainter* painter, const Layout& layout,
                                const QString& path) const
{
    try {
        // Each icon is read and scaled once: repaints come every 10 ms.
        const QString resource = iconFor(extension, path);
        // The size is part of the key, giving a resource name followed by @32x32, so another icon
        // size would not pick up an image scaled for this one.
        const QString key = resource + QLatin1Char('@') + QString::number(layout.icon.width()) +
                            QLatin1Char('x') + QString::number(layout.icon.height());
        auto cached = icons_.constFind(key);
        if (cached == icons_.constEnd()) {
            const QImage image(resource);
            // The throw comes before the insert, so a failed icon is not cached: it is drawn as a
            // red square and tried again at the next repaint.
            if (image.isNull())
                throw std::runtime_error("icon not loaded");
            cached = icons_.insert(
                key, image.scaled(layout.icon.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        painter->drawImage(layout.icon, *cached);
    } catch (const std::exception&) {
        painter->fillRect(layout.icon, QColor(255, 0, 0));
    }
}

void TransferDelegate::drawFileName(const QString& name, QPainter* painter, const Layout& layout) const
{
    const QFont font = sized(painter->font(), 12);
    // Cuts at the left, so a long name keeps its end and with it the suffix.
    const QString shown = QFontMetrics(font).elidedText(name, Qt::ElideLeft, layout.name.width());
    painter->setFont(font);
    painter->setPen(name_colour);
    painter->drawText(layout.name, Qt::AlignLeft | Qt::AlignVCenter, shown);
}

QString TransferDelegate::infoText(const TransferItem& item)
{
    const auto text = [](const char* key) { return internationalizationmanager::get(QLatin1String(key)); };
    // Tested first, since the choice of direction below knows just download and the rest.
    if (item.getType() == TransferItem::InvalidFileName)
        return text("TV_GUI_ERROR_INVALID_NAME");
    // Started, in progress, idle or finished: per direction.
    struct keys
    {
        const char* started;
        const char* progress;
        const char* done;
    };
    static const keys download{"UI_TRANSFER_DOWNLOADING", "UI_TRANSFER_DOWNLOAD_PROGRESS",
                               "UI_TRANSFER_DOWNLOAD_DONE"};
    static const keys upload{"UI_TRANSFER_UPLOADING", "UI_TRANSFER_UPLOAD_PROGRESS",
                             "UI_TRANSFER_UPLOAD_DONE"};
    const keys& direction = item.getType() == TransferItem::Download ? download : upload;
    if (item.getState() == TransferItem::Started)
        return text(direction.started);
    if (item.getState() == TransferItem::InProgress)
        return text(direction.progress).arg(item.getStringValue(), item.getStringMaxValue());
    // Idle ends here as well and reads as done.
    return text(direction.done);
}

void TransferDelegate::drawInfo(const TransferItem* item, QPainter* painter, const Layout& layout) const
{
    const QFont font = sized(painter->font(), 10);
    const QString shown = QFontMetrics(font).elidedText(infoText(*item), Qt::ElideLeft, layout.info.width());
    painter->setFont(font);
    painter->setPen(info_colour);
    painter->drawText(layout.info, Qt::AlignLeft | Qt::AlignVCenter, shown);
}

// Has to follow drawInfo(): the underlined font stays on the painter, and sized() would copy the
// underline into the status line.
void TransferDelegate::drawButton(QPainter* painter, const Layout& layout) const
{
    QFont font = sized(painter->font(), 10);
    font.setUnderline(true);
    painter->setFont(font);
    painter->setPen(info_colour);
    painter->drawText(layout.button, Qt::AlignCenter,
                      internationalizationmanager::get("UI_TRANSFER_FOLDER_BTN"));
}

void TransferDelegate::drawProgressBar(const TransferItem* item, QPainter* painter,
                                       const Layout& layout) const
{
    // A finished transfer of no byte still shows a full bar.
    const double fraction = item->progressFraction();
    // With no size known and nothing finished there is no bar at all, not even the track; a known
    // size at 0 shows the empty track.
    if (item->getMaxValue() == 0 && fraction == 0.0)
        return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    QPainterPath track;
    track.addRoundedRect(QRectF(layout.progress), 5, 5);
    painter->fillPath(track, bar_background);
    // The width is a floating value: a quarter of 273 pixels fills 68.25, which antialiasing can
    // show as a soft edge.
    if (fraction > 0.0) {
        QPainterPath done;
        done.addRoundedRect(QRectF(layout.progress.left(), layout.progress.top(),
                                   layout.progress.width() * fraction, layout.progress.height()),
                            5, 5);
        painter->fillPath(done, bar_fill);
    }
}
