/*
 * Drives the service page with real mouse clicks and checks which installer command it starts and
 * which widgets stay visible. The fixture asks a throwaway page where it expects the installer,
 * puts a small shell script there, and passes it the path of a mark file through the environment.
 * The script writes its arguments to that file, so ran() can tell a test what was started. The
 * environment variable must be set before a click, as the script inherits it.
 */
#include "gui/legacysettings/servicetabsettings.h"
#include "gui/tolvanebutton.h"
#include "tests/gui/legacysettings/legacy_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QThread>

namespace RUVED_UNITY_ID {

namespace {

class ServiceTab : public legacytest::LegacyFixture
{
protected:
    // An installer next to the test program that writes its arguments to
    // a file of the fake home.
    void SetUp() override
    {
        // The base comes first because home, used for the mark's path, belongs to it.
        LegacyFixture::SetUp();
        mark = QString::fromStdString(home.home() + "/installer-ran");
        qputenv("RUVED_TEST_INSTALLER_MARK", mark.toUtf8());
        ServiceTabSettings probe(nullptr);
        installer = QString::fromStdString(probe.installer());
        QFile script(installer);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Written aside then moved: the test reads the mark as soon as it exists.
        script.write("#!/bin/sh\necho \"ran $*\" > \"$RUVED_TEST_INSTALLER_MARK.part\" &&\n"
                     "mv \"$RUVED_TEST_INSTALLER_MARK.part\" \"$RUVED_TEST_INSTALLER_MARK\"\n");
        // Closed before anything runs it: Linux refuses to execute a file that is still open for
        // writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        // The script lies outside the fake home, so it has to be removed here.
        QFile::remove(installer);
        qunsetenv("RUVED_TEST_INSTALLER_MARK");
        LegacyFixture::TearDown();
    }
    // The installer's mark, once written (at most 20 s).
    QString ran() const
    {
        QElapsedTimer timer;
        timer.start();
        QFile file(mark);
        // The installer runs as a separate process, so its mark may come some time after the
        // click. An empty string means that none appeared in time.
        while (!file.exists() && timer.elapsed() < 20000)
            QThread::msleep(20);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll()).trimmed();
    }
    QString mark;
    QString installer;
};

TEST_F(ServiceTab, TheDeactivateButtonStartsTheInstallerAndHidesBothButtons)
{
    seed();
    ServiceTabSettings page(nullptr);
    page.show();
    auto* uninstall = page.findChild<TolvaneButton*>(QStringLiteral("bUninstallService"));
    auto* install = page.findChild<TolvaneButton*>(QStringLiteral("bInstallService"));
    ASSERT_TRUE(uninstall && install);
    ASSERT_TRUE(uninstall->isVisible());
    EXPECT_TRUE(installer.endsWith(QStringLiteral("/BCServiceInstaller")));
    QTest::mouseClick(uninstall, Qt::LeftButton, Qt::NoModifier, uninstall->rect().center());
    // The script prints "ran" and then its arguments, so this also proves that "uninstall" was the
    // only one.
    EXPECT_EQ(ran(), QStringLiteral("ran uninstall"));
    EXPECT_FALSE(uninstall->isVisible());
    EXPECT_FALSE(install->isVisible());
    // Only the buttons disappear; the text must stay.
    EXPECT_TRUE(page.findChild<QLabel*>(QStringLiteral("lServiceText"))->isVisible());
}

// The button stays visible after the click and no mark is left in the fake home.
TEST_F(ServiceTab, TheActivateButtonChangesNothing)
{
    seed();
    ServiceTabSettings page(nullptr);
    page.show();
    auto* install = page.findChild<TolvaneButton*>(QStringLiteral("bInstallService"));
    QTest::mouseClick(install, Qt::LeftButton, Qt::NoModifier, install->rect().center());
    EXPECT_TRUE(install->isVisible());
    EXPECT_FALSE(QFile::exists(mark));
}

} // namespace

} // namespace RUVED_UNITY_ID
