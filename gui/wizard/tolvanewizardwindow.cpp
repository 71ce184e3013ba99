/*
 * Builds the first-run wizard's window and moves it from page to page. Next, Previous and a page's
 * goToNextStep() all lead to go_to_page(), which hides the old page, resets the buttons and starts
 * the new page. Only the current page's signals get through; those of the others are blocked. Next
 * on the last page writes the configuration and emits finished(true), while quitting emits
 * finished(false) without writing it.
 */
#include "gui/wizard/tolvanewizardwindow.h"

#include "gui/fontmanager.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/qtmiscmethods.h"
#include "gui/tolvanebutton.h"
#include "gui/tolvanelabels.h"
#include "gui/wizard/wizardconnectionpage.h"
#include "gui/wizard/wizardfolderspage.h"
#include "gui/wizard/wizardgoodbyepage.h"
#include "gui/wizard/wizardstyle.h"
#include "gui/wizard/wizardwelcomepage.h"

#include <QAction>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMutexLocker>
#include <QScreen>
#include <QStyle>

using legacytext::text;

namespace {

QWidget* block(QWidget* parent, const char* name, const QRect& place)
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(place);
    return widget;
}

QLabel* picture(QWidget* parent, const char* name, const QRect& place, const char* image)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(place);
    label->setPixmap(QPixmap(QString::fromLatin1(image)));
    return label;
}

TolvaneButton* wizard_button(QWidget* parent, const char* name, const char* image,
                             TolvaneButton::disposition disposition, const char* key)
{
    auto* button = new TolvaneButton(parent, QString::fromLatin1(name), QString::fromLatin1(image),
                                     QSize(90, 20), QSize(120, 25), true, disposition);
    button->setText(text(key), true);
    return button;
}

} // namespace

TolvaneWizardWindow::TolvaneWizardWindow(QWidget* parent) : QWidget(parent)
{
    build_form();
    setWindowModality(Qt::NonModal);
    // The outer 15 pixels, left free around the background block, stay see-through so that its
    // shadow can show there.
    setAttribute(Qt::WA_TranslucentBackground, true);
    setWindowFlags(Qt::FramelessWindowHint);
    setStyleSheet(wizardstyle::window_sheet());

    focus_resetter = new FocusResetter(header_block);
    focus_resetter->setGeometry(0, 0, 0, 0);
    focus_resetter->steal_focus();
    setWindowTitle(text("TV_GUI_WIZARD_TITLE"));
    lWizardTitle->setText(text("TV_GUI_WIZARD_TITLE"));

    // Both must come before init_wizard(), because go_to_page(0, true) sets the state of the three
    // buttons and of quit_action.
    build_buttons();
    build_tray();
    // A graphics effect belongs to one widget, and setting it on a second takes it from the first,
    // so each widget gets a shadow of its own.
    background->setGraphicsEffect(QtMiscMethods::generate_shadow(0, 0, 10, 0, 0, 0, 170));
    for (QWidget* shadowed : {header_block, title_block, content_block, arrow_separator})
        shadowed->setGraphicsEffect(QtMiscMethods::generate_shadow(0, 0, 15, 0, 0, 0, 150));
    for (QWidget* shadowed : {pink_separator, red_separator})
        shadowed->setGraphicsEffect(QtMiscMethods::generate_shadow(0, 0, 3, 0, 0, 0, 150));
    for (QWidget* shadowed : {bNextStep, bPrevStep, bQuit})
        shadowed->setGraphicsEffect(QtMiscMethods::generate_shadow(0, 0, 7, 0, 0, 0, 150));
    connect(bNextStep, &TolvaneButton::clicked, this, &TolvaneWizardWindow::bNextButtonClicked);
    connect(bPrevStep, &TolvaneButton::clicked, this, &TolvaneWizardWindow::bPrevButtonClicked);
    connect(bQuit, &TolvaneButton::clicked, this, &TolvaneWizardWindow::bQuitButtonClicked);
    init_wizard();
    // Without a primary screen the window is not moved. On a 1920 by 1080 screen at the origin the
    // two centres are (959, 539) and (249, 199), so the window goes to (710, 340).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

TolvaneWizardWindow::~TolvaneWizardWindow() = default;

void TolvaneWizardWindow::build_form()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TolvaneWizardWindow"));
    resize(500, 400);
    setWindowIcon(QIcon(QStringLiteral(":/tolvane-logo.png")));
    background = block(this, "WizardTransparentBlackBackground", QRect(15, 15, 470, 370));
    main_container = block(background, "WizardMainContainer", QRect(5, 5, 460, 360));
    // The rows fill main_container's 360 pixels without gaps: header to 40, separators to 50,
    // title to 80, breadcrumb to 110, arrow separator to 115, content to 360. Changing one height
    // means moving the rows below it and the fixed 105 in go_to_page().
    header_block = block(main_container, "WizardHeaderBlock", QRect(0, 0, 460, 40));
    picture(header_block, "lLogo", QRect(9, 5, 101, 30), ":/logo-header.png");
    picture(header_block, "lSettingsBlack", QRect(426, 10, 20, 21), ":/settings-grey.png");
    pink_separator = block(main_container, "WizardPinkSeparator", QRect(0, 40, 460, 5));
    red_separator = block(main_container, "WizardRedSeparator", QRect(0, 45, 460, 5));
    content_block = block(main_container, "WizardContentBlock", QRect(0, 115, 460, 245));
    title_block = block(main_container, "WizardTitleBlock", QRect(0, 50, 460, 30));
    arrow_separator = block(main_container, "WizardArrowSeparator", QRect(0, 110, 460, 5));
    arrow = picture(main_container, "lWizardArrow", QRect(60, 105, 20, 5), ":/arrow-red-up.png");
    breadcrumb_container = block(main_container, "WizardBreadcrumbContainer", QRect(0, 80, 460, 30));
    // Each raise() puts a widget above those before it, so the list runs from bottom to top and
    // decides whose shadow falls on whose neighbour.
    for (QWidget* layer : {content_block, red_separator, pink_separator, header_block, title_block,
                           arrow_separator, static_cast<QWidget*>(arrow), breadcrumb_container})
        layer->raise();

    lWizardTitle = new QLabel(title_block);
    lWizardTitle->setObjectName(QStringLiteral("lWizardTitle"));
    lWizardTitle->setGeometry(10, 0, 441, 30);
    lWizardTitle->setFont(fontmanager::get_instance()->getNormalFont());
}

void TolvaneWizardWindow::build_buttons()
{
    // The parent given here is temporary: the layouts of button_bar take the buttons over as
    // children of the bar.
    bNextStep = wizard_button(background, "bNextStep", ":/next-ico.png", TolvaneButton::ImageRight,
                              "TV_GUI_WIZARD_NEXT_STEP");
    bPrevStep = wizard_button(background, "bPrevStep", ":/previous-ico.png", TolvaneButton::ImageLeft,
                              "TV_GUI_WIZARD_PREVIOUS_STEP");
    bQuit =
        wizard_button(background, "bQuit", ":/cross-ico.png", TolvaneButton::ImageLeft, "TV_GUI_WIZARD_EXIT");
    const int height = std::max({bNextStep->height(), bPrevStep->height(), bQuit->height()});
    for (TolvaneButton* button : {bNextStep, bPrevStep, bQuit}) {
        button->setMinimumHeight(height);
        button->force_size();
    }

    button_bar = new QWidget(content_block);
    // The bar takes the lowest 50 pixels of content_block, from y 195 to 245.
    button_bar->setGeometry(0, content_block->height() - 50, content_block->width(), 50);
    auto* pair = new QHBoxLayout();
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(10);
    pair->addWidget(bPrevStep);
    pair->addWidget(bNextStep);
    auto* grid = new QGridLayout(button_bar);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(bQuit, 0, 0, Qt::AlignLeft | Qt::AlignBottom);
    grid->addLayout(pair, 0, 1, Qt::AlignRight | Qt::AlignBottom);
    button_bar->setContentsMargins(10, 0, 10, 10);
}

void TolvaneWizardWindow::build_tray()
{
    restore_action = new QAction(text("TV_GUI_TRAYICON_RESTORE"), this);
    connect(restore_action, &QAction::triggered, this, &TolvaneWizardWindow::show_wizard);
    restore_action->setEnabled(false);
    minimize_action = new QAction(text("TV_GUI_TRAYICON_MINIMIZE"), this);
    connect(minimize_action, &QAction::triggered, this, &TolvaneWizardWindow::hide_wizard);
    quit_action = new QAction(text("TV_GUI_TRAYICON_QUIT"), this);
    connect(quit_action, &QAction::triggered, this, &TolvaneWizardWindow::bQuitButtonClicked);
    tray_menu = new QMenu(this);
    tray_menu->addAction(minimize_action);
    tray_menu->addAction(restore_action);
    tray_menu->addAction(quit_action);
    minimize_action->setEnabled(true);
    tray_icon = new QSystemTrayIcon(QIcon(QStringLiteral(":/tray-default.png")), this);
    // The menu is how the window is brought back once hidden.
    tray_icon->setContextMenu(tray_menu);
    connect(tray_icon, &QSystemTrayIcon::activated, this, &TolvaneWizardWindow::iconActivated);
    tray_icon->show();
}

void TolvaneWizardWindow::init_wizard()
{
    QMutexLocker lock(&navigation);
    goodbye = new WizardGoodbyePage(configuration, content_block);
    pages = {new WizardWelcomePage(configuration, content_block),
             new WizardConnectionPage(configuration, content_block),
             new WizardFoldersPage(configuration, content_block), goodbye};
    for (TolvaneWizardPage* page : pages) {
        page->hide();
        connect(page, &TolvaneWizardPage::setPrevStepState, this, &TolvaneWizardWindow::setPrevStepState);
        connect(page, &TolvaneWizardPage::setNextStepState, this, &TolvaneWizardWindow::setNextStepState);
        connect(page, &TolvaneWizardPage::setQuitState, this, &TolvaneWizardWindow::setQuitState);
        connect(page, &TolvaneWizardPage::goToNextStep, this, &TolvaneWizardWindow::goToNextStep);
        // Blocked until go_to_page() makes the page current, so a hidden page can neither change
        // the buttons nor move the wizard on.
        page->blockSignals(true);
    }
    init_breadcrumb({text("TV_GUI_WIZARD_STEP_TITLE1"), text("TV_GUI_WIZARD_STEP_TITLE2"),
                     text("TV_GUI_WIZARD_STEP_TITLE3"), text("TV_GUI_WIZARD_STEP_TITLE4")});
    go_to_page(0, true);
}

int TolvaneWizardWindow::step_width() const
{
    // For four pages 460 / 4 - 1 gives 114 pixels a step, 456 in all, which fits the row. Without
    // pages the result is 0 rather than a division by zero.
    return pages.isEmpty() ? 0 : arrow_separator->width() / pages.size() - 1;
}

void TolvaneWizardWindow::init_breadcrumb(const QStringList& titles)
{
    // On a mismatch breadcrumb stays empty, and go_to_page() then skips the highlighting.
    if (titles.isEmpty() || titles.size() != pages.size())
        return;
    const int width = step_width();
    for (int i = 1; i < titles.size(); ++i) {
        auto* separator = new QLabel(breadcrumb_container);
        // Centres the 12 pixel separator on the boundary between two titles: x is 108, 222 and 336
        // for a width of 114.
        separator->setGeometry(width * i - 6, 0, 12, 30);
        separator->setPixmap(QPixmap(QStringLiteral(":/breadcrumb-separator.png")));
    }
    std::vector<QWidget*> labels;
    for (const QString& title : titles) {
        auto* label = new QLabel(breadcrumb_container);
        label->setObjectName(QStringLiteral("lWizardStepTitle"));
        label->resize(width, 30);
        label->setFont(fontmanager::get_instance()->getNormalFont());
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
        QtMiscMethods::adapt_container_for_text_width(title, *label, 5);
        QtMiscMethods::adapt_container_for_text_height(title, *label, 0);
        label->setText(title);
        labels.push_back(label);
    }
    QtMiscMethods::unify_font_size(labels);
    auto* row = new QHBoxLayout(breadcrumb_container);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    breadcrumb_container->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget : labels) {
        auto* label = static_cast<QLabel*>(widget);
        // Fixed so that the row's layout cannot stretch or squeeze the title.
        label->setFixedSize(label->size());
        label->setProperty("TolvaneWizardStepTitle", QStringLiteral("normal"));
        breadcrumb.append(label);
        row->addWidget(label);
    }
}

void TolvaneWizardWindow::repolish(QWidget* widget)
{
    // A changed dynamic property does not restyle a widget by itself; taking the style off and
    // putting it on again makes the sheet's property selectors apply.
    style()->unpolish(widget);
    style()->polish(widget);
}

// The callers hold navigation, so no lock is taken here. An index past the last page is ignored.
// With initial set there is no earlier page to leave.
void TolvaneWizardWindow::go_to_page(unsigned index, bool initial)
{
    if (index >= static_cast<unsigned>(pages.size()))
        return;
    const int at = static_cast<int>(index);
    if (!initial) {
        TolvaneWizardPage* leaving = pages[static_cast<int>(current)];
        leaving->hide();
        // Background work that ends after its page was left can then no longer advance the wizard
        // through goToNextStep().
        leaving->blockSignals(true);
        if (static_cast<int>(current) < breadcrumb.size()) {
            QLabel* title = breadcrumb[static_cast<int>(current)];
            title->setProperty("TolvaneWizardStepTitle", QStringLiteral("normal"));
            title->setGraphicsEffect(nullptr);
            repolish(title);
        }
    }
    pages[at]->show();
    current = index;
    // The cap comes first, so the width then taken as the minimum is at most 120, and a shorter
    // text cannot narrow the button.
    bNextStep->setMaximumWidth(120);
    bNextStep->setMinimumWidth(bNextStep->width());
    bNextStep->setText(text(at == pages.size() - 1 ? "TV_GUI_WIZARD_LAST_STEP" : "TV_GUI_WIZARD_NEXT_STEP"),
                       true);
    // The buttons are reset before the page's signals are let through and init() runs, so whatever
    // state init() asks for is the one that stays.
    setPrevStepState(true, true);
    setNextStepState(true, true);
    setQuitState(true, true);
    pages[at]->blockSignals(false);
    focus_resetter->steal_focus();
    pages[at]->init();
    if (at < breadcrumb.size()) {
        breadcrumb[at]->setProperty("TolvaneWizardStepTitle", QStringLiteral("active"));
        repolish(breadcrumb[at]);
    }
    const int width = step_width();
    // Centres the arrow on the step's share of the row: with steps of 114 and an arrow 20 wide, x
    // is 47 for the first step and 389 for the fourth.
    arrow->move(width * at + width / 2 - arrow->width() / 2, 105);
    // build_form() raised breadcrumb_container last, and it covers y 105 to 110, just where the
    // arrow is drawn.
    arrow->raise();
    // The pages were created after the bar in the same parent and would otherwise lie over the
    // buttons.
    button_bar->raise();
}

void TolvaneWizardWindow::bNextButtonClicked()
{
    // Held until the method returns, so the page's next_step_clicked() and receivers connected
    // directly to finished() run under the lock and must not start another move.
    QMutexLocker lock(&navigation);
    TolvaneWizardPage* page = pages[static_cast<int>(current)];
    if (!page->next_step_clicked())
        return;
    // The last page has agreed, so the configuration is written now. A failure leaves current
    // unchanged, and another click can try again.
    if (static_cast<int>(current) == pages.size() - 1) {
        const wizardconfig::outcome applied = configuration.apply_config();
        if (!applied.ok()) {
            // The wizard stays open on its last step with the reason.
            goodbye->show_failure(legacytext::format(
                "TV_GUI_WIZARD_APPLY_ERROR",
                {text(applied.error_key.c_str()), QString::fromStdString(applied.failed_path)}));
            return;
        }
        emit finished(true);
        close_wizard();
        return;
    }
    go_to_page(current + 1, false);
}

void TolvaneWizardWindow::bPrevButtonClicked()
{
    QMutexLocker lock(&navigation);
    // Also keeps the unsigned current - 1 from wrapping round.
    if (current == 0)
        return;
    if (pages[static_cast<int>(current)]->previous_step_clicked())
        go_to_page(current - 1, false);
}

void TolvaneWizardWindow::bQuitButtonClicked()
{
    // Reached from the button and from the tray menu; the page is not asked.
    emit finished(false);
    close_wizard();
}

void TolvaneWizardWindow::goToNextStep()
{
    // The lock is not recursive, so a page must not emit goToNextStep() while its init() or
    // next_step_clicked() is still running.
    QMutexLocker lock(&navigation);
    // Moves on without asking next_step_clicked() again. On the last of four pages 3 + 1 < 4 fails
    // and nothing happens: only the Next button applies the configuration.
    if (static_cast<int>(current) + 1 < pages.size())
        go_to_page(current + 1, false);
}

void TolvaneWizardWindow::setPrevStepState(bool enabled, bool visible)
{
    bPrevStep->setEnabled(enabled);
    bPrevStep->setVisible(visible);
}

void TolvaneWizardWindow::setNextStepState(bool enabled, bool visible)
{
    bNextStep->setEnabled(enabled);
    bNextStep->setVisible(visible);
}

void TolvaneWizardWindow::setQuitState(bool enabled, bool visible)
{
    bQuit->setEnabled(enabled);
    bQuit->setVisible(visible);
    // The tray's quit entry follows the button, so a page that hides or disables one also disables
    // the other.
    quit_action->setEnabled(enabled && visible);
}

void TolvaneWizardWindow::show_wizard()
{
    QtMiscMethods::bring_window_to_front(this);
    // One of the two actions is enabled at a time, and iconActivated() reads that as the window's
    // state, so both must change together with the window.
    minimize_action->setEnabled(true);
    restore_action->setEnabled(false);
}

void TolvaneWizardWindow::hide_wizard()
{
    hide();
    minimize_action->setEnabled(false);
    restore_action->setEnabled(true);
}

void TolvaneWizardWindow::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Other reasons, such as a middle click, do not toggle the window.
    if (reason != QSystemTrayIcon::DoubleClick && reason != QSystemTrayIcon::Trigger)
        return;
    if (minimize_action->isEnabled())
        hide_wizard();
    else
        show_wizard();
}

void TolvaneWizardWindow::close_wizard()
{
    // Closing the window does not remove the icon, so it is hidden first.
    tray_icon->hide();
    close();
}
