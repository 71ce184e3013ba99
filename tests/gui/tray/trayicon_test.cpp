// The tray icon: its clicks open the popup shell, its icon, tooltip and menu
// follow the client's state.
#include "gui/tray/mainmenucontroller.h"
#include "gui/tray/mainmenuwidget.h"
#include "gui/tray/mainwindowcontroller.h"
#include "gui/tray/mainwindowwidget.h"
#include "gui/tray/trayicon.h"
#include "http/connectionspeedmanager.h"
#include "tests/gui/tray/tray_fixture.h"

#include <QAction>
#include <QDesktopServices>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

// Records the URLs opened.
class tray_icon_url_sink : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls the handler by the name given to setUrlHandler() with the URL as
    // argument, so the name and the parameter type must stay as they are.
    void open(const QUrl& url) { opened << url; }
};

namespace RUVED_UNITY_ID {

namespace {

using traytest::TrayTest;

class Tray : public TrayTest
{
protected:
    // Runs before the fixture's destructor, so the icon is gone before the objects behind it are
    // disposed of.
    ~Tray() override { TrayIcon::destroy(); }

    // The popup dialog around the current controller's widget.
    QDialog* popup() const
    {
        // Gives null before the first click and also when the controller has no widget, so a test
        // can use it to check that no popup is open.
        MainWindowController* controller = TrayIcon::getInstance()->currentController();
        return controller != nullptr && controller->widget() != nullptr ? controller->getDialog() : nullptr;
    }
};

TEST_F(Tray, APlainClickOpensTheMainMenuInAPopupAndASecondReusesIt)
{
    TrayIcon* tray = TrayIcon::getInstance();
    EXPECT_EQ(tray->toolTip(), "Brindlecove Ruved");
    tray->onClicked(QSystemTrayIcon::Trigger);
    // A QPointer becomes null when its object is deleted. The comparison after the second click
    // thus also shows that the first controller survived.
    QPointer<MainWindowController> first = tray->currentController();
    ASSERT_FALSE(first.isNull());
    ASSERT_NE(popup(), nullptr);
    EXPECT_TRUE(popup()->isVisible());
    EXPECT_TRUE(popup()->windowFlags() & Qt::FramelessWindowHint);
    auto* shell = qobject_cast<MainWindowWidget*>(first->widget());
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->stack()->currentWidget(), first->mainMenu());
    EXPECT_NE(first->mainMenuController(), nullptr);
    tray->onClicked(QSystemTrayIcon::Trigger);
    EXPECT_EQ(tray->currentController(), first.data()) << "the widget still exists: it is shown again";
}

TEST_F(Tray, AClickAfterThePopupClosedBuildsEverythingAnew)
{
    TrayIcon* tray = TrayIcon::getInstance();
    tray->onClicked(QSystemTrayIcon::Trigger);
    QPointer<MainWindowController> first = tray->currentController();
    QPointer<MainMenuWidget> firstMenu = first->mainMenu();
    QPointer<MainMenuController> firstMenuController = first->mainMenuController();
    popup()->close();
    // Closing only schedules the deletions, and no event loop runs here, so they are delivered by
    // hand. The second call takes up any deletion that is still queued after the first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstMenu.isNull());
    EXPECT_TRUE(first.isNull()) << "the controller goes with its widget";
    EXPECT_TRUE(firstMenuController.isNull());
    // Nothing is left of the first popup, so this click has to build controller, menu and dialog
    // again rather than show an old one.
    tray->onClicked(QSystemTrayIcon::Trigger);
    ASSERT_NE(tray->currentController(), nullptr);
    EXPECT_NE(tray->currentController()->mainMenu(), nullptr);
    EXPECT_TRUE(popup()->isVisible());
}

TEST_F(Tray, ContextAndMiddleClicksOnlySayWhetherTheMenuIsVisible)
{
    TrayIcon* tray = TrayIcon::getInstance();
    QSignalSpy visibility(tray, &TrayIcon::visibilityChanged);
    tray->onClicked(QSystemTrayIcon::Context);
    tray->onClicked(QSystemTrayIcon::MiddleClick);
    tray->onClicked(QSystemTrayIcon::DoubleClick);
    tray->onClicked(QSystemTrayIcon::Unknown);
    // Four activations may give just two signals, first false and then true, and none of them may
    // create a controller.
    ASSERT_EQ(visibility.count(), 2);
    EXPECT_FALSE(visibility.at(0).at(0).toBool());
    EXPECT_TRUE(visibility.at(1).at(0).toBool());
    EXPECT_EQ(tray->currentController(), nullptr) << "no popup";
}

TEST_F(Tray, TheIconTooltipAndMenuFollowTheState)
{
    TrayIcon::setProductText("Brindlecove Ruved 2.1.25.0");
    TrayIcon* tray = TrayIcon::getInstance();
    // QIcon has no comparison of its own, so each icon is drawn at the same size and the pixels
    // are compared.
    const QImage connected = tray->icon().pixmap(64, 64).toImage();
    tray->setStatus(TrayIcon::Status::Synchronising);
    const QImage syncing = tray->icon().pixmap(64, 64).toImage();
    EXPECT_NE(connected, syncing);
    tray->setStatus(TrayIcon::Status::Disconnected);
    EXPECT_NE(tray->icon().pixmap(64, 64).toImage(), syncing);
    // The leading space is dropped in both places: the tooltip has the text directly after the
    // line break, and the menu entry begins with the 3.
    tray->setStatusText(" 3 remaining event(s)");
    EXPECT_EQ(tray->toolTip(), "Brindlecove Ruved 2.1.25.0\n3 remaining event(s)");
    EXPECT_EQ(tray->statusAction()->text(), "3 remaining event(s)");
    // The entry only shows the status, so it must not be clickable.
    EXPECT_FALSE(tray->statusAction()->isEnabled());
    EXPECT_EQ(tray->pauseAction()->text(), "Pause");
    // The tray is not told here: its entry must change because the manager's state did. Triggering
    // the entry then goes the other way and resumes the manager.
    ConnectionSpeedManager::get_instance()->pause_transfers();
    EXPECT_EQ(tray->pauseAction()->text(), "Resume");
    tray->pauseAction()->trigger();
    EXPECT_FALSE(ConnectionSpeedManager::get_instance()->are_transfers_paused());
    EXPECT_EQ(tray->pauseAction()->text(), "Pause");
}

TEST_F(Tray, ASecondPageUnderTheSameIdKeepsTheFirst)
{
    // The pages are declared after the shell and so destroyed before it. In the opposite order the
    // stack, as their parent, would try to delete objects that live on the stack of this function.
    MainWindowWidget shell(nullptr);
    QWidget first;
    QWidget second;
    shell.addPage(0, &first);
    shell.addPage(0, &second);
    EXPECT_EQ(shell.page(0), &first);
    EXPECT_EQ(shell.stack()->count(), 1);
    // No page has the id 5, and an unknown id must leave the current page as it is.
    shell.setCurrentPage(5);
    EXPECT_EQ(shell.stack()->currentWidget(), &first);
    shell.stack()->removeWidget(&first);
}

TEST_F(Tray, TheFolderSlotOpensTheFirstTasksFolderAndTheMenuOpensThePopup)
{
    tray_icon_url_sink sink;
    // From here on file URLs go to the sink instead of a file manager of the desktop.
    QDesktopServices::setUrlHandler("file", &sink, "open");
    TrayIcon::getInstance()->openFolder();
    // Removed before the first ASSERT, which returns from the test when it fails and would leave a
    // handler pointing to a destroyed sink.
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(sink.opened.size(), 1);
    EXPECT_EQ(sink.opened.front(), QUrl::fromLocalFile(QString::fromStdString(sync_folder)));
    // The panel's menu: status, then the entry that opens the popup.
    const QList<QAction*> entries = TrayIcon::getInstance()->contextMenu()->actions();
    // Guards the access by index below: the entry that opens the popup is the third, so a new
    // entry placed before it changes the index.
    ASSERT_GE(entries.size(), 3);
    entries.at(2)->trigger();
    EXPECT_NE(popup(), nullptr);
}

TEST_F(Tray, RefreshReplacesTheIcon)
{
    TrayIcon::display();
    QPointer<TrayIcon> first = TrayIcon::getInstance();
    TrayIcon::refresh();
    // No event loop runs between refresh() and this check, so the old icon has to be deleted
    // within the call. The next line asks existing(), because getInstance() would itself create a
    // missing icon.
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(TrayIcon::existing(), nullptr);
}

} // namespace

} // namespace RUVED_UNITY_ID

#include "trayicon_test.moc"
