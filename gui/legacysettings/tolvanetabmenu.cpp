/*
 * Implements a vertical tab menu with the entries in a column on the left and the active page on
 * the right. A click or key on an entry calls the menu's set_active_tab, which hides the old page,
 * shows the new one and restyles both entries. The look of an entry comes from a dynamic property
 * that the style sheet can select on. Entries and pages share one index, the order of the add_tab
 * calls.
 */
#include "gui/legacysettings/tolvanetabmenu.h"

#include "gui/fontmanager.h"
#include "gui/qtmiscmethods.h"
#include "gui/tolvanetabs.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace {

// Ten entries of 30 pixels take 300 of the menu's 325; an eleventh would end at 330.
constexpr unsigned max_tabs = 10;

// A QWidget subclass does not draw its style sheet background by itself; painting PE_Widget does
// it.
void paint_styled(QWidget* widget)
{
    QStyleOption option;
    option.initFrom(widget);
    QPainter painter(widget);
    widget->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, widget);
}

} // namespace

TolvaneTabMenuItem::TolvaneTabMenuItem(const QFont& font, const QString& title, unsigned index,
                                       TolvaneTabMenu* menu)
    : QWidget(menu), menu(menu), index(index)
{
    setObjectName(QStringLiteral("TolvaneTabMenuItem"));
    resize(120, 30);
    setFocusPolicy(Qt::TabFocus);
    red_separator = new QWidget(this);
    red_separator->setObjectName(QStringLiteral("TolvaneTabMenuItemRedSeparator"));
    red_separator->setGeometry(0, 0, 5, 30);
    pink_separator = new QWidget(this);
    pink_separator->setObjectName(QStringLiteral("TolvaneTabMenuItemPinkSeparator"));
    pink_separator->setGeometry(5, 0, 5, 30);
    pink_separator->raise();
    red_separator->raise();

    title_label = new QLabel(this);
    title_label->setObjectName(QStringLiteral("lTolvaneTabMenuItemText"));
    title_label->setGeometry(15, 0, 105, 31);
    title_label->setFont(font);
    title_label->setFocusPolicy(Qt::NoFocus);
    title_label->setTextFormat(Qt::PlainText);
    title_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title_label->setWordWrap(true);
    // Fits the label's font to the title. get_font returns the result, which unify_font_for_titles
    // relies on.
    QtMiscMethods::adapt_container_for_text_width(title, *title_label, 5);
    title_label->setText(title);
    set_as_active(false);
}

// Qt does not apply a style sheet again when a dynamic property changes, so the widgets are
// unpolished and polished after the new value is set. The children carry the property too, so that
// rules can match them directly.
void TolvaneTabMenuItem::set_state(const char* state)
{
    const QString value = QString::fromLatin1(state);
    for (QWidget* w :
         {static_cast<QWidget*>(title_label), pink_separator, red_separator, static_cast<QWidget*>(this)})
        w->setProperty("TolvaneTabMenuItem", value);
    for (QWidget* w :
         {static_cast<QWidget*>(title_label), pink_separator, red_separator, static_cast<QWidget*>(this)})
        w->style()->unpolish(w);
    for (QWidget* w :
         {static_cast<QWidget*>(title_label), pink_separator, red_separator, static_cast<QWidget*>(this)})
        w->style()->polish(w);
}

void TolvaneTabMenuItem::set_as_active(bool active)
{
    set_state(active ? "active" : "normal");
    if (active)
        raise();
}

// An entry that is enabled again gets the normal look, not the active one. QWidget::setEnabled is
// not virtual, so a call through a QWidget pointer skips the restyling.
void TolvaneTabMenuItem::setEnabled(bool enabled)
{
    if (isEnabled() == enabled)
        return;
    QWidget::setEnabled(enabled);
    if (enabled)
        set_as_active(false);
    else
        set_state("disabled");
}

QFont TolvaneTabMenuItem::get_font() const
{
    return title_label->font();
}

// Unforced, so a click on the active entry does not reload its page. Qt sends no mouse or key
// input to a disabled entry.
void TolvaneTabMenuItem::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        menu->set_active_tab(index, false);
}

void TolvaneTabMenuItem::keyReleaseEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Enter || key == Qt::Key_Return || key == Qt::Key_Space)
        menu->set_active_tab(index, false);
}

void TolvaneTabMenuItem::paintEvent(QPaintEvent*)
{
    paint_styled(this);
}

TolvaneTabMenu::TolvaneTabMenu(QWidget* parent) : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TolvaneTabMenu"));
    resize(400, 325);
}

// Refuses a null page and a tab beyond the limit. The menu becomes the page's parent and thus its
// owner. The third tab, for example, gets index 2 and its entry y 60.
bool TolvaneTabMenu::add_tab(const QString& title, TolvaneTabMenuContainer* page)
{
    if (tab_count >= max_tabs || page == nullptr)
        return false;
    const QFont font = titles_font ? *titles_font : fontmanager::get_instance()->getNormalFont();
    auto* entry = new TolvaneTabMenuItem(font, title, tab_count, this);
    entry->setGeometry(0, static_cast<int>(30 * tab_count), 120, 30);
    entry->show();
    items.push_back(entry);
    pages.push_back(page);
    page->hide();
    page->setParent(this);
    page->setGeometry(120, 0, 280, 325);
    // Counted before the first activation, since set_active_tab refuses an index that is not below
    // tab_count.
    ++tab_count;
    if (tab_count == 1)
        set_active_tab(0, false);
    else if (has_active_tab)
        items[active_tab]->raise();
    return true;
}

// With force the active page runs its show_tab again; without it, choosing the active tab has no
// effect. During a switch active_tab changes last, so a page asking for it inside show_tab still
// gets the old number.
bool TolvaneTabMenu::set_active_tab(unsigned index, bool force)
{
    if (index >= tab_count)
        return false;
    if (has_active_tab && index == active_tab) {
        if (force)
            pages[index]->show_tab();
        return true;
    }
    if (has_active_tab) {
        items[active_tab]->set_as_active(false);
        pages[active_tab]->hide();
    }
    pages[index]->show();
    pages[index]->show_tab();
    pages[index]->raise();
    items[index]->set_as_active(true);
    active_tab = index;
    has_active_tab = true;
    return true;
}

int TolvaneTabMenu::get_active_tab() const
{
    return has_active_tab ? static_cast<int>(active_tab) : -1;
}

bool TolvaneTabMenu::set_tab_state(unsigned index, bool enabled)
{
    if (index >= tab_count)
        return false;
    // The active tab hands over to the first other enabled one before it is disabled. If there is
    // none, it stays active and is disabled in place.
    if (!enabled && has_active_tab && index == active_tab) {
        for (unsigned i = 0; i < tab_count; ++i) {
            if (i != active_tab && items[i]->isEnabled()) {
                set_active_tab(i, false);
                break;
            }
        }
    }
    pages[index]->setEnabled(enabled);
    items[index]->setEnabled(enabled);
    return true;
}

void TolvaneTabMenu::unify_font_for_titles(const std::vector<QString>& titles)
{
    if (titles.empty())
        return;
    QFont candidate;
    bool first = true;
    for (const QString& title : titles) {
        // A temporary entry measures the font that fits this title and is destroyed at the end of
        // the round. The smallest size wins, so fitted sizes of 9, 8 and 9 give 8 for later
        // entries.
        TolvaneTabMenuItem probe(fontmanager::get_instance()->getNormalFont(), title, 0, this);
        const QFont fitted = probe.get_font();
        if (first || fitted.pointSizeF() < candidate.pointSizeF())
            candidate = fitted;
        first = false;
    }
    titles_font = std::make_unique<QFont>(candidate);
}

void TolvaneTabMenu::paintEvent(QPaintEvent*)
{
    paint_styled(this);
}
