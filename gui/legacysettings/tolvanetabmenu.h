/*
 * Declares the tab menu and its entries. An entry holds its menu and its index, and reports a
 * click or key to the menu, which alone decides what becomes active. The entries and pages are
 * child widgets of the menu; the vectors merely refer to them.
 */
#pragma once

#include <QFont>
#include <QWidget>
#include <memory>
#include <vector>

class QLabel;
class TolvaneTabMenu;
class TolvaneTabMenuContainer;

// One entry of the vertical tab menu.
class TolvaneTabMenuItem : public QWidget
{
    Q_OBJECT
public:
    TolvaneTabMenuItem(const QFont& font, const QString& title, unsigned index, TolvaneTabMenu* menu);

    void set_as_active(bool active);
    // Hides QWidget's own: the entry also shows its state.
    void setEnabled(bool enabled);
    QFont get_font() const;
    QLabel* titleLabel() const { return title_label; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void set_state(const char* state);

    TolvaneTabMenu* menu;
    unsigned index;
    QWidget* red_separator;
    QWidget* pink_separator;
    QLabel* title_label;
};

// A column of entries on the left and the active page on the right.
class TolvaneTabMenu : public QWidget
{
    Q_OBJECT
public:
    explicit TolvaneTabMenu(QWidget* parent);

    bool add_tab(const QString& title, TolvaneTabMenuContainer* page);
    bool set_active_tab(unsigned index, bool force);
    int get_active_tab() const;
    bool set_tab_state(unsigned index, bool enabled);
    void unify_font_for_titles(const std::vector<QString>& titles);

    // This and page() throw std::out_of_range for an index not below count().
    TolvaneTabMenuItem* item(unsigned index) const { return items.at(index); }
    TolvaneTabMenuContainer* page(unsigned index) const { return pages.at(index); }
    unsigned count() const { return tab_count; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Means something just while has_active_tab is true; get_active_tab gives -1 otherwise.
    unsigned active_tab = 0;
    bool has_active_tab = false;
    unsigned tab_count = 0;
    // Parallel to pages: both hold tab_count elements, and the same index names a tab in each.
    std::vector<TolvaneTabMenuItem*> items;
    std::vector<TolvaneTabMenuContainer*> pages;
    // Null until unify_font_for_titles has run; add_tab then uses the normal font.
    std::unique_ptr<QFont> titles_font;
};
