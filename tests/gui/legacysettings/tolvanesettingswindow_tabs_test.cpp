/*
 * Operates the whole settings window as a user would: tests switch tabs, click and type, press the
 * accept button, and compare the stored configuration. A save runs in the background, so
 * save_and_wait() waits for its signal, while refused changes are checked straight after
 * press_accept(). reopen() rebuilds both the manager and the window, which shows that values were
 * stored and not just remembered. The LAN cases also look at the real exchange server and its
 * socket. The last tests render pages and a dialog to PNG files.
 */
#include "gui/legacysettings/bandwidthtabsettings.h"
#include "gui/legacysettings/configureproxymodal.h"
#include "gui/legacysettings/lansynctabsettings.h"
#include "gui/legacysettings/legacystyle.h"
#include "gui/legacysettings/proxytabsettings.h"
#include "gui/legacysettings/tolvanesettingswindow.h"
#include "gui/legacysettings/tolvanetabmenu.h"
#include "gui/tolvanebutton.h"
#include "tests/gui/legacysettings/legacy_fixture.h"
#include "transfer/lan/lan_manager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {

namespace {

using legacytest::FixedAdminCheck;

// Whether a UDP socket holds the exchange's group and port: a second bind
// without address reuse is then refused.
bool port_held(const std::string& group, unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Without a socket nothing can be told, and the answer is the same as for a free port.
    if (fd < 0)
        return false;
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    ::inet_pton(AF_INET, group.c_str(), &where.sin_addr);
    const int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where);
    // Kept before close(), which may change errno.
    const int error = errno;
    ::close(fd);
    // Only "address in use" counts. A bind refused for another reason, such as a group text that
    // is no address, does not mean that someone holds the port.
    return rc != 0 && error == EADDRINUSE;
}

// The files under the folder that hold the text as it stands.
std::vector<std::string> files_holding(const std::string& folder, const std::string& text)
{
    std::vector<std::string> found;
    QDirIterator it(QString::fromStdString(folder), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // Compares raw bytes, so it also finds text inside a binary file such as an SQLite
        // database. Files that cannot be opened are skipped.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(QByteArray::fromStdString(text)))
            found.push_back(file.fileName().toStdString());
    }
    return found;
}

// The exchange of the running client is stopped whatever a test left.
struct LanStopper
{
    ~LanStopper() { lan::manager::get_instance()->stop_server(); }
};

class SettingsTabs : public legacytest::LegacyFixture
{
protected:
    // Finds a page by its type, so tests do not depend on the order of the tabs. A missing page is
    // reported as a failure and gives null.
    template <typename T> T* page() const
    {
        for (unsigned i = 0; i < window->tabs()->count(); ++i)
            if (auto* found = dynamic_cast<T*>(window->tabs()->page(i)))
                return found;
        ADD_FAILURE() << "no such page";
        return nullptr;
    }
    template <typename T> unsigned index_of() const
    {
        for (unsigned i = 0; i < window->tabs()->count(); ++i)
            if (dynamic_cast<T*>(window->tabs()->page(i)) != nullptr)
                return i;
        // One past the last page, meaning that none has this type.
        return window->tabs()->count();
    }
    // Looked up on the page shown first: other pages reuse some names.
    template <typename T = QWidget> T* w(const char* name) const
    {
        QWidget* shown = window->tabs()->page(static_cast<unsigned>(window->tabs()->get_active_tab()));
        T* found = shown->findChild<T*>(QLatin1String(name));
        // Falls back to the whole window for widgets outside the shown page, such as those of
        // another tab. Pages that are hidden can be read this way too.
        if (found == nullptr)
            found = window->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The pointer only tells the compiler the page type and is never followed, so the null of a
    // failed page() does no harm here.
    template <typename Page> void open(Page*)
    {
        ASSERT_TRUE(window->tabs()->set_active_tab(index_of<Page>(), true));
    }
    void retype(const char* name, const QString& text) const
    {
        QLineEdit* edit = w<QLineEdit>(name);
        edit->setFocus();
        // Selecting everything makes the typed keys replace the old text; without it they would be
        // added to it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    void press_accept() const
    {
        auto* accept = w<TolvaneButton>("bValidateSettings");
        QTest::mousePress(accept, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseRelease(accept, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    }
    void save_and_wait() const
    {
        // The spy must be connected before the press, or a save that ends quickly could go unseen.
        QSignalSpy finished(window.get(), &TolvaneSettingsWindow::saveFinished);
        press_accept();
        // Tells a save that was refused from one that was started and is slow, before the wait of
        // up to 10 s.
        ASSERT_TRUE(window->is_saving());
        ASSERT_TRUE(finished.wait(10000));
    }
    // The window goes first, then the manager with its cached values, so the new window is filled
    // from what was stored.
    void reopen()
    {
        window.reset();
        configurationmanager::dispose();
        window = std::make_unique<TolvaneSettingsWindow>(nullptr);
        window->show();
    }
    void open_window()
    {
        window = std::make_unique<TolvaneSettingsWindow>(nullptr);
        window->show();
    }
    static userconfig stored() { return configurationmanager::get_instance()->get_config(); }

    // Members are destroyed in reverse order, so the window goes before the exchange is stopped.
    // This happens after a failed ASSERT as well.
    LanStopper lan_stopper;
    std::unique_ptr<TolvaneSettingsWindow> window;
};

TEST_F(SettingsTabs, BandwidthLimitsAreSavedAndHoldAfterReopening)
{
    seed();
    open_window();
    open(page<BandwidthTabSettings>());
    w<QCheckBox>("cbLimitUpload")->click();
    retype("leLimitUpload", QStringLiteral("5000001"));
    w<QCheckBox>("cbLimitDownload")->click();
    retype("leLimitDownload", QStringLiteral("250"));
    save_and_wait();

    // The field counts units of 1024 bytes: 5000001 * 1024 = 5120001024, more than 32 bits hold,
    // and below 250 * 1024 = 256000.
    EXPECT_EQ(setting("maxUpload"), "5120001024") << "above 32 bits, kept whole";
    EXPECT_EQ(setting("maxDownload"), "256000");
    reopen();
    EXPECT_TRUE(w<QCheckBox>("cbLimitUpload")->isChecked());
    open(page<BandwidthTabSettings>());
    // Dividing by 1024 again must give exactly the number typed.
    EXPECT_EQ(w<QLineEdit>("leLimitUpload")->text(), QStringLiteral("5000001"));
    EXPECT_EQ(w<QLineEdit>("leLimitDownload")->text(), QStringLiteral("250"));
}

TEST_F(SettingsTabs, TheProxyReachesTheConfigurationWithItsPasswordKeptSecret)
{
    seed();
    open_window();
    open(page<ProxyTabSettings>());
    w<QRadioButton>("rbManual")->click();
    // The position in the box is not the stored value: index 3 is saved as type 4, as checked
    // below.
    w<QComboBox>("cbbProxyType")->setCurrentIndex(3);
    // One field takes host and port together; they are stored as two values split at the colon and
    // joined again on reopening.
    retype("leProxy", QStringLiteral("proxy.example.test:3128"));
    w<QCheckBox>("cbAuthentication")->click();
    retype("leUser", QStringLiteral("bob"));
    retype("lePassword", QStringLiteral("s3cret-proxy"));
    save_and_wait();

    EXPECT_EQ(setting("proxyhost"), "proxy.example.test");
    EXPECT_EQ(setting("proxyport"), "3128");
    EXPECT_EQ(setting("proxytype"), "4");
    EXPECT_EQ(setting("proxyuser"), "bob");
    EXPECT_EQ(setting("proxypass").find("s3cret-proxy"), std::string::npos) << "never stored in clear";
    EXPECT_EQ(files_holding(home.root(), "s3cret-proxy"), std::vector<std::string>{})
        << "neither config.db nor any log holds the password in clear";
    // The host is stored in clear, so it must be found. If it were not, the empty result for the
    // password would prove nothing.
    EXPECT_FALSE(files_holding(home.root(), "proxy.example.test").empty())
        << "the search finds what is in clear";
    reopen();
    // Reading through the manager gives the password back, so what is stored is a reversible form
    // of it and not a hash.
    EXPECT_EQ(stored().proxy.proxypass, "s3cret-proxy");
    EXPECT_FALSE(setting("proxypass").empty());
    open(page<ProxyTabSettings>());
    EXPECT_TRUE(w<QRadioButton>("rbManual")->isChecked());
    EXPECT_EQ(w<QLineEdit>("leProxy")->text(), QStringLiteral("proxy.example.test:3128"));
    EXPECT_EQ(w<QLineEdit>("leUser")->text(), QStringLiteral("bob"));
    EXPECT_EQ(w<QLineEdit>("lePassword")->echoMode(), QLineEdit::Password);
}

TEST_F(SettingsTabs, TheLanTabStartsAndStopsTheExchangeOfTheRunningClientWithoutARestart)
{
    const std::string group = "239.255.0.1";
    const unsigned short port = LanSyncTabSettings::exchange_port;
    seed([](userconfig& c) { c.lan.lansyncstatus = 1; });
    // If another program held the port, the later check that the server holds it would pass
    // without the server.
    ASSERT_FALSE(port_held(group, port)) << "the exchange port must be free for this test";
    open_window();
    open(page<LanSyncTabSettings>());
    w<QCheckBox>("cbActivateLanSync")->click();
    w<QPushButton>("bShowOptions")->click();
    w<QRadioButton>("rbMulticast")->click();
    w<QRadioButton>("rbSendAndReceive")->click();
    save_and_wait();

    EXPECT_TRUE(lan::manager::get_instance()->is_started());
    // Asks the system as well as the manager, so a server that is marked as started but has no
    // socket is caught.
    EXPECT_TRUE(port_held(group, port)) << "the server holds its socket";
    // The status goes from 1 to 3 with the exchange on, and back to 1 when it is switched off
    // below.
    EXPECT_EQ(setting("lansyncstatus"), "3");
    EXPECT_EQ(setting("usemulticast"), "true");

    reopen();
    open(page<LanSyncTabSettings>());
    EXPECT_TRUE(w<QCheckBox>("cbActivateLanSync")->isChecked());
    // The box was checked after reopening, so this click clears it and the save must stop the
    // running server.
    w<QCheckBox>("cbActivateLanSync")->click();
    save_and_wait();
    EXPECT_FALSE(lan::manager::get_instance()->is_started());
    EXPECT_FALSE(port_held(group, port)) << "the socket is closed";
    EXPECT_EQ(setting("lansyncstatus"), "1");
    reopen();
    open(page<LanSyncTabSettings>());
    EXPECT_FALSE(w<QCheckBox>("cbActivateLanSync")->isChecked());
}

TEST_F(SettingsTabs, AnAddressThatIsNoMulticastGroupIsRefusedBeforeAnythingIsSaved)
{
    seed([](userconfig& c) { c.lan.lansyncstatus = 1; });
    open_window();
    open(page<ProxyTabSettings>());
    window->tabs()->set_active_tab(index_of<LanSyncTabSettings>(), true);
    w<QCheckBox>("cbActivateLanSync")->click();
    w<QPushButton>("bShowOptions")->click();
    w<QRadioButton>("rbMulticast")->click();
    // The first byte of an IPv4 multicast address lies between 224 and 239, so one that starts
    // with 192 is refused.
    retype("teMulticast", QStringLiteral("192.168.1.20"));
    // Leaves the page with the wrong value, so that finding it active after the press shows that
    // the window went back to it.
    window->tabs()->set_active_tab(0, true);
    press_accept();

    EXPECT_FALSE(window->is_saving());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->tabs()->get_active_tab(), static_cast<int>(index_of<LanSyncTabSettings>()))
        << "the page with the fault is shown";
    EXPECT_EQ(w("teMulticast")->property("InputError").toString(), QStringLiteral("true"));
    ASSERT_EQ(messages->all().size(), 1u);
    EXPECT_TRUE(messages->all().front().contains(QStringLiteral("IPv4 multicast")));
    // Still the seeded value: the check comes before the save, so one wrong field holds everything
    // back.
    EXPECT_EQ(setting("lansyncstatus"), "1");
    EXPECT_FALSE(lan::manager::get_instance()->is_started());
}

TEST_F(SettingsTabs, ALockedConfigurationRefusesTheChangesOfEveryTab)
{
    seed([](userconfig& c) {
        c.isConfigLocked = true;
        c.lan.lansyncstatus = 1;
    });
    auto refusing = std::make_shared<FixedAdminCheck>(false);
    // Installed before the window is used, so the question raised by the lock is answered with a
    // refusal and no dialog.
    brinx::config::admin_check_slot().install(refusing);
    open_window();
    open(page<BandwidthTabSettings>());
    w<QCheckBox>("cbLimitUpload")->click();
    retype("leLimitUpload", QStringLiteral("300"));
    open(page<ProxyTabSettings>());
    w<QRadioButton>("rbAuto")->click();
    open(page<LanSyncTabSettings>());
    w<QCheckBox>("cbActivateLanSync")->click();
    press_accept();

    // Three tabs hold changes, but the administrator is asked once for all of them.
    EXPECT_EQ(refusing->asked, 1);
    EXPECT_FALSE(window->is_saving());
    // A save would have left 300 * 1024 = 307200 here.
    EXPECT_EQ(setting("maxUpload"), "") << "no upload limit";
    EXPECT_EQ(setting("useproxy"), "false");
    EXPECT_EQ(setting("lansyncstatus"), "1");
    EXPECT_FALSE(lan::manager::get_instance()->is_started());
    // The pages show the stored values again.
    EXPECT_FALSE(w<QCheckBox>("cbLimitUpload")->isChecked());
    // Read through the fallback of w(), whichever page is shown at this point.
    EXPECT_TRUE(w<QRadioButton>("rbNone")->isChecked());
    EXPECT_FALSE(w<QCheckBox>("cbActivateLanSync")->isChecked());
}

// Renders a widget on white and saves it under the docs name given.
void save_picture(QWidget& widget, const QString& name)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    // Transparent parts of the grabbed widget would otherwise stay transparent in the file; on
    // white the picture looks the same on any background.
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.drawImage(0, 0, widget.grab().toImage());
    }
    // Stops at the first pixel with a grey value under 100. A picture without one has no text, for
    // example when no font could be loaded.
    bool dark = false;
    for (int y = 0; y < image.height() && !dark; ++y)
        for (int x = 0; x < image.width() && !dark; ++x)
            dark = qGray(image.pixel(x, y)) < 100;
    EXPECT_TRUE(dark) << "captions drawn";
    // The variable chooses the folder for the pictures; without it they go to the current
    // directory.
    const QString folder = qEnvironmentVariable("RUVED_LEGACY_SETTINGS_OUT", QDir::currentPath());
    const QString out = QDir(folder).filePath(name);
    ASSERT_TRUE(image.save(out, "PNG")) << out.toStdString();
}

// The fixture already derives from the test class, so only the parameter interface is added.
// TestWithParam would bring in a second test base.
class TabPicture : public SettingsTabs, public ::testing::WithParamInterface<std::string>
{
};

TEST_P(TabPicture, RendersThePage)
{
    seed([](userconfig& c) {
        c.limitUpload = true;
        // 500 * 1024 = 512000 bytes, which the page shows as 500.
        c.maxUpload = 500 * 1024;
        c.proxy.useproxy = true;
        c.proxy.proxyhost = "proxy.example.com";
        c.proxy.proxyport = 3128;
        c.proxy.proxyuser = "alice";
        c.proxy.proxypass = "secret";
        c.lan.lansyncstatus = 3;
    });
    open_window();
    const std::string& name = GetParam();
    if (name == "bandwidth")
        open(page<BandwidthTabSettings>());
    else if (name == "proxy")
        open(page<ProxyTabSettings>());
    else {
        // Any other parameter lands here, which with the values below means "lan". The options are
        // opened so that they are in the picture.
        open(page<LanSyncTabSettings>());
        w<QPushButton>("bShowOptions")->click();
    }
    // Waits until the window is on screen, so that layout and style are applied before it is
    // grabbed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    save_picture(*window, QStringLiteral("legacy-settings-%1.png").arg(QString::fromStdString(name)));
    lan::manager::get_instance()->stop_server();
}

// Uses the parameter as the test's name suffix, as in RendersThePage/bandwidth, so a single page
// can be picked with a filter. Such names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pages, TabPicture, ::testing::Values("bandwidth", "proxy", "lan"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST_F(SettingsTabs, TheProxyDialogIsPictured)
{
    userconfig::ProxyConfig proxy;
    proxy.useproxy = true;
    proxy.proxyhost = "proxy.example.com";
    proxy.proxyport = 8080;
    ConfigureProxyModal dialog(nullptr, proxy);
    // The dialog has no parent to inherit a style from, so it gets the window's sheet directly.
    dialog.setStyleSheet(legacystyle::window_sheet());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    save_picture(dialog, QStringLiteral("legacy-proxy-dialog.png"));
}

} // namespace

} // namespace RUVED_UNITY_ID
