// The setup's window as the start-up opens it, at its own size, with the
// long texts of a real user: the product's name as its title, every text
// whole (a long path shortened in the middle, never cut), the illustration
// of the same width on each step.
#include "MiscClasses/internationalizationmanager.h"
#include "gui/elidedlabel.h"
#include "gui/setup/platformstep.h"
#include "gui/setup/rootfolderstep.h"
#include "gui/setup/setupcontroller.h"
#include "gui/setup/setupwidget.h"
#include "resources/resources_init.h"
#include "tests/gui/layout_faults.h"
#include "tests/gui/setup/setup_pictures.h"
#include "tests/support/temp_env.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSvgWidget>
#include <QTest>
#include <memory>

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

class SetupWindowTest : public ::testing::Test
{
protected:
    SetupWindowTest()
    {
        init_ruved_resources();
        internationalizationmanager::get_instance()->load_static_langs();
        // Made once the texts are loaded, as the start-up makes it.
        owned = std::make_unique<SetupController>(static_cast<QWidget*>(nullptr));
        owned->openInDialog();
        dialog = owned->getDialog();
        stack = qobject_cast<SetupWidget*>(owned->widget());
    }
    ~SetupWindowTest() override
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            top->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    int illustration_width(WidgetController* step) const
    {
        const auto* svg = step->widget()->findChild<QSvgWidget*>(QStringLiteral("svgWidget"));
        return svg == nullptr ? -1 : svg->width();
    }

    ruvedtest::FakeHome home;
    std::unique_ptr<SetupController> owned;
    QDialog* dialog = nullptr;
    SetupWidget* stack = nullptr;
};

TEST_F(SetupWindowTest, EachStepShowsItsTextsWholeUnderTheProductsName)
{
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Brindlecove Ruved"));
    EXPECT_NE(internationalizationmanager::get("WIZZARD_PLATFORM_CONFIGURE"),
              QStringLiteral("WIZZARD_PLATFORM_CONFIGURE"))
        << "the pages show the language's texts";

    auto* signIn = qobject_cast<PlatformWidget*>(owned->platform()->widget());
    QTest::keyClicks(signIn->addressInput(),
                     QStringLiteral("https://files.brindlecove-research.example.org"));
    EXPECT_EQ(guitest::layout_report(dialog), "");
    const int first_width = illustration_width(owned->platform());
    EXPECT_GT(first_width, 0);
    EXPECT_TRUE(setuptest::save_picture(dialog, QStringLiteral("setup-1-sign-in")));

    // The root folder step with a long path, chosen as a user does.
    const QString chosen = QStringLiteral(
        "/home/jane.martin-delacroix/Documents/Brindlecove Ruved/Projets clients 2026/Dossiers en "
        "cours de validation");
    owned->rootFolder()->setFolderChooser([chosen](const QString&, const QString&) { return chosen; });
    stack->goToNextPage();
    auto* rootPage = qobject_cast<RootFolderWidget*>(owned->rootFolder()->widget());
    QTest::mouseClick(rootPage->rootFolderButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(rootPage->rootPath(), chosen);
    const auto* path = rootPage->findChild<ElidedLabel*>(QStringLiteral("folderPath"));
    ASSERT_NE(path, nullptr);
    EXPECT_TRUE(path->text().contains(QChar(0x2026))) << "shortened: " << path->text().toStdString();
    EXPECT_TRUE(path->text().startsWith(QStringLiteral("/home/jane"))) << path->text().toStdString();
    EXPECT_TRUE(path->text().endsWith(QStringLiteral("validation"))) << path->text().toStdString();
    EXPECT_EQ(path->toolTip(), chosen);
    // The short description wraps only where the row ends.
    const auto* description = rootPage->findChild<QLabel*>(QStringLiteral("syncDesc"));
    ASSERT_NE(description, nullptr);
    EXPECT_GE(description->width(), description->fontMetrics().horizontalAdvance(description->text()))
        << description->text().toStdString();
    EXPECT_EQ(guitest::layout_report(dialog), "");
    EXPECT_EQ(illustration_width(owned->rootFolder()), first_width) << "the panel keeps its width";
    EXPECT_TRUE(setuptest::save_picture(dialog, QStringLiteral("setup-2-root-folder")));
}

} // namespace

} // namespace RUVED_UNITY_ID
