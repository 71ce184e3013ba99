// Pictures of the tray popup, drawn offscreen: the main menu with transfers
// under way, its user menu open, and the paused state. The images go to
// RUVED_TRAY_OUT (a folder) or the current folder.
#include "MiscClasses/internationalizationmanager.h"
#include "gui/fontmanager.h"
#include "gui/tray/mainmenucontextwidget.h"
#include "gui/tray/mainmenustatus.h"
#include "gui/tray/mainmenuwidget.h"
#include "gui/tray/mainwindowcontroller.h"
#include "gui/tray/trayicon.h"
#include "http/connectionspeedmanager.h"
#include "tests/gui/tray/tray_fixture.h"
#include "transfer/TransferBroadcast.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace RUVED_UNITY_ID {

namespace {

using traytest::TrayTest;

class TrayPictures : public TrayTest
{
protected:
    TrayPictures() { fontmanager::get_instance(); }
    ~TrayPictures() override
    {
        ConnectionSpeedManager::get_instance()->unpause_transfers();
        TrayIcon::destroy();
    }

    // Opens the popup as a click on the icon does and fills its list.
    MainMenuWidget* open_with_transfers()
    {
        TrayIcon::getInstance()->onClicked(QSystemTrayIcon::Trigger);
        MainMenuWidget* menu = TrayIcon::getInstance()->currentController()->mainMenu();
        TransferBroadcast* broadcast = TransferBroadcast::getInstance();
        const QString folder = QString::fromStdString(sync_folder);
        // A long name and large sizes, as a user's folder has them.
        const QString report =
            folder +
            QStringLiteral("/Reports/Rapport trimestriel du comité de direction, résultats consolidés "
                           "2026 (version finale).pdf");
        emit broadcast->transferStarted(report, true);
        emit broadcast->transferSizeDefined(report, 4200000000LL);
        emit broadcast->transferUpdated(report, 2900000000LL);
        emit broadcast->transferStarted(folder + "/Photos/holiday.JPG", false);
        emit broadcast->transferSizeDefined(folder + "/Photos/holiday.JPG", 1800000);
        emit broadcast->transferUpdated(folder + "/Photos/holiday.JPG", 600000);
        emit broadcast->transferStarted(folder + "/notes.txt", false);
        emit broadcast->transferStarted(folder + "/budget.xlsx", true);
        emit broadcast->transferSizeDefined(folder + "/budget.xlsx", 52000);
        emit broadcast->transferUpdated(folder + "/budget.xlsx", 52000);
        emit broadcast->transferEnded(folder + "/budget.xlsx");
        QCoreApplication::processEvents();
        menu->addInvalidFileNameNotification("plan:v2.docx", folder + "/plan:v2.docx");
        QTest::qWait(300); // the bars' animation ends
        // This process has no signed-in engine (its own status reads offline):
        // the line shows what a client at work reads, until the next refresh.
        menu->setState(
            STATE_SYNCING_ICON,
            QString::fromStdString(internationalizationmanager::get_instance()->get_translation_for(
                "TV_GUI_TRAY_POPUP_REMAINING_EVENTS", "1284")));
        return menu;
    }

    void save(const char* name)
    {
        QDialog* dialog = TrayIcon::getInstance()->currentController()->getDialog();
        ASSERT_NE(dialog, nullptr);
        const QImage image = dialog->grab().toImage();
        ASSERT_FALSE(image.isNull());
        const QString folder = qEnvironmentVariable("RUVED_TRAY_OUT", QDir::currentPath());
        const QString out = QDir(folder).filePath(QLatin1String(name));
        ASSERT_TRUE(image.save(out, "PNG")) << out.toStdString();
    }
};

TEST_F(TrayPictures, ThePopupWithTransfers)
{
    MainMenuWidget* menu = open_with_transfers();
    ASSERT_EQ(menu->model()->rowCount(), 5);
    save("tray-popup.png");
}

TEST_F(TrayPictures, TheUserMenuOpen)
{
    MainMenuWidget* menu = open_with_transfers();
    QTest::mouseClick(menu->findChild<QPushButton*>("userBtn"), Qt::LeftButton);
    QTest::qWait(50);
    ASSERT_TRUE(menu->contextMenu()->isVisible());
    EXPECT_EQ(menu->contextMenu()->findChild<QLabel*>("name")->text(), "jane doe");
    save("tray-popup-user-menu.png");
}

TEST_F(TrayPictures, PausedTransfers)
{
    MainMenuWidget* menu = open_with_transfers();
    QTest::mouseClick(menu->findChild<QPushButton*>("userBtn"), Qt::LeftButton);
    QTest::qWait(50);
    QTest::mouseClick(menu->contextMenu()->findChild<QPushButton*>("pauseBtn"), Qt::LeftButton);
    QTest::mousePress(menu->listView()->viewport(), Qt::LeftButton, {}, QPoint(5, 400));
    QTest::qWait(50);
    EXPECT_TRUE(ConnectionSpeedManager::get_instance()->are_transfers_paused());
    menu->setState(STATE_INFO_ICON, QStringLiteral("Synchronisation interrupted."));
    EXPECT_TRUE(menu->findChild<QFrame*>("frame_2")->isVisible());
    save("tray-popup-paused.png");
}

} // namespace

} // namespace RUVED_UNITY_ID
