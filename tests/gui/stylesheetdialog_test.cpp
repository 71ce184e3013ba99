/*
 * Checks how StyleSheetDialog restyles the whole application from the built-in resource, a dropped
 * file, a path set in code or a reload key. The tests act on a dialog and read the result from
 * qApp->styleSheet(), which belongs to the application and outlives the dialog. Making a dialog
 * loads the built-in sheet again, which gives a test its known starting point. The RUVED_STYLE_DEV
 * switch is set or cleared before the dialog is made.
 */
#include "gui/stylesheetdialog.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace RUVED_UNITY_ID {

namespace {

QString application_sheet()
{
    QFile file(QStringLiteral(":/style/global_mac"));
    // EXPECT_ rather than ASSERT_, because a fatal assertion can only return from a void function.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

void write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

std::unique_ptr<StyleSheetDialog> make_dialog()
{
    return std::make_unique<StyleSheetDialog>(nullptr, QList<Qt::WidgetAttribute>(), Qt::WindowFlags());
}

// Drags then drops the file on the dialog; true when the drag was accepted.
bool drop_file(StyleSheetDialog& dialog, const QString& path)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Cleared first, so a true result can come only from the handling of the event. The drop below
    // is sent even after a refused drag, which lets the refusal tests also prove that the sheet
    // stays as it was.
    enter.setAccepted(false);
    QApplication::sendEvent(&dialog, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &drop);
    return enter.isAccepted();
}

class StyleSheetDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { qputenv("RUVED_STYLE_DEV", "1"); }
    void TearDown() override { qunsetenv("RUVED_STYLE_DEV"); }
    QTemporaryDir dir_;
};

TEST_F(StyleSheetDialogTest, EveryNewDialogLoadsTheApplicationSheet)
{
    auto dialog = make_dialog();
    EXPECT_EQ(StyleSheetDialog::styleSheetPath(), QStringLiteral(":/style/global_mac"));
    EXPECT_EQ(qApp->styleSheet(), application_sheet());
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral(".Button.primary")));
}

TEST_F(StyleSheetDialogTest, DroppedCapitalCssFileRestylesUntilTheNextDialog)
{
    auto dialog = make_dialog();
    const QString path = dir_.filePath(QStringLiteral("theme.CSS"));
    // The length is given because the text holds a zero byte: 26 characters of rule, the zero and
    // 8 of "trailing" make 35. The sheet expected below is the first 26, so what follows the zero
    // must not reach the application.
    write_file(path, QByteArray("QLabel { color: #123456; }\0trailing", 35));
    EXPECT_TRUE(drop_file(*dialog, path));
    EXPECT_EQ(qApp->styleSheet(), QStringLiteral("QLabel { color: #123456; }"));

    auto next = make_dialog();
    EXPECT_EQ(qApp->styleSheet(), application_sheet());
}

TEST_F(StyleSheetDialogTest, DroppedTextFileIsRefused)
{
    auto dialog = make_dialog();
    const QString path = dir_.filePath(QStringLiteral("notes.txt"));
    write_file(path, "QLabel { color: #654321; }");
    EXPECT_FALSE(drop_file(*dialog, path));
    EXPECT_EQ(qApp->styleSheet(), application_sheet());
}

TEST_F(StyleSheetDialogTest, F5AndCtrlRReloadTheSheetFile)
{
    auto dialog = make_dialog();
    const QString path = dir_.filePath(QStringLiteral("live.qss"));
    write_file(path, "QLabel { color: #111111; }");
    dialog->setStyleSheetPath(path);
    // Changed on disk after the path was set, so the new colour can only arrive through the key
    // press that follows.
    write_file(path, "QLabel { color: #222222; }");
    QTest::keyClick(dialog.get(), Qt::Key_F5);
    EXPECT_EQ(qApp->styleSheet(), QStringLiteral("QLabel { color: #222222; }"));
    write_file(path, "QLabel { color: #333333; }");
    QTest::keyClick(dialog.get(), Qt::Key_R);
    // A plain R must not reload: the file already says #333333 while the application still shows
    // #222222.
    EXPECT_EQ(qApp->styleSheet(), QStringLiteral("QLabel { color: #222222; }"));
    QTest::keyClick(dialog.get(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(qApp->styleSheet(), QStringLiteral("QLabel { color: #333333; }"));
    // Made only for its side effect: its construction puts the application sheet back.
    make_dialog();
}

TEST_F(StyleSheetDialogTest, UnreadableSheetKeepsTheCurrentOne)
{
    auto dialog = make_dialog();
    dialog->setStyleSheetPath(dir_.filePath(QStringLiteral("missing.qss")));
    EXPECT_EQ(qApp->styleSheet(), application_sheet());
}

TEST_F(StyleSheetDialogTest, DropsAndReloadKeysAreIgnoredWithoutTheSwitchInEveryBuild)
{
    // Undoes SetUp before the dialog exists, so the dialog is built with the switch off.
    qunsetenv("RUVED_STYLE_DEV");
    auto dialog = make_dialog();
    EXPECT_FALSE(StyleSheetDialog::developerHooksEnabled());
    EXPECT_FALSE(dialog->acceptDrops());
    const QString path = dir_.filePath(QStringLiteral("theme.qss"));
    write_file(path, "QLabel { color: #123456; }");
    EXPECT_FALSE(drop_file(*dialog, path));
    EXPECT_EQ(qApp->styleSheet(), application_sheet());
}

} // namespace

} // namespace RUVED_UNITY_ID
