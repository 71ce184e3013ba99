// The store of invalid-name notices that each new tray popup replays: a
// notice stands while its file is there under a refused name, and is
// forgotten once the file is renamed or gone, so neither the popups nor the
// store fill up with names long settled.
#include "gui/shell/invalidnamenotices.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_env.h"

#include <QObject>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

using ruvedtest::TempDir;

// One row of the table. The action runs once the notice is in, and the flag decides both
// expectations of the test: what a popup is given and how many notices the store still holds.
struct SettleCase
{
    std::string name;
    std::function<void(const TempDir&)> after; // what the user does once the notice is in
    bool replayed;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SettleCase. A failing row is then printed by its name and not as raw bytes, which is all a
// std::function could offer.
void PrintTo(const SettleCase& c, std::ostream* os)
{
    *os << c.name;
}

// The store is one instance shared by the whole process, so it is emptied before and after each
// row; a notice left by one test would otherwise change the sizes seen by the next.
class InvalidNameStore : public ::testing::TestWithParam<SettleCase>
{
protected:
    InvalidNameStore() { invalidnamenotices::instance()->clear(); }
    ~InvalidNameStore() override { invalidnamenotices::instance()->clear(); }

    // What a new popup is given.
    static std::vector<QString> replayed()
    {
        // The list is read as soon as replay_into returns, so a notice counts here only if it is
        // handed over during the call. The callback holds a reference to a local and must not be
        // run later.
        QObject popup;
        std::vector<QString> shown;
        invalidnamenotices::instance()->replay_into(
            &popup, [&shown](const QString&, const QString& path) { shown.push_back(path); });
        return shown;
    }
};

TEST_P(InvalidNameStore, ANewPopupGetsOnlyTheNoticesThatStillStand)
{
    const TempDir sync;
    // The file comes before the notice, since a notice stands only while something is there under
    // the refused name. The colon is what makes this name refused.
    ruvedtest::write_file(sync.child("bad:name.txt"), "content");
    const QString path = QString::fromStdString(sync.child("bad:name.txt"));
    invalidnamenotices::instance()->add(QStringLiteral("bad:name.txt"), path);
    GetParam().after(sync);
    // The replay comes before the count, so the size is taken after the store has had the occasion
    // to drop a settled notice. For "Deleted" this means an empty list, then 0.
    EXPECT_EQ(replayed(), GetParam().replayed ? std::vector<QString>{path} : std::vector<QString>{});
    EXPECT_EQ(invalidnamenotices::instance()->all().size(), GetParam().replayed ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, InvalidNameStore,
                         ::testing::Values(SettleCase{"StillThere", [](const TempDir&) {}, true},
                                           SettleCase{"Deleted",
                                                      [](const TempDir& sync) {
                                                          std::filesystem::remove(sync.child("bad:name.txt"));
                                                      },
                                                      false},
                                           SettleCase{"RenamedToAnAcceptedName",
                                                      [](const TempDir& sync) {
                                                          // The content survives under the new name, but the
                                                          // path kept in the notice leads nowhere, and that
                                                          // settles it.
                                                          std::filesystem::rename(sync.child("bad:name.txt"),
                                                                                  sync.child("good.txt"));
                                                      },
                                                      false},
                                           SettleCase{"ReplacedByAFolderOfTheSameName",
                                                      [](const TempDir& sync) {
                                                          // The file must go first, as a folder cannot be made
                                                          // on a path a file still holds. The notice stays
                                                          // because the refused name is still in use, whatever
                                                          // kind of entry bears it.
                                                          std::filesystem::remove(sync.child("bad:name.txt"));
                                                          std::filesystem::create_directory(
                                                              sync.child("bad:name.txt"));
                                                      },
                                                      true}),
                         ruvedtest::CaseName());

TEST(InvalidNameStoreSize, NamesSettledMeanwhileLeaveTheStoreWhenMoreArrive)
{
    // This test has no fixture, so it empties the shared store itself, here and at its end.
    invalidnamenotices::instance()->clear();
    const TempDir sync;
    for (int i = 0; i < 50; ++i) {
        const std::string name = "n" + std::to_string(i) + "?";
        ruvedtest::write_file(sync.child(name), "x");
        invalidnamenotices::instance()->add(QString::fromStdString(name),
                                            QString::fromStdString(sync.child(name)));
        // Removed right after its notice is added, so that by the next add this name is already
        // settled: "n0?" is gone when "n1?" arrives.
        std::filesystem::remove(sync.child(name));
    }
    ruvedtest::write_file(sync.child("last?"), "x");
    invalidnamenotices::instance()->add(QStringLiteral("last?"), QString::fromStdString(sync.child("last?")));
    // Of 51 notices added, the fifty whose files are gone must have left. No popup is involved, so
    // the store may not rely on a replay to shed them.
    EXPECT_EQ(invalidnamenotices::instance()->all().size(), 1);
    invalidnamenotices::instance()->clear();
}

TEST(InvalidNameStoreNames, RefusedCharactersAndBlanksAtTheEnds)
{
    // One refused character in the middle of each name, then a blank at the start or the end, a
    // tab included.
    for (const char* refused : {"a\\b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b", " a", "a ", "a\t"})
        EXPECT_TRUE(invalidnamenotices::is_refused_name(QString::fromUtf8(refused))) << refused;
    // A blank inside a name is fine, so are letters outside ASCII (the two escaped bytes are one
    // accented e in UTF-8), and an empty name is not counted as refused.
    for (const char* accepted : {"a b", "report.txt", "caf\xC3\xA9", ""})
        EXPECT_FALSE(invalidnamenotices::is_refused_name(QString::fromUtf8(accepted))) << accepted;
}

} // namespace

} // namespace RUVED_UNITY_ID
