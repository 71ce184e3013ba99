/*
 * Declares the frameless window that leads the user through the wizard's pages. The pages share
 * one wizardconfig, applied on the last step, and steer the window through signals that end in the
 * slots declared here. A mutex guards the moves between pages, and the tray actions double as the
 * record of whether the window is shown.
 */
#pragma once

#include "gui/wizard/wizardconfig.h"

#include <QList>
#include <QMutex>
#include <QSystemTrayIcon>
#include <QWidget>

class FocusResetter;
class QAction;
class QLabel;
class QMenu;
class TolvaneButton;
class TolvaneWizardPage;
class WizardGoodbyePage;

// The first-run wizard: welcome, sign-in, folders and end, one page at a
// time under a breadcrumb, with its own tray icon. Closing hides it.
class TolvaneWizardWindow : public QWidget
{
    Q_OBJECT
public:
    explicit TolvaneWizardWindow(QWidget* parent);
    ~TolvaneWizardWindow() override;

    unsigned current_step() const { return current; }
    // Null for an index past the last page.
    TolvaneWizardPage* page(unsigned index) const
    {
        return index < static_cast<unsigned>(pages.size()) ? pages[static_cast<int>(index)] : nullptr;
    }
    int page_count() const { return pages.size(); }
    wizardconfig& config() { return configuration; }
    QSystemTrayIcon* tray() const { return tray_icon; }

signals:
    // True once the configuration was written on the last step; false when
    // the user quits.
    void finished(bool success);

public slots:
    void bNextButtonClicked();
    void bPrevButtonClicked();
    void bQuitButtonClicked();
    void setPrevStepState(bool enabled, bool visible);
    void setNextStepState(bool enabled, bool visible);
    void setQuitState(bool enabled, bool visible);
    void goToNextStep();
    void show_wizard();
    void hide_wizard();
    void iconActivated(QSystemTrayIcon::ActivationReason reason);

private:
    void build_form();
    void build_buttons();
    void build_tray();
    void init_wizard();
    void init_breadcrumb(const QStringList& titles);
    void go_to_page(unsigned index, bool initial);
    void close_wizard();
    int step_width() const;
    void repolish(QWidget* widget);

    QWidget* background = nullptr;
    QWidget* main_container = nullptr;
    QWidget* header_block = nullptr;
    QWidget* pink_separator = nullptr;
    QWidget* red_separator = nullptr;
    QWidget* content_block = nullptr;
    QWidget* title_block = nullptr;
    QWidget* arrow_separator = nullptr;
    QLabel* arrow = nullptr;
    QWidget* breadcrumb_container = nullptr;

    TolvaneButton* bNextStep = nullptr;
    TolvaneButton* bPrevStep = nullptr;
    TolvaneButton* bQuit = nullptr;
    QLabel* lWizardTitle = nullptr;
    FocusResetter* focus_resetter = nullptr;
    // In the order of pages, or empty when titles and pages differ in number.
    QList<QLabel*> breadcrumb;
    // Passed to the pages' constructors. The pages are child widgets, deleted by QWidget's
    // destructor after this member is gone, so a page's destructor must not use it.
    wizardconfig configuration;
    QWidget* button_bar = nullptr;
    // Held throughout a page change, including the new page's init().
    QMutex navigation;
    // Index into pages. go_to_page() is its only writer and rejects values past the end.
    unsigned current = 0;
    QList<TolvaneWizardPage*> pages;
    WizardGoodbyePage* goodbye = nullptr;
    QAction* restore_action = nullptr;
    QAction* minimize_action = nullptr;
    QAction* quit_action = nullptr;
    QMenu* tray_menu = nullptr;
    QSystemTrayIcon* tray_icon = nullptr;
};
