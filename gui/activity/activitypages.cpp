/*
 * Builds the activity view's tab menu and the three pages it switches between. A page holds an
 * empty-state label beneath a list, plus a scroll bar along the list's right edge; wheel and key
 * events handed to the propagate methods scroll the list through that bar. Two pages mirror value
 * and range between their own bar and the list's hidden one, while the errors page installs its
 * bar in the list itself. ActivityTabMenu takes ownership of the pages it accepts, shows one at a
 * time, and uses the shared title font just for tabs added after it was chosen.
 */
#include "gui/activity/activitypages.h"

#include "gui/activity/activityservices.h"
#include "gui/activity/errorslist.h"
#include "gui/activity/recentslist.h"
#include "gui/activity/transferslist.h"
#include "gui/fontmanager.h"
#include "gui/qtmiscmethods.h"
#include "gui/styling.h"
#include "gui/tolvanescrollbar.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>

ActivityPage::ActivityPage(QWidget* parent, const char* title, const char* label_name, const char* empty_key)
    : TolvaneHTabMenuContainer(parent)
{
    resize(400, 180);
    setWindowTitle(QString::fromLatin1(title));
    // The label is created before the subclass adds its list, so the list stacks above it where
    // the two overlap.
    empty_label_ = new QLabel(this);
    empty_label_->setObjectName(QString::fromLatin1(label_name));
    empty_label_->setGeometry(0, 37, 400, 25);
    empty_label_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    empty_label_->setFont(fontmanager::get_instance()->getTiny1Font());
    empty_label_->setText(activity::text(empty_key));
}

void ActivityPage::paintEvent(QPaintEvent*)
{
    paint_style_background(this);
}

// Keeps two scroll bars in step: the list's own, hidden by policy, and the page's bar laid over
// its right edge. It has to run before an event is propagated, because the base propagate methods
// use bar_ directly.
void ActivityPage::attach_bar(QListWidget* list)
{
    list->setGeometry(0, 0, 400, 180);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setAutoScroll(true);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->verticalScrollBar()->setSingleStep(12);
    bar_ = new TolvaneScrollBar(false, this);
    bar_->setGeometry(394, 0, 6, 180);
    bar_->setFocusPolicy(Qt::NoFocus);
    bar_->setOrientation(Qt::Vertical);
    // This copies the range as it is now; later changes arrive through updateRange. With a stale
    // range of 0 to 300, a list scrolled to 400 would set the bar to 300, and the bar would then
    // pull the list back to 300.
    bar_->setRange(list->verticalScrollBar()->minimum(), list->verticalScrollBar()->maximum());
    // The two connections do not loop, because setValue emits valueChanged just when the value
    // differs.
    connect(bar_, &QScrollBar::valueChanged, list->verticalScrollBar(), &QScrollBar::setValue,
            Qt::DirectConnection);
    connect(list->verticalScrollBar(), &QScrollBar::valueChanged, bar_, &QScrollBar::setValue,
            Qt::DirectConnection);
}

void ActivityPage::propagate_wheel_event(QWheelEvent* event)
{
    bar_->wheelEvent(event);
}

void ActivityPage::propagate_key_press_event(QKeyEvent* event)
{
    bar_->keyPressEvent(event);
}

void ActivityPage::propagate_key_release_event(QKeyEvent* event)
{
    bar_->keyReleaseEvent(event);
}

RecentsTab::RecentsTab(QWidget* parent)
    : ActivityPage(parent, "RecentsTab", "lRecentsTabText", "TV_GUI_NO_RECENT_TRANSFER")
{
    list_ = new TolvaneRecentsList(this);
    attach_bar(list_);
    // Rows added later change the list's range, and the bar must learn of it at once, before the
    // next value passes between the two.
    connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &RecentsTab::updateRange,
            Qt::DirectConnection);
}

RecentsTab::~RecentsTab() = default;

void RecentsTab::updateRange(int min, int max)
{
    bar_->setRange(min, max);
}

ErrorsTab::ErrorsTab(QWidget* parent)
    : ActivityPage(parent, "ErrorsTab", "lErrorsTabText", "TV_GUI_ERROR_LIST_EMPTY")
{
    list_ = new TolvaneErrorsList(this);
    list_->setGeometry(0, 0, 400, 180);
    bar_ = new TolvaneScrollBar(false, this);
    bar_->setFocusPolicy(Qt::NoFocus);
    bar_->setOrientation(Qt::Vertical);
    // From here the list owns bar_ and drives its range and value, so this page needs no mirrored
    // signals and no updateRange slot. Qt deletes the list's former bar, and verticalScrollBar()
    // below returns bar_.
    list_->setVerticalScrollBar(bar_);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setAutoScroll(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->verticalScrollBar()->setSingleStep(12);
    hover_ = new TolvaneScrollBarHover(bar_, list_, this);
    hover_->setGeometry(394, 0, 6, 180);
}

ErrorsTab::~ErrorsTab() = default;

// Goes through hover_ instead of calling bar_ as the base does. sendEvent delivers before it
// returns and leaves the event with the caller.
void ErrorsTab::propagate_wheel_event(QWheelEvent* event)
{
    QCoreApplication::sendEvent(hover_, event);
}

void ErrorsTab::propagate_key_press_event(QKeyEvent* event)
{
    QCoreApplication::sendEvent(hover_, event);
}

void ErrorsTab::propagate_key_release_event(QKeyEvent* event)
{
    QCoreApplication::sendEvent(hover_, event);
}

// main_window may be null. It is held in a QPointer, so main_window() also returns null once that
// object is destroyed.
TransfersTab::TransfersTab(QWidget* parent, QObject* main_window)
    : ActivityPage(parent, "TransfersTab", "lTransfersTabText", "TV_GUI_NO_PENDING_TRANSFER"),
      main_window_(main_window)
{
    list_ = new TolvaneTransfersList(this);
    attach_bar(list_);
    connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &TransfersTab::updateRange,
            Qt::DirectConnection);
}

TransfersTab::~TransfersTab() = default;

void TransfersTab::updateRange(int min, int max)
{
    bar_->setRange(min, max);
}

ActivityTabMenu::ActivityTabMenu(QWidget* parent) : TolvaneHTabMenu(parent)
{
    activity::name_if_unnamed(this, "TolvaneHTabMenu");
    setWindowTitle(QStringLiteral("TolvaneHTabMenu"));
    resize(400, 215);
    arrow_ = new QLabel(this);
    arrow_->setObjectName(QStringLiteral("TolvaneHTabMenuArrow"));
    arrow_->setGeometry(62, 25, 20, 5);
    arrow_->setPixmap(QPixmap(QStringLiteral(":/arrow-red-up.png")));
    separator_ = new QWidget(this);
    separator_->setObjectName(QStringLiteral("TolvaneHTabMenuSeparator"));
    separator_->setGeometry(0, 30, 400, 5);
    arrow_->hide();
    separator_->hide();
}

ActivityTabMenu::~ActivityTabMenu() = default;

// Returns false for a fourth tab or a null page before anything is created, so the caller still
// owns the page. On success the page becomes a child of the menu, and the first tab added becomes
// the active one.
bool ActivityTabMenu::add_tab(const QString& title, TolvaneHTabMenuContainer* page)
{
    if (tabs_.size() >= max_tabs || page == nullptr)
        return false;
    const unsigned index = tab_count();
    auto* item = title_font_ ? new TolvaneHTabMenuItem(*title_font_, title, index, this)
                             : new TolvaneHTabMenuItem(title, index, this);
    // Tabs are 133 wide: index 2 starts at 266 and ends at 399, inside the menu's 400.
    item->setGeometry(static_cast<int>(index) * 133, 0, 133, 30);
    // The keys stand for fixed tabs, not for a direction: Right pressed on the third tab goes back
    // to the second.
    if (index < 2) {
        auto* shortcut =
            new QShortcut(QKeySequence(index == 0 ? QStringLiteral("Left") : QStringLiteral("Right"),
                                       QKeySequence::NativeText),
                          this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, item] { set_active_tab(item); });
    }
    // Both vectors grow together, so one index fits a tab and its page. This comes before the
    // activation below, which refuses an index that is not stored yet.
    tabs_.push_back(item);
    pages_.push_back(page);
    page->hide();
    // setParent moves the page to the origin and leaves it hidden, so the geometry is set
    // afterwards and showing is left to set_active_tab.
    page->setParent(this);
    page->setGeometry(0, 35, 400, 180);
    if (index == 0) {
        arrow_->show();
        separator_->show();
        separator_->setGraphicsEffect(QtMiscMethods::generate_shadow(0, 0, 15, 0, 0, 0, 150));
        arrow_->raise();
        // The 0u picks the unsigned overload; a plain 0 would be ambiguous with the QWidget
        // pointer one.
        set_active_tab(0u);
    } else if (has_active_) {
        // The new item was stacked on top, so the active tab is brought back above it.
        tabs_[active_index_]->raise();
    }
    item->show();
    separator_->raise();
    arrow_->raise();
    return true;
}

// An unknown index returns false and leaves the current page showing; choosing the active tab
// again returns true and changes nothing.
bool ActivityTabMenu::set_active_tab(unsigned index)
{
    if (index >= tab_count())
        return false;
    // active_index_ starts at 0, so without has_active_ the first activation of tab 0 would end
    // here with its page still hidden.
    if (has_active_ && index == active_index_)
        return true;
    if (has_active_) {
        tabs_[active_index_]->set_as_active(false);
        pages_[active_index_]->hide();
    }
    pages_[index]->show();
    pages_[index]->raise();
    tabs_[index]->set_as_active(true);
    active_index_ = index;
    has_active_ = true;
    // One x position for each tab: raising max_tabs without adding entries would leave the new
    // ones at 0.
    static const int arrow_x[max_tabs] = {62, 192, 322};
    arrow_->setGeometry(arrow_x[index], 25, 20, 5);
    separator_->raise();
    arrow_->raise();
    return true;
}

void ActivityTabMenu::set_active_tab(QWidget* tab)
{
    for (unsigned index = 0; index < tab_count(); ++index) {
        if (tabs_[index] == tab) {
            set_active_tab(index);
            return;
        }
    }
}

// Builds a temporary tab item for each title, reads the font it settled on and keeps the smallest,
// so one size serves them all: 10, 8 and 9 points give 8. Tabs already added keep their font, and
// an empty list keeps the previous choice.
void ActivityTabMenu::unify_font_for_titles(const std::vector<QString>& titles)
{
    if (titles.empty())
        return;
    std::unique_ptr<QFont> chosen;
    for (const QString& title : titles) {
        const TolvaneHTabMenuItem probe(title, 0, this);
        const QFont font = probe.get_font();
        if (!chosen || font.pointSize() < chosen->pointSize())
            chosen = std::make_unique<QFont>(font);
    }
    title_font_ = std::move(chosen);
}

void ActivityTabMenu::paintEvent(QPaintEvent*)
{
    paint_style_background(this);
}
