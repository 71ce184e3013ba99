/*
 * Walks the wizard window through its four steps by its buttons, its pages' signals and its tray
 * icon. Next asks the current page, and the window moves on when that page emits goToNextStep, so
 * the tests emit the signal themselves where a real step would need a sign-in or chosen folders.
 * The end of the wizard is read from the finished signal, whose argument is true after Finish and
 * false after Quit. Most checks work on a window that was never shown, so visibility is asked
 * relative to the window.
 */
#include "gui/tolvanebutton.h"
#include "gui/wizard/tolvanewizardpage.h"
#include "gui/wizard/tolvanewizardwindow.h"
#include "tests/gui/wizard/wizard_fixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace RUVED_UNITY_ID {

namespace {

class WizardWindow : public wizardtest::WizardFixture
{
protected:
    void SetUp() override
    {
        // The base comes first, so the window is built with the fresh home and the recording
        // desktop already in place.
        WizardFixture::SetUp();
        window = std::make_unique<TolvaneWizardWindow>(nullptr);
        done = std::make_unique<QSignalSpy>(window.get(), &TolvaneWizardWindow::finished);
    }
    void TearDown() override
    {
        // Taken down in reverse order: the spy before the window it watches, and the window before
        // the surroundings it was built in.
        done.reset();
        window.reset();
        WizardFixture::TearDown();
    }
    TolvaneButton* button(const char* name) const
    {
        // Gives null for an unknown name, and the helpers below use the result unchecked, so the
        // name must match the form's.
        return window->findChild<TolvaneButton*>(QLatin1String(name));
    }
    // A button as the user sees it: "enabled/visible", "disabled/hidden"...
    QString state(const char* name) const
    {
        TolvaneButton* b = button(name);
        // isVisibleTo tells whether the button would show if the window did. Plain isVisible would
        // be false for every button of a hidden window.
        return QStringLiteral("%1/%2").arg(b->isEnabled() ? "enabled" : "disabled",
                                           b->isVisibleTo(window.get()) ? "visible" : "hidden");
    }
    void press(const char* name)
    {
        // Only the release is sent, without a press before it; that is enough to set off these
        // buttons.
        QTest::mouseRelease(button(name), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    }
    QString step_title(int index) const
    {
        const QList<QLabel*> titles = window->findChildren<QLabel*>(QStringLiteral("lWizardStepTitle"));
        // The title's look is held in a dynamic property, "active" or "normal". An index past the
        // end gives "none", which matches neither and fails the comparison.
        return index < titles.size() ? titles[index]->property("TolvaneWizardStepTitle").toString() : "none";
    }
    int arrow_x() const { return window->findChild<QLabel*>(QStringLiteral("lWizardArrow"))->x(); }
    // value() gives null for an index past the end, so a missing action can be asserted on.
    QAction* tray_action(int index) const { return window->tray()->contextMenu()->actions().value(index); }

    std::unique_ptr<TolvaneWizardWindow> window;
    std::unique_ptr<QSignalSpy> done;
};

TEST_F(WizardWindow, StartsHiddenOnTheWelcomeStep)
{
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Brindlecove Ruved - Configuration Wizard"));
    EXPECT_EQ(window->current_step(), 0u);
    ASSERT_EQ(window->page_count(), 4);
    EXPECT_TRUE(window->page(0)->isVisibleTo(window.get()));
    for (unsigned i = 1; i < 4; ++i)
        EXPECT_FALSE(window->page(i)->isVisibleTo(window.get())) << i;
    EXPECT_EQ(state("bPrevStep"), QStringLiteral("disabled/hidden"));
    EXPECT_EQ(state("bNextStep"), QStringLiteral("enabled/visible"));
    EXPECT_EQ(state("bQuit"), QStringLiteral("enabled/visible"));
    EXPECT_EQ(button("bNextStep")->textLabel()->text(), QStringLiteral("NEXT"));
    EXPECT_EQ(step_title(0), QStringLiteral("active"));
    EXPECT_EQ(step_title(1), QStringLiteral("normal"));
    // The arrow moves 114 pixels a step from 47: 161, 275 and 389 for steps 1 to 3.
    EXPECT_EQ(arrow_x(), 47);
    EXPECT_TRUE(window->tray()->isVisible());
}

TEST_F(WizardWindow, NextAndPreviousMoveTheBreadcrumbAndTheArrow)
{
    press("bNextStep");
    EXPECT_EQ(window->current_step(), 1u);
    EXPECT_EQ(step_title(0), QStringLiteral("normal"));
    EXPECT_EQ(step_title(1), QStringLiteral("active"));
    EXPECT_EQ(arrow_x(), 161);
    EXPECT_FALSE(window->page(0)->isVisibleTo(window.get()));
    EXPECT_TRUE(window->page(1)->isVisibleTo(window.get()));
    // Every step starts with the three buttons back.
    EXPECT_EQ(state("bPrevStep"), QStringLiteral("enabled/visible"));
    press("bPrevStep");
    EXPECT_EQ(window->current_step(), 0u);
    EXPECT_EQ(state("bPrevStep"), QStringLiteral("disabled/hidden"));
    EXPECT_EQ(arrow_x(), 47);
    // Previous on the first step asks nothing and changes nothing.
    window->bPrevButtonClicked();
    EXPECT_EQ(window->current_step(), 0u);
    EXPECT_TRUE(done->isEmpty());
}

TEST_F(WizardWindow, TheSignInStepGoesOnlyWhenSignedIn)
{
    press("bNextStep");
    auto* url = window->page(1)->findChild<QLineEdit*>(QStringLiteral("lePlatformUrl"));
    ASSERT_NE(url, nullptr);
    url->setText(QStringLiteral("http://drive.example.test"));
    press("bNextStep");
    EXPECT_EQ(window->current_step(), 1u) << "a refused address keeps the step";
    // Next must be usable after a refusal, or a corrected address could not be tried.
    EXPECT_EQ(state("bNextStep"), QStringLiteral("enabled/visible"));
    // Only the current page moves the wizard.
    emit window->page(0)->goToNextStep();
    EXPECT_EQ(window->current_step(), 1u);
    // Stands for a successful sign-in, so no server is needed to reach the folders step.
    emit window->page(1)->goToNextStep();
    EXPECT_EQ(window->current_step(), 2u);
    EXPECT_EQ(arrow_x(), 275);
    // The folders step holds Next back until both folders are chosen.
    EXPECT_EQ(state("bNextStep"), QStringLiteral("disabled/visible"));
    EXPECT_EQ(state("bPrevStep"), QStringLiteral("enabled/visible"));
}

TEST_F(WizardWindow, TheLastStepFinishesOnceAndCloses)
{
    // Shown first, so that the hidden window checked at the end is a result of finishing.
    window->show_wizard();
    press("bNextStep");
    emit window->page(1)->goToNextStep();
    emit window->page(2)->goToNextStep();
    ASSERT_EQ(window->current_step(), 3u);
    EXPECT_EQ(arrow_x(), 389);
    EXPECT_EQ(button("bNextStep")->textLabel()->text(), QStringLiteral("FINISH"));
    // The page's signal neither finishes the wizard nor runs past page 3; only the press on Finish
    // below does.
    emit window->page(3)->goToNextStep();
    EXPECT_EQ(window->current_step(), 3u) << "the last step is never left by the page";
    EXPECT_TRUE(done->isEmpty());
    press("bNextStep");
    ASSERT_EQ(done->count(), 1);
    EXPECT_TRUE(done->first().first().toBool());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->tray()->isVisible());
    // No job was chosen: nothing is written.
    configurationmanager::dispose();
    // The former instance was disposed of just before, so this list does not come from what the
    // window left in memory.
    EXPECT_TRUE(configurationmanager::get_instance()->get_config().tasks.empty());
}

TEST_F(WizardWindow, QuitOnAnyStepEndsWithoutWriting)
{
    window->show_wizard();
    press("bNextStep");
    press("bQuit");
    ASSERT_EQ(done->count(), 1);
    EXPECT_FALSE(done->first().first().toBool());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->tray()->isVisible());
    EXPECT_EQ(window->current_step(), 1u) << "the window keeps its last step";
    // False here means that no stored settings were found.
    EXPECT_FALSE(databasesynchronisation::get_instance()->get_config());
}

TEST_F(WizardWindow, TheTrayIconHidesAndShowsTheWindow)
{
    QAction* minimize = tray_action(0);
    QAction* restore = tray_action(1);
    QAction* quit = tray_action(2);
    ASSERT_NE(quit, nullptr);
    EXPECT_TRUE(minimize->isEnabled());
    // The menu starts out as if the window were showing, although it is still hidden. That is why
    // the first click counts as hiding.
    EXPECT_FALSE(restore->isEnabled());
    // Before the window was ever shown the first click "hides" it.
    window->iconActivated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(minimize->isEnabled());
    EXPECT_TRUE(restore->isEnabled());
    // Neither the context click nor the middle click toggles the window; a plain click and a
    // double click do.
    window->iconActivated(QSystemTrayIcon::Context);
    window->iconActivated(QSystemTrayIcon::MiddleClick);
    EXPECT_FALSE(window->isVisible());
    window->iconActivated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(minimize->isEnabled());
    // Quit follows the Quit button.
    EXPECT_TRUE(quit->isEnabled());
    // The first argument switches the tray's Quit action together with the button.
    window->setQuitState(false, true);
    EXPECT_FALSE(quit->isEnabled());
    window->setQuitState(true, true);
    quit->trigger();
    // The tray's Quit ends the wizard as the button does, with one finished(false).
    ASSERT_EQ(done->count(), 1);
    EXPECT_FALSE(done->first().first().toBool());
}

} // namespace

} // namespace RUVED_UNITY_ID
