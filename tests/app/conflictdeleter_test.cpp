// "conflict": which copies are false, against the fake platform; what "fix"
// deletes; the name pattern.
#include "MiscClasses/msgdispatch.h"
#include "app/maintenance/conflictdeleter.h"
#include "tests/app/maintenance_fixture.h"

namespace RUVED_UNITY_ID {

namespace {

using namespace maintenancetest;

// One row of the name table. The test compares base_name with the return value as it stands, so ""
// is itself an expected result and not a skipped check.
struct NameCase
{
    const char* name;
    std::string file_name;
    std::string base_name; // "" : no base name
};
API_CASE_PRINTER(NameCase)

class ConflictNameTest : public ::testing::TestWithParam<NameCase>
{
};

// An empty result covers two situations that callers cannot tell apart: no suffix was recognised
// (PlainName), or nothing was left once the suffix was taken out (OnlyASuffixRun).
TEST_P(ConflictNameTest, TakesTheSuffixRunOut)
{
    EXPECT_EQ(conflictdeleter::remove_conflict_from_filename(GetParam().file_name), GetParam().base_name);
}

// In "Rapport Conflit 12.03.2021 10.22.33 (2).docx" the run from the space before "Conflit" up to
// "(2)" goes, which leaves "Rapport.docx". A counter belongs to the run with one or two digits, so
// "(12)" goes and "(123)" stays in the name. The rows that expect "" after a word and a date each
// break one element of the pattern, so loosening that element makes its own row fail.
INSTANTIATE_TEST_SUITE_P(
    Names, ConflictNameTest,
    ::testing::Values(
        NameCase{"WithCounter", "Rapport Conflit 12.03.2021 10.22.33 (2).docx", "Rapport.docx"},
        NameCase{"TwoSuffixes", "Plan Conflit 01.02.2020 08.00.00 Conflit 03.02.2020 09.15.00.pdf",
                 "Plan.pdf"},
        NameCase{"OnlyASuffixRun", " Conflit 12.03.2021 10.22.33", ""},
        NameCase{"TwoCounters", "a Conflit 12.03.2021 10.22.33 (1) (12).txt", "a.txt"},
        NameCase{"ThreeDigitCounterStays", "a Conflit 12.03.2021 10.22.33 (123).txt", "a (123).txt"},
        NameCase{"NoExtension", "notes Conflit 12.03.2021 10.22.33", "notes"},
        NameCase{"SuffixInTheMiddle", "a Conflit 12.03.2021 10.22.33 b.txt", "a b.txt"},
        NameCase{"PlainName", "Rapport.docx", ""},
        NameCase{"LowerCaseWord", "a conflit 12.03.2021 10.22.33.txt", ""},
        NameCase{"OtherLanguage", "a Conflict 12.03.2021 10.22.33.txt", ""},
        NameCase{"DashedDate", "a Conflit 12-03-2021 10.22.33.txt", ""},
        NameCase{"ColonTime", "a Conflit 12.03.2021 10:22:33.txt", ""},
        NameCase{"OneDigitDay", "a Conflit 1.03.2021 10.22.33.txt", ""},
        NameCase{"TwoDigitYear", "a Conflit 12.03.21 10.22.33.txt", ""},
        NameCase{"NoSpaceBefore", "aConflit 12.03.2021 10.22.33.txt", ""}),
    API_CASE_NAMES);

// Works directly below the account's first root. The helpers build the request path and version id
// that the tests compare with the recorded requests and log lines.
class ConflictTest : public MaintenanceTest
{
protected:
    // This one-argument form hides the inherited folder, so the call inside has to be qualified to
    // reach the one that takes a parent.
    std::uint64_t folder(const std::string& name)
    {
        return MaintenanceTest::folder(account.roots.front(), name);
    }
    std::string versions_of(std::uint64_t file) const
    {
        return "/api/file/" + std::to_string(file) + "/versions";
    }
    // The id the platform gave that version of the file.
    std::string version(std::uint64_t file, int number)
    {
        // Versions are numbered from 1 here and stored from 0: version(r_base, 1) reads index 0,
        // the "old" content. A number outside the list makes at() throw instead of giving a wrong
        // id.
        return std::to_string(
            platform.tree().node(file)->versions.at(static_cast<std::size_t>(number - 1)).id);
    }
};

// Each folder holds one situation, and the dry run comes before the fix run because the fix run
// removes the files that both must report.
TEST_F(ConflictTest, FindsTheFalseCopiesAndFixDeletesExactlyThose)
{
    // A copy with the content of an older version of its base file.
    const std::uint64_t r = folder("R");
    const std::uint64_t r_base = file(r, "r.txt", "old");
    // The base now has "old" as version 1 and "new" as version 2. The copy equals only the first,
    // so comparing with the current content alone would miss it.
    platform.tree().write_file(r_base, "new", account.id);
    const std::uint64_t r_copy = file(r, "r Conflit 12.03.2021 10.22.33.txt", "old");
    // Two copies with one content and no base: the first matches the second.
    const std::uint64_t x = folder("X");
    // Neither x.txt nor y.txt exists, so the copies can only be compared with each other. Once
    // x_copy is found false it no longer serves as a match for y_copy. If it did, both would be
    // deleted and the content "k" would be gone.
    const std::uint64_t x_copy = file(x, "x Conflit 01.01.2020 00.00.00.txt", "k");
    const std::uint64_t y_copy = file(x, "y Conflit 02.02.2020 00.00.00 (2).txt", "k");
    // A copy alone.
    const std::uint64_t l = folder("L");
    // With nothing else in the folder to compare with, no version list is requested, not even its
    // own.
    const std::uint64_t l_copy = file(l, "l Conflit 01.01.2020 00.00.00.txt", "lonely");
    // A copy whose base is in another folder.
    const std::uint64_t a = folder("A");
    // The content and the base name both fit s.txt in folder B, so only the folder boundary keeps
    // this copy. Neither version list is requested.
    const std::uint64_t a_copy = file(a, "s Conflit 01.01.2020 00.00.00.txt", "shared");
    const std::uint64_t b = folder("B");
    const std::uint64_t b_base = file(b, "s.txt", "shared");
    // Names that only look like copies.
    const std::uint64_t w = folder("W");
    // All four files hold "w", so equal content cannot save the other three; only the name pattern
    // does.
    const std::uint64_t w_base = file(w, "w.txt", "w");
    const std::uint64_t w_others[] = {file(w, "w Conflict 01.01.2020 00.00.00.txt", "w"),
                                      file(w, "w Conflit 01-01-2020 00.00.00.txt", "w"),
                                      file(w, "w Conflit 1.01.2020 00.00.00.txt", "w")};
    // A name made of a suffix run only, beside a file of its content.
    const std::uint64_t o = folder("O");
    // Taking the run out leaves no base name, so the file is kept although o.txt beside it has the
    // same content.
    const std::uint64_t o_copy = file(o, " Conflit 01.01.2020 00.00.00", "o");
    const std::uint64_t o_file = file(o, "o.txt", "o");
    // Two copies of their base's content: both false.
    const std::uint64_t t = folder("T");
    // Both copies match the base and not each other, and they share one request for its version
    // list.
    const std::uint64_t t_base = file(t, "t.txt", "t");
    const std::uint64_t t_copy1 = file(t, "t Conflit 01.01.2020 00.00.00.txt", "t");
    const std::uint64_t t_copy2 = file(t, "t Conflit 01.01.2020 00.00.00 (1).txt", "t");
    // Files without a hash never match.
    const std::uint64_t n = folder("N");
    // The list of n.txt is requested once all the same, so the pair gets as far as the comparison.
    // Two missing hashes must not count as equal there, or the copy would be deleted.
    const std::vector<std::uint64_t> n_files =
        platform.tree().add_bulk({BulkNode{n, -1, false, "n.txt", 0, ""},
                                  BulkNode{n, -1, false, "n Conflit 01.01.2020 00.00.00.txt", 0, ""}},
                                 account.id);

    msgdispatch* bus = msgdispatch::get_instance();
    // Clears what earlier steps left in the group, so that the check at the end speaks for the two
    // runs alone. Records fetched with true belong to the caller, who deletes them.
    for (const auto* record : bus->get_group("gui_msgs", true))
        delete record;
    expect_dry_run_changes_nothing({"conflict"});
    // Each version list is asked for once per run.
    for (const std::uint64_t asked : {r_base, y_copy, t_base, n_files[0]})
        EXPECT_EQ(platform.requests_to(versions_of(asked)).size(), 1u) << asked;
    for (const std::uint64_t never : {x_copy, l_copy, a_copy, b_base, w_base, o_copy, o_file, n_files[1]})
        EXPECT_TRUE(platform.requests_to(versions_of(never)).empty()) << never;

    EXPECT_FALSE(run({"conflict", "fix"}));
    EXPECT_EQ(local_snapshot(), local_at_start) << "nothing local is deleted, here or through a link";
    // The vector comparison covers order as well as content: deletions follow the order of the
    // findings, and one deletion too many fails the test.
    const std::vector<std::string> expected_deletions = {
        deleted_file(r_copy, false), deleted_file(x_copy, false), deleted_file(t_copy1, false),
        deleted_file(t_copy2, false)};
    EXPECT_EQ(deletions(), expected_deletions);
    for (const std::uint64_t gone : {r_copy, x_copy, t_copy1, t_copy2})
        EXPECT_FALSE(exists(gone)) << gone;
    for (const std::uint64_t kept : {r_base, y_copy, l_copy, a_copy, b_base, w_base, o_copy, o_file, t_base,
                                     n_files[0], n_files[1], w_others[0], w_others[1], w_others[2]})
        EXPECT_TRUE(exists(kept)) << kept;

    // A finding names the copy's id, then the id of the matching version, then both paths. In the
    // statistics, 9 is the number of files whose name carries the suffix, o_copy included, and 4
    // is the number found false.
    const std::vector<LogLine> one_run =
        framed("TV2_CONFLICT_DELETER_HEADER", root,
               {at("DEBUG", "TV2_CONFLICT_DELETER_FOUND", std::to_string(r_copy), version(r_base, 1),
                   "/R/r Conflit 12.03.2021 10.22.33.txt", "/R/r.txt"),
                at("DEBUG", "TV2_CONFLICT_DELETER_FOUND", std::to_string(x_copy), version(y_copy, 1),
                   "/X/x Conflit 01.01.2020 00.00.00.txt", "/X/y Conflit 02.02.2020 00.00.00 (2).txt"),
                at("DEBUG", "TV2_CONFLICT_DELETER_FOUND", std::to_string(t_copy1), version(t_base, 1),
                   "/T/t Conflit 01.01.2020 00.00.00.txt", "/T/t.txt"),
                at("DEBUG", "TV2_CONFLICT_DELETER_FOUND", std::to_string(t_copy2), version(t_base, 1),
                   "/T/t Conflit 01.01.2020 00.00.00 (1).txt", "/T/t.txt"),
                at("DEBUG", "TV2_CONFLICT_STATS", "9", "4")});
    EXPECT_EQ(routine_lines(), twice(one_run)) << "the same lines with and without fix";
    EXPECT_TRUE(bus->get_group("gui_msgs", false).empty()) << "the routines report to the log only";
}

// Without a version list nothing proves a copy false, so failed requests must end in no deletion
// at all.
TEST_F(ConflictTest, AVersionListThatCannotBeHadIsAskedAgainAndReported)
{
    const std::uint64_t x = folder("X");
    const std::uint64_t c1 = file(x, "x Conflit 01.01.2020 00.00.00.txt", "k");
    const std::uint64_t c2 = file(x, "x Conflit 02.01.2020 00.00.00.txt", "k");
    const std::uint64_t c3 = file(x, "x Conflit 03.01.2020 00.00.00.txt", "k");
    // The {id} pattern covers all three files, so no comparison in this run can succeed.
    platform.script_always("GET", "/api/file/{id}/versions", FaultStep::answer(500));
    // The return value is false here just as after a successful run, so the outcome has to be read
    // from the log and the deletions.
    EXPECT_FALSE(run({"conflict", "fix"}));
    const auto failed = [](std::uint64_t file) {
        return at("ERROR", "TV2_CONFLICT_DELETER_ERROR2", std::to_string(file));
    };
    // There is no x.txt, so each copy tries the two others: c1 asks for c2 and c3, c2 for c1 and
    // c3, c3 for c1 and c2. That makes six errors and two requests per file. All three still count
    // as examined in the statistics.
    EXPECT_EQ(routine_lines(), framed("TV2_CONFLICT_DELETER_HEADER", root,
                                      {failed(c2), failed(c3), failed(c1), failed(c3), failed(c1), failed(c2),
                                       at("DEBUG", "TV2_CONFLICT_STATS", "3", "0")}));
    for (const std::uint64_t asked : {c1, c2, c3})
        EXPECT_EQ(platform.requests_to(versions_of(asked)).size(), 2u) << "a failed answer is not kept";
    EXPECT_TRUE(deletions().empty());
}

// Both folders hold the same pair, so a run that ignored the folder id in the third argument would
// delete two files instead of one.
TEST_F(ConflictTest, ARunOnASubFolderLeavesItsSiblingsAlone)
{
    const std::uint64_t inside = folder("Inside");
    file(inside, "a.txt", "same");
    const std::uint64_t inside_copy = file(inside, "a Conflit 01.01.2020 00.00.00.txt", "same");
    const std::uint64_t outside = folder("Outside");
    file(outside, "a.txt", "same");
    const std::uint64_t outside_copy = file(outside, "a Conflit 01.01.2020 00.00.00.txt", "same");
    EXPECT_FALSE(run({"conflict", "fix", std::to_string(inside)}));
    EXPECT_EQ(deletions(), std::vector<std::string>{deleted_file(inside_copy, false)});
    EXPECT_TRUE(exists(outside_copy));
}

} // namespace

} // namespace RUVED_UNITY_ID
