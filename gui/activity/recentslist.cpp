/*
 * Shows recently downloaded files as rows of two buttons, one that opens the file and one that
 * reveals it in its folder. New rows go in at the top and rows beyond the limit are deleted from
 * the bottom, so the row order is the age order. The list keeps no paths of its own; each row
 * holds the full path that its buttons act on. Wheel and key events are handed to the page, which
 * also owns the label shown while the list is empty.
 */
#include "gui/activity/recentslist.h"

#include "MiscClasses/genericfilesystem.h"
#include "gui/activity/activitypages.h"
#include "gui/activity/activityservices.h"
#include "gui/fontmanager.h"
#include "gui/qtmiscmethods.h"
#include "gui/styling.h"

#include <QLabel>
#include <QPushButton>
#include <iterator>

namespace {

QPushButton* flat_button(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setFont(fontmanager::get_instance()->getTiny1Font());
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// Builds a 400 by 30 row, the size the list later uses for its line. The name button ends at x
// 287, where the folder button starts. The buttons show shortened or escaped text, so the clicks
// work from path_ and never from a label.
RecentTransfer::RecentTransfer(const std::string& path, QWidget* parent) : QWidget(parent), path_(path)
{
    setObjectName(QStringLiteral("RecentTransfer"));
    setWindowTitle(QStringLiteral("RecentTransfer"));
    resize(400, 30);
    open_folder_ = flat_button(this, "bRecentTransferOpenFolder", QRect(287, 5, 111, 20));
    file_name_ = flat_button(this, "bRecentTransferFileName", QRect(12, 2, 275, 26));
    const QString open_text = activity::text("TV_GUI_OPEN_FOLDER");
    QtMiscMethods::adapt_container_for_text_width(open_text, *open_folder_, 5);
    QtMiscMethods::adapt_container_for_text_height(open_text, *open_folder_, 0);
    open_folder_->setText(open_text);
    QString name = QString::fromStdString(genericfilesystem::get_file_name(path));
    // Shortened before '&' is doubled, so the width is measured on the text as it will appear and
    // the cut cannot split a pair. "a&b.txt" is stored as "a&&b.txt" and shows as "a&b.txt".
    QtMiscMethods::truncate_text_for_container(name, file_name_, QStringLiteral("..."), true);
    // A button reads '&' as a shortcut mark.
    file_name_->setText(name.replace(QLatin1Char('&'), QStringLiteral("&&")));
    file_name_->setToolTip(QString::fromStdString(path));
    connect(open_folder_, &QPushButton::clicked, this, &RecentTransfer::openFolderButtonClicked,
            Qt::DirectConnection);
    connect(file_name_, &QPushButton::clicked, this, &RecentTransfer::openFileButtonClicked,
            Qt::DirectConnection);
}

RecentTransfer::~RecentTransfer() = default;

void RecentTransfer::openFileButtonClicked()
{
    activity::open_local_file(path_);
}

void RecentTransfer::openFolderButtonClicked()
{
    activity::reveal_local_file(path_);
}

// A QWidget subclass does not draw its style sheet background by itself.
void RecentTransfer::paintEvent(QPaintEvent*)
{
    paint_style_background(this);
}

TolvaneRecentsList::TolvaneRecentsList(RecentsTab* page) : QListWidget(page), page_(page)
{
    activity::name_if_unnamed(this, "TolvaneRecentsList");
    resize(400, 300);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("TolvaneRecentsList"));
    setMouseTracking(true);
}

TolvaneRecentsList::~TolvaneRecentsList() = default;

// Adds one row at the top, with no check for a path that is already listed: a file downloaded
// twice gets two rows. The item has to be in the list before setItemWidget can attach the row, and
// the list owns the row from then on.
void TolvaneRecentsList::add_recent_transfer(const std::string& path)
{
    auto* widget = new RecentTransfer(path);
    auto* line = new QListWidgetItem();
    insertItem(0, line);
    line->setSizeHint(widget->size());
    setItemWidget(line, widget);
    // takeItem hands the item over, so it must be deleted here. With 10 rows present the new one
    // makes 11, and index 10 is the oldest.
    while (count() > max_rows)
        delete takeItem(max_rows);
    page_->empty_label()->hide();
}

void TolvaneRecentsList::add_recent_transfers(const std::list<std::string>& paths)
{
    // Of 13 paths the first 3 are skipped and the other 10 are added in order, so the last path
    // ends at row 0. The size test also keeps the unsigned subtraction from wrapping. An empty
    // list adds nothing and leaves the empty label visible.
    auto from = paths.begin();
    if (paths.size() > static_cast<std::size_t>(max_rows))
        std::advance(from, static_cast<std::ptrdiff_t>(paths.size() - max_rows));
    for (; from != paths.end(); ++from)
        add_recent_transfer(*from);
}

// Gives null for an index outside the list. The cast holds because add_recent_transfer attaches
// nothing but RecentTransfer widgets.
RecentTransfer* TolvaneRecentsList::row(int index) const
{
    QListWidgetItem* line = item(index);
    return line == nullptr ? nullptr : static_cast<RecentTransfer*>(itemWidget(line));
}

// The base class is not called, so the list does not scroll by itself; the page decides what the
// wheel does. The key handlers below follow the same rule.
void TolvaneRecentsList::wheelEvent(QWheelEvent* event)
{
    page_->propagate_wheel_event(event);
}

void TolvaneRecentsList::keyPressEvent(QKeyEvent* event)
{
    page_->propagate_key_press_event(event);
}

void TolvaneRecentsList::keyReleaseEvent(QKeyEvent* event)
{
    page_->propagate_key_release_event(event);
}
