/*
 * Checks sync_filter with tables of names and the answers expected for them: which paths are left
 * out on upload and on download, which names are office lock or temporary files, and which
 * document a lock file stands for. Each row becomes one gtest case named after the row. The
 * decision tables use paths that need not exist, while finding a lock's document depends on the
 * folder's content, so those tests create real files in a temporary folder. The last test covers
 * names whose bytes are not valid UTF-8.
 */
#include "MiscClasses/genericfilesystem.h"
#include "model/sync_filter.h"
#include "tests/support/temp_env.h"

#include <QDir>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

// Together with Kind this selects one of the six sync_filter functions; the switches in the test
// turn the pair into a call.
enum class Direction
{
    Upload,
    Download
};
enum class Kind
{
    File,
    Folder,
    Path
};

struct FilterCase
{
    const char* name;
    Direction direction;
    Kind kind;
    const char* relative; // below the task's base folder
    // Passed on for uploads of a file or a path. The folder and download functions take no such
    // argument, so its value has no effect in their rows.
    bool ignore_office_locks;
    bool ignored;
};

// gtest finds this overload by argument lookup, so it has to stay in the namespace of FilterCase.
// Failures then show the row's name.
void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << c.name;
}

class SyncFilterDecisions : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P(SyncFilterDecisions, Answer)
{
    const FilterCase& c = GetParam();
    // The upload functions also receive this base folder, while the download functions judge the
    // full path alone.
    const std::string base = "/home/u/Ruved";
    const std::string path = base + "/" + c.relative;
    bool answer = false;
    if (c.direction == Direction::Upload) {
        switch (c.kind) {
        case Kind::File:
            answer = sync_filter::is_ignored_file_for_upload(path, base, c.ignore_office_locks);
            break;
        case Kind::Folder:
            answer = sync_filter::is_ignored_folder_for_upload(path, base);
            break;
        case Kind::Path:
            answer = sync_filter::is_ignored_path_for_upload(path, base, c.ignore_office_locks);
            break;
        }
    } else {
        switch (c.kind) {
        case Kind::File:
            answer = sync_filter::is_ignored_file_for_download(path);
            break;
        case Kind::Folder:
            answer = sync_filter::is_ignored_folder_for_download(path);
            break;
        case Kind::Path:
            answer = sync_filter::is_ignored_path_for_download(path);
            break;
        }
    }
    EXPECT_EQ(c.ignored, answer) << path;
}

constexpr Direction Up = Direction::Upload;
constexpr Direction Down = Direction::Download;
constexpr Kind File = Kind::File;
constexpr Kind Folder = Kind::Folder;
constexpr Kind Path = Kind::Path;

// Many rows differ from a neighbour in one input, and that difference is the rule being checked.
// "plan~.dwg" is ignored on upload but passes on download. "Icon\r" is ignored as a file or a path
// but passes as a folder. The hidden ".~lock.report.odt#" passes as an upload path while
// ignore_office_locks is false and is ignored once it is true, yet as a folder it is ignored like
// other hidden names. "~$report.docx" passes on upload even with the flag set, but is ignored as a
// downloaded file.
const FilterCase filter_cases[] = {
    // Plain names pass everywhere.
    {"UploadPlainFile", Up, File, "a/report.txt", false, false},
    {"UploadPlainFolder", Up, Folder, "a/b", false, false},
    {"DownloadPlainFile", Down, File, "a/report.txt", false, false},
    {"DownloadPlainPath", Down, Path, "a/report.txt", false, false},
    // Names never synchronised, compared exactly.
    {"UploadDesktopIni", Up, File, "a/desktop.ini", false, true},
    {"UploadThumbsDbFolder", Up, Folder, "a/Thumbs.db", false, true},
    {"UploadDsStorePath", Up, Path, "a/.DS_Store", false, true},
    {"DownloadDesktopIni", Down, File, "desktop.ini", false, true},
    {"DownloadThumbsDb", Down, Path, "Thumbs.db", false, true},
    {"UploadDesktopIniOtherCase", Up, File, "desktop.INI", false, false},
    {"UploadThumbsDbOtherCase", Up, File, "thumbs.db", false, false},
    {"DownloadDsStoreOtherCase", Down, File, ".ds_store", false, false},
    // Endings.
    {"UploadCacheEnding", Up, File, "x.bcd_cache", false, true},
    {"UploadCacheEndingOtherCase", Up, File, "x.BCD_CACHE", false, false},
    {"DownloadCacheEnding", Down, File, "x.bcd_cache", false, true},
    {"UploadIdlk", Up, Path, "plan.idlk", false, true},
    {"DownloadIdlk", Down, File, "plan.idlk", false, true},
    {"UploadCadBackup", Up, File, "plan~.dwg", false, true},
    {"DownloadCadBackup", Down, File, "plan~.dwg", false, false},
    {"UploadCarriageReturnFile", Up, File, "Icon\r", false, true},
    {"UploadCarriageReturnFolder", Up, Folder, "Icon\r", false, false},
    {"UploadCarriageReturnPath", Up, Path, "Icon\r", false, true},
    {"DownloadCarriageReturnFile", Down, File, "Icon\r", false, true},
    // Hidden paths: upload only.
    {"UploadHiddenFile", Up, File, ".secret", false, true},
    {"UploadInsideHiddenFolder", Up, File, ".git/config", false, true},
    {"UploadHiddenFolder", Up, Folder, ".git", false, true},
    {"DownloadHiddenFile", Down, File, ".secret", false, false},
    {"DownloadInsideHiddenFolder", Down, Path, ".git/config", false, false},
    // Office lock files.
    {"UploadHiddenLockForEvents", Up, Path, ".~lock.report.odt#", false, false},
    {"UploadHiddenLockForLockEvents", Up, Path, ".~lock.report.odt#", true, true},
    {"UploadHiddenLockAsFolder", Up, Folder, ".~lock.report.odt#", false, true},
    {"UploadVisibleLock", Up, File, "~$report.docx", true, false},
    {"DownloadLock", Down, File, "~$report.docx", false, true},
    {"DownloadHiddenLockPath", Down, Path, ".~lock.report.odt#", false, true},
    {"DownloadAccessLock", Down, File, "base.laccdb", false, true},
    {"DownloadCadLock", Down, File, "plan.dwl2", false, true},
    // Folders never filtered on download.
    {"DownloadFolderDsStore", Down, Folder, ".DS_Store", false, false},
    {"DownloadFolderLockName", Down, Folder, "~$report.docx", false, false},
};

// The row's name becomes part of the test name, so gtest needs it to be unique within the table
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, SyncFilterDecisions, ::testing::ValuesIn(filter_cases),
                         [](const ::testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

struct LockNameCase
{
    const char* name;
    const char* file;
    bool lock;
};

void PrintTo(const LockNameCase& c, std::ostream* os)
{
    *os << c.name;
}

class OfficeLockNames : public ::testing::TestWithParam<LockNameCase>
{
};

TEST_P(OfficeLockNames, Recognition)
{
    // The name is put under a folder the test does not create, so the answer has to come from the
    // name itself.
    EXPECT_EQ(GetParam().lock, sync_filter::is_microsoft_office_lock(std::string("/d/") + GetParam().file));
}

// The "~$" marker counts only with a known ending: .doc, .docx and .xlsx are accepted, .xls and
// .txt are not. The endings .laccdb, .ldb, .dwl and .dwl2 are enough by themselves, in either
// case, but need their dot and must come last: "plandwl" and "base.laccdb.txt" fail, while a bare
// ".ldb" passes.
const LockNameCase lock_name_cases[] = {
    {"WordOwner", "~$report.docx", true},
    {"WordOld", "~$report.doc", true},
    {"ExcelOwner", "~$book.xlsx", true},
    {"ExcelOldIsNot", "~$book.xls", false},
    {"LibreOfficeText", ".~lock.report.odt#", true},
    {"LibreOfficeSheet", ".~lock.sheet.ods#", true},
    {"LibreOfficeOldWordIsNot", ".~lock.old.doc#", false},
    {"AccessLock", "data.laccdb", true},
    {"AccessOldLockUpperCase", "DATA.LDB", true},
    {"CadLock", "plan.dwl", true},
    {"CadLock2", "plan.dwl2", true},
    {"CadLockMixedCase", "Plan.DwL2", true},
    {"LockEndingWithoutItsDot", "plandwl", false},
    {"LockExtensionInsideTheName", "base.laccdb.txt", false},
    {"LockExtensionAlone", ".ldb", true},
    {"PlainDocumentIsNot", "report.docx", false},
    {"MarkerWithoutLockExtension", "~$notes.txt", false},
};

INSTANTIATE_TEST_SUITE_P(Table, OfficeLockNames, ::testing::ValuesIn(lock_name_cases),
                         [](const ::testing::TestParamInfo<LockNameCase>& info) { return info.param.name; });

// A folder with the given files, a lock file among them, and the document the
// lock file is expected to name ("" for none).
struct DocumentCase
{
    const char* name;
    std::vector<std::string> files;
    const char* lock;
    const char* document;
};

void PrintTo(const DocumentCase& c, std::ostream* os)
{
    *os << c.name;
}

class LockToDocument : public ::testing::TestWithParam<DocumentCase>
{
};

TEST_P(LockToDocument, OnFixtureFolder)
{
    const DocumentCase& c = GetParam();
    // Each row gets a folder of its own, since a file left by another row could become a second
    // candidate and change the match.
    ruvedtest::TempDir dir;
    for (const std::string& file : c.files)
        ruvedtest::write_file(dir.child(file), "x");
    ruvedtest::write_file(dir.child(c.lock), "lock");
    // The marker text tells an output that was cleared from one that was not written. A recognised
    // lock without a document must replace it with the empty string.
    std::string document = "untouched";
    EXPECT_TRUE(sync_filter::is_microsoft_office_lock(dir.child(c.lock), document, true));
    // Tests the first character of the expected name: an empty name means no document, and joining
    // it to the folder would wrongly expect a path.
    EXPECT_EQ(*c.document ? dir.child(c.document) : std::string(), document);
    // For these rows the last argument must make no difference to the document found.
    std::string without_probe = "untouched";
    EXPECT_TRUE(sync_filter::is_microsoft_office_lock(dir.child(c.lock), without_probe, false));
    EXPECT_EQ(document, without_probe);
}

// A lock name may have lost the first two letters of the document: "~$port.docx" stands for
// "report.docx" with "re" replaced by the marker. Any document ending in "port.docx" then fits, so
// adding "import.docx" leaves two candidates and the answer is empty. An exact name wins over such
// a match, which is why "~$report.docx" picks "report.docx" beside "myreport.docx". For drawings
// .dwl leads to .dwg but .dwl2 to .bak.
const DocumentCase document_cases[] = {
    {"LibreOfficeText", {"report.odt", "other.odt"}, ".~lock.report.odt#", "report.odt"},
    {"LibreOfficeSheet", {"sheet.ods"}, ".~lock.sheet.ods#", "sheet.ods"},
    {"LibreOfficePresentation", {"deck.odp", "deck.pdf"}, ".~lock.deck.odp#", "deck.odp"},
    {"WordOwner", {"report.docx"}, "~$report.docx", "report.docx"},
    {"WordOwnerCutName", {"report.docx"}, "~$port.docx", "report.docx"},
    {"WordOwnerCutNameAmbiguous", {"report.docx", "import.docx"}, "~$port.docx", ""},
    {"WordOwnerExactAmongSeveral", {"report.docx", "myreport.docx"}, "~$report.docx", "report.docx"},
    {"ExcelOwner", {"book.xlsx"}, "~$book.xlsx", "book.xlsx"},
    {"AccessDatabase", {"data.accdb"}, "data.laccdb", "data.accdb"},
    {"AccessOldDatabase", {"data.mdb"}, "data.ldb", "data.mdb"},
    {"AccessOldLockUpperCaseNoDocument", {"DATA.mdb"}, "DATA.LDB", ""},
    {"CadDrawing", {"plan.dwg"}, "plan.dwl", "plan.dwg"},
    {"CadLock2MeansBackup", {"plan.bak"}, "plan.dwl2", "plan.bak"},
    {"CadLock2NotTheDrawing", {"plan.dwg"}, "plan.dwl2", ""},
    {"NoDocumentBeside", {"unrelated.txt"}, "~$report.docx", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, LockToDocument, ::testing::ValuesIn(document_cases),
                         [](const ::testing::TestParamInfo<DocumentCase>& info) { return info.param.name; });

TEST(SyncFilter, LockDocumentEdges)
{
    std::string document = "untouched";
    // For a name that is not a lock the output keeps its old value, so callers must look at the
    // result before using it.
    EXPECT_FALSE(sync_filter::is_microsoft_office_lock("/d/report.docx", document, true));
    EXPECT_EQ("untouched", document);
    // Without a folder part the name is still recognised, but no document is reported and the
    // output is cleared.
    EXPECT_TRUE(sync_filter::is_microsoft_office_lock("~$report.docx", document, true));
    EXPECT_EQ("", document);
    // A folder that cannot be listed: recognised, no document.
    document = "untouched";
    EXPECT_TRUE(sync_filter::is_microsoft_office_lock("/no/such/folder/~$a.docx", document, false));
    EXPECT_EQ("", document);
    // A folder bearing the document name is no candidate.
    ruvedtest::TempDir dir;
    // Creates a directory called report.docx, the exact name the lock points to, so that its being
    // a directory is the one reason to reject it.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.child("report.docx"))));
    ruvedtest::write_file(dir.child("~$report.docx"), "lock");
    EXPECT_TRUE(sync_filter::is_microsoft_office_lock(dir.child("~$report.docx"), document, true));
    EXPECT_EQ("", document);
}

struct TempCase
{
    const char* name;
    const char* file;
    bool temporary;
};

void PrintTo(const TempCase& c, std::ostream* os)
{
    *os << c.name;
}

class OfficeTemporaryFiles : public ::testing::TestWithParam<TempCase>
{
};

TEST_P(OfficeTemporaryFiles, Recognition)
{
    // The folder does not exist, so a file need not be present for its name to be recognised.
    EXPECT_EQ(GetParam().temporary,
              sync_filter::is_microsoft_office_temporary_file(std::string("/no/such/") + GetParam().file));
}

// Two shapes count as temporary: exactly eight hexadecimal characters in upper case without an
// extension, and names that start with "~" and end in .tmp in either case. Nine characters, lower
// case or an added .tmp break the first shape, and a missing "~" breaks the second.
const TempCase temp_cases[] = {
    {"EightUpperHex", "ABCDEF12", true}, {"LowerHex", "abcdef12", false},
    {"NineHex", "ABCDEF123", false},     {"HexWithExtension", "ABCDEF12.tmp", false},
    {"WordTemp", "~WRL0001.tmp", true},  {"UpperCaseTmp", "~x.TMP", true},
    {"TmpWithoutTilde", "x.tmp", false},
};

INSTANTIATE_TEST_SUITE_P(Table, OfficeTemporaryFiles, ::testing::ValuesIn(temp_cases),
                         [](const ::testing::TestParamInfo<TempCase>& info) { return info.param.name; });

TEST(SyncFilter, TemporaryNameOnADirectoryIsNotTemporary)
{
    ruvedtest::TempDir dir;
    // As a plain name "~x.tmp" has the temporary shape, so the false answer comes from what is on
    // disk.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.child("~x.tmp"))));
    EXPECT_FALSE(sync_filter::is_microsoft_office_temporary_file(dir.child("~x.tmp")));
}

// The extension is compared without regard to case. A lock name is no document even though it ends
// in .docx, and .xls is not among the accepted endings, in line with the lock table above.
TEST(SyncFilter, OfficeDocuments)
{
    EXPECT_TRUE(sync_filter::is_microsoft_office_file("/d/a.DOCX"));
    EXPECT_TRUE(sync_filter::is_microsoft_office_file("/d/a.odp"));
    EXPECT_FALSE(sync_filter::is_microsoft_office_file("/d/~$a.docx"));
    EXPECT_FALSE(sync_filter::is_microsoft_office_file("/d/a.xls"));
}

} // namespace

} // namespace RUVED_UNITY_ID

namespace RUVED_UNITY_ID {

namespace {

// Two different names on disk that only differ in bytes which are not UTF-8:
// made valid they would be one key, so neither is ever synchronised.
TEST(SyncFilterUtf8, NamesThatAreNotUtf8AreNeverMergedIntoOneKey)
{
    const std::string base = "/home/u/Brindlecove Ruved";
    // A hexadecimal escape takes in all hexadecimal digits that follow it. These names work
    // because the next character is a "j" or a dot; a letter from a to f there would change the
    // byte.
    const std::string latin1 = base + "/d\xe9j\xe0.txt";
    const std::string other = base + "/d\xe9j\xe1.txt";
    // Establishes the danger first: normalising gives both names the same key, so without the
    // filter two different files would collide.
    ASSERT_EQ(genericfilesystem::make_normalized_path(latin1), genericfilesystem::make_normalized_path(other))
        << "the keys these names would get";

    // Beyond the two colliding names, this covers a bad byte in a folder above a well-formed file
    // name, and the bytes C0 AF, an overlong form of the slash that UTF-8 forbids.
    for (const std::string& path : {latin1, other, base + "/bad\xff/inner.txt", base + "/over\xc0\xaf"}) {
        EXPECT_TRUE(sync_filter::is_invalid_utf8_path(path, base)) << path;
        EXPECT_TRUE(sync_filter::is_ignored_path_for_upload(path, base, false)) << path;
        EXPECT_TRUE(sync_filter::is_ignored_file_for_upload(path, base, false)) << path;
    }
    // Well-formed names, and a task folder whose own name is not UTF-8, stay synchronised.
    EXPECT_FALSE(sync_filter::is_ignored_path_for_upload(base + "/d\xc3\xa9j\xc3\xa0.txt", base, false));
    // The bad bytes sit in the base folder alone. Just the part below the base is judged;
    // otherwise nothing in such a task would be uploaded.
    const std::string odd_base = "/home/u/Dossier \xe9t\xe9";
    EXPECT_FALSE(sync_filter::is_ignored_path_for_upload(odd_base + "/notes.txt", odd_base, false));
}

} // namespace

} // namespace RUVED_UNITY_ID
