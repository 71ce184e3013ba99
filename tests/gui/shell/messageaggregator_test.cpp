// The message aggregator: items of one type that come close together give one
// box with the plural text, a burst of a thousand from several threads too,
// types are shown in their order, and items apart give a box each.
#include "MiscClasses/internationalizationmanager.h"
#include "gui/fontmanager.h"
#include "gui/shell/messageaggregator.h"
#include "gui/shell/messagedialog.h"
#include "tests/gui/shell/modal_helpers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

// A copy of what a box showed. The listener closes the box at once, so the tests look at these
// values and never at the widget.
struct shown_box
{
    QString text;
    QString details;
    bool modal;
    QString heading;
    bool ok, cancel, go_on;
};

// The aggregator is a single instance shared by all the tests, so each one listens with its own
// connection and collects its own boxes. Items left waiting at the end of a test would reach the
// next one, which is why the tests run the event loop until their groups have been shown.
class AggregatorTest : public ::testing::Test
{
protected:
    AggregatorTest()
    {
        fontmanager::get_instance();
        internationalizationmanager::get_instance()->load_static_langs();
        // Kept so that the destructor can cut it: the lambda holds this fixture's address, and a
        // box shown after the test would write into a destroyed object.
        connection = QObject::connect(
            MessageAggregator::getInstance(), &MessageAggregator::shown, [this](MessageDialog* box) {
                // isVisibleTo(box) tells whether a button would be seen once its box is, so the
                // answer does not depend on the box being on the screen at this moment.
                boxes.push_back({box->textLabel()->text(), box->detailsText()->toPlainText(), box->isModal(),
                                 box->titleLabel()->text(), box->button(MessageDialog::Ok)->isVisibleTo(box),
                                 box->button(MessageDialog::Cancel)->isVisibleTo(box),
                                 box->button(MessageDialog::Continue)->isVisibleTo(box)});
                box->close();
            });
    }
    ~AggregatorTest() override { QObject::disconnect(connection); }

    // Runs the event loop for that long.
    static void run_for(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        // Timers and queued calls are delivered only while events are processed, so a plain sleep
        // would never let a group expire. The loop lasts at least the given time and may overrun
        // it slightly.
        while (clock.elapsed() < ms) {
            QApplication::processEvents();
            QTest::qWait(2);
        }
    }

    // Builds the expected text as the translation with the items put in; with no items it gives
    // just the sentence around them.
    static QString tr(const char* key, const QString& items)
    {
        return QString::fromStdString(
            internationalizationmanager::get_instance()->get_translation_for(key, items.toStdString()));
    }

    QMetaObject::Connection connection;
    std::vector<shown_box> boxes;
};

TEST_F(AggregatorTest, OneItemGivesOneBoxWithTheSingularTextAndThePathAsDetails)
{
    MessageAggregator::add(MessageAggregator::FolderMoveForbiddenByServer, QStringLiteral("/Sync/Projets"));
    // Well beyond the 100 ms of quiet after which a group is shown.
    run_for(400);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, tr("WARNING_FOLDER_MOVE_FORBIDDEN_BY_SERVER", QStringLiteral("/Sync/Projets")));
    EXPECT_EQ(boxes[0].details, QStringLiteral("/Sync/Projets"));
    EXPECT_TRUE(boxes[0].modal);
    EXPECT_EQ(boxes[0].heading, internationalizationmanager::get(QStringLiteral("POPUP_ALERT")));
    EXPECT_TRUE(boxes[0].ok);
    EXPECT_FALSE(boxes[0].cancel);
    EXPECT_FALSE(boxes[0].go_on);
}

TEST_F(AggregatorTest, AThousandItemsFromSeveralThreadsGiveOneBox)
{
    std::vector<std::thread> executors;
    for (int t = 0; t < 4; ++t)
        executors.emplace_back([t] {
            for (int i = 0; i < 250; ++i)
                MessageAggregator::add(MessageAggregator::FolderMoveForbiddenByServer,
                                       QStringLiteral("/Sync/%1/%2").arg(t).arg(i));
        });
    // All threads are done before the event loop runs again, so the 4 x 250 items are in before
    // this thread can handle an expiry, however slowly the threads ran.
    for (std::thread& each : executors)
        each.join();
    run_for(600);
    ASSERT_EQ(boxes.size(), 1u) << "never one box per folder";
    const QStringList lines = boxes[0].details.split(QLatin1Char('\n'));
    // One line per item. The threads interleave in no fixed order, so the count is checked and not
    // the sequence.
    EXPECT_EQ(lines.size(), 1000);
    // For the same reason the whole text cannot be compared, only its opening sentence, obtained
    // by translating with no items, and one path: the last item of the last thread.
    EXPECT_TRUE(
        boxes[0].text.startsWith(tr("WARNING_FOLDER_MOVES_FORBIDDEN_BY_SERVER", QString()).trimmed()));
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("/Sync/3/249")));
}

TEST_F(AggregatorTest, TenItemsTenMillisecondsApartGiveOnePluralBoxAfterTheLast)
{
    QStringList items;
    for (int i = 0; i < 10; ++i) {
        items << QStringLiteral("/Sync/D%1").arg(i);
        MessageAggregator::add(MessageAggregator::InvalidLocalFolderMove, items.back());
        // Short enough to keep the group open, yet events are handled between the items. The ten
        // steps take about 100 ms in all, so a delay counted from the first item would be running
        // out by the end of the loop, while one counted from the last still has some 90 ms to go.
        run_for(10);
    }
    EXPECT_TRUE(boxes.empty()) << "nothing before 100 ms after the last item";
    run_for(400);
    ASSERT_EQ(boxes.size(), 1u);
    // Here a single thread adds the items, so their order is known and the full text can be
    // compared.
    EXPECT_EQ(boxes[0].text, tr("WARNING_INVALID_LOCAL_FOLDER_MOVES", items.join(QLatin1Char('\n'))));
}

TEST_F(AggregatorTest, TwoTypesGiveTwoBoxesTypeZeroFirst)
{
    // Added in the reverse of the order expected below, which shows that the type decides and not
    // the arrival.
    MessageAggregator::add(MessageAggregator::FolderMoveForbiddenByServer, QStringLiteral("/Sync/B"));
    MessageAggregator::add(MessageAggregator::InvalidLocalFolderMove, QStringLiteral("/Sync/A"));
    run_for(400);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, tr("WARNING_INVALID_LOCAL_FOLDER_MOVE", QStringLiteral("/Sync/A")));
    EXPECT_EQ(boxes[1].text, tr("WARNING_FOLDER_MOVE_FORBIDDEN_BY_SERVER", QStringLiteral("/Sync/B")));
}

TEST_F(AggregatorTest, ItemsApartGiveABoxEach)
{
    MessageAggregator::add(MessageAggregator::FolderMoveForbiddenByServer, QStringLiteral("/Sync/A"));
    // Longer than the 100 ms delay, so the first group is shown before the second item comes. The
    // singular text of the second box then shows that "/Sync/A" was not carried over.
    run_for(250);
    MessageAggregator::add(MessageAggregator::FolderMoveForbiddenByServer, QStringLiteral("/Sync/B"));
    run_for(400);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, tr("WARNING_FOLDER_MOVE_FORBIDDEN_BY_SERVER", QStringLiteral("/Sync/B")));
}

TEST_F(AggregatorTest, AnUnknownTypeIsEmptiedWithoutABox)
{
    MessageAggregator::add(static_cast<MessageAggregator::MsgType>(5), QStringLiteral("/Sync/X"));
    run_for(300);
    EXPECT_TRUE(boxes.empty());
    // A known type follows, to see whether the unknown item was merely held back: had it stayed,
    // it could turn up in this box or bring one of its own.
    MessageAggregator::add(MessageAggregator::InvalidLocalFolderMove, QStringLiteral("/Sync/Y"));
    run_for(300);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].details, QStringLiteral("/Sync/Y")) << "the unknown item was not kept";
}

TEST_F(AggregatorTest, AnEarlyExpiryShowsNothingAndTheGroupIsStillShownOnce)
{
    MessageAggregator::add(MessageAggregator::InvalidLocalFolderMove, QStringLiteral("/Sync/early"));
    // An expiry that comes too early (as a coarse timer's may).
    MessageAggregator::getInstance()->displayMessage();
    EXPECT_TRUE(boxes.empty());
    run_for(400);
    // Exactly one box: the early call neither lost the group nor caused it to be shown a second
    // time.
    ASSERT_EQ(boxes.size(), 1u);
}

TEST_F(AggregatorTest, TheExecutorsWarningIsGrouped)
{
    // Goes through the free function that takes a standard string, and must end in the same
    // grouping as direct adds: three calls, one box, the paths in the order of the calls.
    for (int i = 0; i < 3; ++i)
        aggregate_move_refused("/Sync/F" + std::to_string(i));
    run_for(400);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].details, QStringLiteral("/Sync/F0\n/Sync/F1\n/Sync/F2"));
}

} // namespace

} // namespace RUVED_UNITY_ID
