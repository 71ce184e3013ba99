#pragma once

#include "gui/tolvanetabs.h"

#include <QFont>
#include <QPointer>
#include <memory>
#include <vector>

class QKeyEvent;
class QLabel;
class QWheelEvent;
class TolvaneErrorsList;
class TolvaneRecentsList;
class TolvaneScrollBar;
class TolvaneScrollBarHover;
class TolvaneTransfersList;

// A page of the activity view: a one-line empty-state text, its list, and
// the page's own scroll bar through which the list's wheel and keys scroll.
class ActivityPage : public TolvaneHTabMenuContainer
{
    Q_OBJECT
public:
    QLabel* empty_label() const { return empty_label_; }
    TolvaneScrollBar* scroll_bar() const { return bar_; }
    virtual void propagate_wheel_event(QWheelEvent* event);
    virtual void propagate_key_press_event(QKeyEvent* event);
    virtual void propagate_key_release_event(QKeyEvent* event);

protected:
    ActivityPage(QWidget* parent, const char* title, const char* label_name, const char* empty_key);
    void paintEvent(QPaintEvent* event) override;
    // Gives the list the page's bar, which follows the list's range.
    void attach_bar(class QListWidget* list);

    QLabel* empty_label_ = nullptr;
    TolvaneScrollBar* bar_ = nullptr;
};

class RecentsTab : public ActivityPage
{
    Q_OBJECT
public:
    explicit RecentsTab(QWidget* parent);
    ~RecentsTab() override;
    TolvaneRecentsList* list() const { return list_; }

public slots:
    void updateRange(int min, int max);

private:
    TolvaneRecentsList* list_ = nullptr;
};

class ErrorsTab : public ActivityPage
{
    Q_OBJECT
public:
    explicit ErrorsTab(QWidget* parent);
    ~ErrorsTab() override;
    TolvaneErrorsList* list() const { return list_; }
    TolvaneScrollBarHover* hover() const { return hover_; }
    void propagate_wheel_event(QWheelEvent* event) override;
    void propagate_key_press_event(QKeyEvent* event) override;
    void propagate_key_release_event(QKeyEvent* event) override;

private:
    TolvaneErrorsList* list_ = nullptr;
    TolvaneScrollBarHover* hover_ = nullptr;
};

// The transfers page; a resumed transfer tells the main window (when one is
// given) so that the global pause is lifted.
class TransfersTab : public ActivityPage
{
    Q_OBJECT
public:
    TransfersTab(QWidget* parent, QObject* main_window = nullptr);
    ~TransfersTab() override;
    TolvaneTransfersList* list() const { return list_; }
    QObject* main_window() const { return main_window_; }

public slots:
    void updateRange(int min, int max);

private:
    TolvaneTransfersList* list_ = nullptr;
    QPointer<QObject> main_window_;
};

// The horizontal tab menu of the activity view: at most three tabs, the
// arrow under the active one; Left and Right select the first two.
class ActivityTabMenu : public TolvaneHTabMenu
{
    Q_OBJECT
public:
    static constexpr unsigned max_tabs = 3;

    explicit ActivityTabMenu(QWidget* parent);
    ~ActivityTabMenu() override;

    bool add_tab(const QString& title, TolvaneHTabMenuContainer* page);
    void unify_font_for_titles(const std::vector<QString>& titles);

    unsigned tab_count() const { return static_cast<unsigned>(tabs_.size()); }
    unsigned active_index() const { return active_index_; }
    TolvaneHTabMenuItem* tab(unsigned index) const { return tabs_.at(index); }
    TolvaneHTabMenuContainer* page(unsigned index) const { return pages_.at(index); }
    QLabel* arrow() const { return arrow_; }
    QWidget* separator() const { return separator_; }
    const QFont* title_font() const { return title_font_.get(); }

public slots:
    bool set_active_tab(unsigned index) override;
    void set_active_tab(QWidget* tab);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* arrow_ = nullptr;
    QWidget* separator_ = nullptr;
    unsigned active_index_ = 0;
    bool has_active_ = false;
    std::vector<TolvaneHTabMenuItem*> tabs_;
    std::vector<TolvaneHTabMenuContainer*> pages_;
    std::unique_ptr<QFont> title_font_;
};
