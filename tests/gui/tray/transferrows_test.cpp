// The rows of the main menu's transfer list: states, the progress animation,
// the icons and texts the delegate draws.
#include "gui/tray/transferdelegate.h"
#include "gui/tray/transferitem.h"
#include "tests/gui/tray/tray_fixture.h"
#include "tests/support/time_factor.h"

#include <QDir>
#include <QListView>
#include <QStandardItemModel>
#include <QTest>

namespace RUVED_UNITY_ID {

namespace {

using traytest::TrayTest;

class TransferRows : public TrayTest
{
};

// A reset gives back more than the state. The item is first moved away from its defaults, so that
// init() has something to undo and the checks after it prove more than the constructor did.
TEST_F(TransferRows, AResetItemIsAVisibleIdleDownloadWithoutPath)
{
    TransferItem item;
    EXPECT_TRUE(item.isVisible());
    EXPECT_EQ(item.getState(), TransferItem::Idle);
    item.setType(TransferItem::Upload);
    EXPECT_EQ(item.getState(), TransferItem::Started) << "setting the type of an idle item starts it";
    item.init();
    EXPECT_EQ(item.getState(), TransferItem::Idle);
    EXPECT_EQ(item.getType(), TransferItem::Download);
    EXPECT_TRUE(item.getPath().isEmpty());
    EXPECT_EQ(item.getValue(), 0u);
    EXPECT_EQ(item.getMaxValue(), 0u);
}

TEST_F(TransferRows, AValueBeforeTheSizeFinishesTheRowAtZeroAndALaterSizeResumesIt)
{
    TransferItem item;
    item.setPath("/f/a.txt");
    item.setType(TransferItem::Upload);
    // The maximum is still 0 here, so 300 is cut down to 0. A value of 0 out of 0 counts as having
    // reached the maximum, and the row becomes Finished although nothing was transferred.
    item.setValue(300);
    EXPECT_EQ(item.getState(), TransferItem::Finished);
    EXPECT_EQ(item.getValue(), 0u) << "the value is clamped to the maximum";
    // Finished is not a final state: with a maximum of 1000 the kept value of 0 is below it again,
    // so the row goes back to InProgress.
    item.setMaxValue(1000);
    EXPECT_EQ(item.getState(), TransferItem::InProgress);
}

TEST_F(TransferRows, TheSameValueTwiceDoesNotRestartTheAnimation)
{
    TransferItem item;
    item.setMaxValue(1000);
    item.setValue(500);
    // Each updateValue() is one animation step taken by hand. No event loop runs in between, so
    // the item's own timer cannot add steps and the count stays exact.
    for (int i = 0; i < TransferItem::ANIMATION_STEPS; ++i)
        item.updateValue();
    EXPECT_FALSE(item.isAnimating());
    // The value is already 500, so setting it again must not start a new slide; the change to 600
    // below must.
    item.setValue(500);
    EXPECT_FALSE(item.isAnimating());
    item.setValue(600);
    EXPECT_TRUE(item.isAnimating());
}

TEST_F(TransferRows, ANewValueSlidesInTenStepsOfTenMilliseconds)
{
    TransferItem item;
    item.setMaxValue(1000);
    item.setValue(500);
    std::vector<unsigned long long> drawn;
    // The slide from 0 to 500 is divided evenly over the steps: 500 / 10 = 50 for each, so the
    // last step lands exactly on 500 and the animation ends there.
    for (int i = 0; i < TransferItem::ANIMATION_STEPS; ++i) {
        item.updateValue();
        drawn.push_back(item.getVisualValue());
    }
    EXPECT_EQ(drawn, (std::vector<unsigned long long>{50, 100, 150, 200, 250, 300, 350, 400, 450, 500}));
    EXPECT_FALSE(item.isAnimating());
    // Driven by its own timer as well.
    item.setValue(1000);
    // qWait() runs the event loop, without which the item's timer would not fire. The slide from
    // 500 to 1000 has to be over within these 200 ms.
    QTest::qWait(200);
    EXPECT_EQ(item.getVisualValue(), 1000u);
}

TEST_F(TransferRows, AZeroByteTransferShowsAFullBarNeverNaN)
{
    TransferItem item;
    item.setPath("/f/empty.txt");
    item.setType(TransferItem::Download);
    // Value and maximum are both 0, and a plain division would give 0/0. The state decides
    // instead: 0.0 while the transfer is not finished, 1.0 once it is.
    EXPECT_EQ(item.progressFraction(), 0.0);
    item.setState(TransferItem::Finished);
    EXPECT_EQ(item.progressFraction(), 1.0);
    TransferItem sized;
    sized.setMaxValue(1000);
    sized.setValue(250);
    // The steps are run to the end first, so that the drawn value has arrived at 250 and the
    // fraction is 250 / 1000 = 0.25.
    for (int i = 0; i < TransferItem::ANIMATION_STEPS; ++i)
        sized.updateValue();
    EXPECT_DOUBLE_EQ(sized.progressFraction(), 0.25);
}

// One row of the icon table: the extension and path handed to the delegate, and the resource name
// expected back. A path of "<folder>" stands for the fixture's synchronised folder.
struct IconCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest demands.
    std::string name;
    QString extension;
    QString path;
    QString icon;
};

// GoogleTest prints a parameter through this operator; without it a failing case would be shown as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const IconCase& c)
{
    return out << c.name;
}

class RowIcons : public TrayTest, public ::testing::WithParamInterface<IconCase>
{
};

TEST_P(RowIcons, TheExtensionChoosesTheIcon)
{
    const IconCase& c = GetParam();
    // The table is built before a fixture exists, when sync_folder has no value yet, so the
    // placeholder is replaced here, inside the running test.
    const QString path = c.path == "<folder>" ? QString::fromStdString(sync_folder) : c.path;
    EXPECT_EQ(TransferDelegate::iconFor(c.extension, path), c.icon);
}

// The extension is matched as a whole and without regard to case: "tar.gz" finds nothing, while
// "JPG" finds the jpeg icon. INVALID_FILENAME is a marker, not an extension, and makes the path
// decide: an existing folder gets the folder icon, and "/f/a:b.pdf" gets the pdf icon from its own
// ending.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowIcons,
    ::testing::Values(IconCase{"DoubleSuffixHasNoIcon", "tar.gz", "/f/archive.tar.gz", ":ext/generic"},
                      IconCase{"UpperCaseJpgIsJpeg", "JPG", "/f/photo.JPG", ":ext/jpeg"},
                      IconCase{"NoDotIsGeneric", "file", "/f/README", ":ext/generic"},
                      IconCase{"EmptyIsGeneric", "", "/f/x", ":ext/generic"},
                      IconCase{"TooLongIsGeneric", QString(101, 'a'), "/f/x", ":ext/generic"},
                      IconCase{"InvalidNameFolder", "INVALID_FILENAME", "<folder>", ":ext/folder"},
                      IconCase{"InvalidNameFile", "INVALID_FILENAME", "/f/a:b.pdf", ":ext/pdf"}),
    [](const ::testing::TestParamInfo<IconCase>& info) { return info.param.name; });

TEST_F(TransferRows, TheStatusLineFollowsTypeAndState)
{
    TransferItem item;
    item.setPath("/f/a.txt");
    item.setType(TransferItem::Download);
    EXPECT_EQ(TransferDelegate::infoText(item), "Downloading");
    item.setMaxValue(2048);
    item.setValue(1024);
    // Just the start and the end of the text are compared. 1024 bytes must read as something
    // beginning with 1, and the maximum is taken from the item itself, so the test does not fix
    // how sizes and units are written.
    EXPECT_TRUE(TransferDelegate::infoText(item).startsWith("Download 1"))
        << TransferDelegate::infoText(item).toStdString();
    EXPECT_TRUE(TransferDelegate::infoText(item).endsWith(" of " + item.getStringMaxValue()))
        << "nothing after the sizes: " << TransferDelegate::infoText(item).toStdString();
    // The state is set directly while the value is still 1024 of 2048, which shows that "Done"
    // comes from the state and not from the amounts.
    item.setState(TransferItem::Finished);
    EXPECT_EQ(TransferDelegate::infoText(item), "Download - Done");
    // Only an idle item is started by setType(). This one is Finished and stays so, and the text
    // changes from Download to Upload alone.
    item.setType(TransferItem::Upload);
    EXPECT_EQ(TransferDelegate::infoText(item), "Upload - Done");
    item.setType(TransferItem::InvalidFileName);
    EXPECT_EQ(TransferDelegate::infoText(item), "Invalid name");
}

TEST_F(TransferRows, TheLayoutOfASixtyPixelRow)
{
    // QRect::bottom() is the last row inside the rectangle, top + height - 1. The name from 10 to
    // 26 is therefore 17 pixels high, the info line from 30 to 44 is 15, and the bar from 48 to 49
    // is 2.
    const TransferDelegate::Layout shown = TransferDelegate::layoutFor(QRect(0, 0, 360, 60), true);
    EXPECT_EQ(shown.name.top(), 10);
    EXPECT_EQ(shown.name.bottom(), 26);
    EXPECT_EQ(shown.info.top(), 30);
    EXPECT_EQ(shown.info.bottom(), 44);
    EXPECT_EQ(shown.progress.top(), 48);
    EXPECT_EQ(shown.progress.bottom(), 49);
    EXPECT_EQ(shown.button.width(), 41);
    // right() is inclusive too, so a difference of 4 leaves three free pixel columns between the
    // text and the button.
    EXPECT_EQ(shown.info.right(), shown.button.left() - 4);
    const TransferDelegate::Layout started = TransferDelegate::layoutFor(QRect(0, 0, 360, 60), false);
    EXPECT_TRUE(started.button.isNull());
    EXPECT_EQ(started.info.right(), started.text.right()) << "without the link the line reaches the edge";
}

// Paints rows in a list and reads the pixels back.
TEST_F(TransferRows, RowsPaintTheirBackgroundAndBarAndHiddenRowsTakeNoHeight)
{
    QStandardItemModel model;
    QListView view;
    // setItemDelegate() does not take ownership; the view as parent is what deletes the delegate.
    view.setItemDelegate(new TransferDelegate(&view));
    view.setModel(&model);
    view.resize(360, 240);
    // appendRow() hands the items to the model, which deletes them. The plain pointers stay usable
    // as long as the model lives and the rows are not removed.
    auto* invalid = new TransferItem;
    invalid->setType(TransferItem::InvalidFileName);
    invalid->setPath(QString::fromStdString(sync_folder));
    invalid->setState(TransferItem::Finished);
    model.appendRow(invalid);
    auto* half = new TransferItem;
    half->setPath("/f/report.pdf");
    half->setType(TransferItem::Upload);
    half->setMaxValue(1000);
    half->setValue(500);
    model.appendRow(half);
    auto* hidden = new TransferItem;
    hidden->setPath("/f/gone.txt");
    hidden->setType(TransferItem::Download);
    model.appendRow(hidden);
    // Hiding comes after the row was added: it stays in the model at index 2, and only its height
    // drops to 0.
    hidden->hide();
    view.show();
    // The bar is drawn at its value once its animation has run.
    EXPECT_TRUE(QTest::qWaitFor([half] { return !half->isAnimating(); },
                                static_cast<int>(ruvedtest::scaled(std::chrono::seconds(5)).count())));
    EXPECT_EQ(view.sizeHintForRow(2), 0);
    EXPECT_EQ(view.sizeHintForRow(1), TransferDelegate::ROW_HEIGHT);
    const QImage image = view.viewport()->grab().toImage();
    // The first row starts at the top of the viewport, and its name line only 10 pixels further
    // down, so this point shows plain background.
    EXPECT_EQ(image.pixelColor(5, 5), QColor(255, 235, 238)) << "the invalid-name row is pink";
    const QRect second = view.visualRect(model.index(1, 0));
    const TransferDelegate::Layout layout = TransferDelegate::layoutFor(second, true);
    // With 500 of 1000 the bar is filled up to its middle. A point at a quarter of the width has
    // to be in the filled part, and one 10 pixels before the right end in the empty part.
    const QPoint filled(layout.progress.left() + layout.progress.width() / 4, layout.progress.center().y());
    const QPoint empty(layout.progress.right() - 10, layout.progress.center().y());
    // The layout counts in logical pixels and the grabbed image in device pixels. At a ratio of 2,
    // for example, the point (100, 108) is found at (200, 216).
    EXPECT_EQ(image.pixelColor(filled * image.devicePixelRatio()), QColor(215, 63, 63));
    EXPECT_EQ(image.pixelColor(empty * image.devicePixelRatio()), QColor(255, 237, 237));
}

} // namespace

} // namespace RUVED_UNITY_ID
