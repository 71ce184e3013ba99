/*
 * Runs the api object's folder and file calls against a fake platform, and checks what they send
 * and what they make of the answer: result code, returned objects, log line and changes in the
 * platform's tree. Tables of cases cover the request shapes, the ids refused before sending and
 * the status of each operation family; fixtures with a small tree then cover real sequences of
 * calls. A test that scripts an answer must do so before the call that consumes it. Returned
 * folders, files and version lists belong to the test, which frees them through the helpers below
 * or a unique_ptr.
 */
#include "api/apimanager.h"
#include "api/jsonparsing.h"
#include "tests/api/api_fixture.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace apitest {
namespace RUVED_UNITY_ID {
namespace {

using Folder = std::unique_ptr<FolderInfoCustom>;
using File = std::unique_ptr<FileInfoCustom>;

// The top of a chain, which owns it, from its deepest folder.
FolderInfoCustom* top_of(FolderInfoCustom* folder)
{
    // The null test comes first, so the null folder of a failed call passes straight through. For
    // the chain docs, x, y the calls return y, and the walk ends at docs, whose parent is null.
    while (folder && folder->parent)
        folder = folder->parent;
    return folder;
}

// The list holds raw pointers, so its entries are deleted before the list itself. A null list,
// which comes with a failed call, is accepted.
void free_versions(std::list<FileInfoCustom*>* versions)
{
    if (!versions)
        return;
    for (FileInfoCustom* version : *versions)
        delete version;
    delete versions;
}

// Reduces a folder result to its code and frees the folder on the way. The delete starts from the
// top of the chain because a parent owns its children: deleting the deepest one would leave its
// ancestors behind. A null folder is harmless, since deleting null does nothing.
int code_of(std::pair<FolderInfoCustom*, ApiResponse> result)
{
    delete top_of(result.first);
    return result.second;
}

// The same for a file, which has no chain to climb. The overloads let a case wrap either kind of
// call in code_of.
int code_of(std::pair<FileInfoCustom*, ApiResponse> result)
{
    delete result.first;
    return result.second;
}

// The text already opens the query with "?", so a case with one more parameter appends it with
// "&", as FileInfosLatest does with "&latest=true".
const std::string file_fields =
    "?_query=file.id,file.name,file.parent_id,file.size,file.hash,file.can_download,"
    "file.can_write,file.can_edit,file.can_delete,file.can_share,file.modification,"
    "file.creation,file.guid";

// What one call sends: method, target and body.
struct ShapeCase
{
    std::string name;
    // Returns nothing because the outcome of the call is not compared, but it must still free what
    // the call hands back, hence code_of and free_versions in the rows.
    std::function<void(const apifunctions&)> run;
    std::string method;
    std::string target;
    std::string body;
};
API_CASE_PRINTER(ShapeCase)

class RequestShapeTest : public PlatformTest, public ::testing::WithParamInterface<ShapeCase>
{
};

TEST_P(RequestShapeTest, SendsItsMethodTargetAndBody)
{
    const ShapeCase& c = GetParam();
    // Fixes the api's own trash setting, which the deletion rows expect to see as "trash=false"
    // unless the call brings its own flag.
    api->set_trash(false);
    c.run(*api);
    const std::vector<RecordedRequest> sent = platform.requests();
    // Exactly one request: a repeated or additional one fails the row too. The assertion also
    // stops the test before sent[0] is read from an empty list.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, c.method);
    EXPECT_EQ(sent[0].target, c.target);
    EXPECT_EQ(sent[0].body, c.body);
}

// No answer is scripted, so a call may well fail here; its request is still compared. The parent
// id is sent as text on creation but as a number on a move. ROOT, SHARED and COMPANY are sent as
// 0. Ids such as 3000000000 and 5000000000 do not fit a signed 32-bit integer, so a narrowing
// anywhere on the way would change the target or the body. Slashes within a path or an id text
// become %2F, which keeps the value in one piece.
INSTANTIATE_TEST_SUITE_P(
    Operations, RequestShapeTest,
    ::testing::Values(
        ShapeCase{"CreateFolderParentAsText",
                  [](const apifunctions& a) { code_of(a.create_folder("new", 3000000000LL, false)); }, "POST",
                  "/api/folder", "{\"name\":\"new\",\"parent_id\":\"3000000000\"}"},
        ShapeCase{"CreateFolderVirtualParentSentAsZero",
                  [](const apifunctions& a) { code_of(a.create_folder("n", ROOT, false)); }, "POST",
                  "/api/folder", "{\"name\":\"n\",\"parent_id\":\"0\"}"},
        ShapeCase{"CreateFoldersSharedParentSentAsZero",
                  [](const apifunctions& a) { code_of(a.create_folders({"x"}, SHARED, true)); }, "POST",
                  "/api/folder", "{\"name\":\"x\",\"parent_id\":\"0\"}"},
        ShapeCase{"RenameFolder", [](const apifunctions& a) { code_of(a.rename_folder(42, "b \"q\"")); },
                  "PUT", "/api/folder/42", "{\"name\":\"b \\\"q\\\"\"}"},
        ShapeCase{"MoveFolderParentAsNumber",
                  [](const apifunctions& a) { code_of(a.moveFolder(42, 5000000000LL)); }, "PUT",
                  "/api/folder/42", "{\"parent_id\":5000000000}"},
        ShapeCase{"DeleteFolderWithTrashFlag", [](const apifunctions& a) { a.delete_folder(42); }, "DELETE",
                  "/api/folder/42?trash=false", ""},
        ShapeCase{"DeleteFileClientTrash", [](const apifunctions& a) { a.delete_file(3000000001LL); },
                  "DELETE", "/api/file/3000000001?trash=false&versions=all", ""},
        ShapeCase{"DeleteFileOwnTrash",
                  [](const apifunctions& a) {
                      // The flag given by pointer wins over the setting made in the test body: the
                      // target says "trash=true" although the api was set to false.
                      bool trash = true;
                      a.delete_file(7, &trash);
                  },
                  "DELETE", "/api/file/7?trash=true&versions=all", ""},
        ShapeCase{"DeleteFileByPathEncoded",
                  [](const apifunctions& a) { a.delete_file_by_path(COMPANY, "a b/c&d.txt", "ab&c=d"); },
                  "DELETE",
                  "/api/path?root=0&path=a%20b%2Fc%26d.txt&hash=ab%26c%3Dd&trash=false&versions=all", ""},
        ShapeCase{"FileInfos", [](const apifunctions& a) { code_of(a.get_file_infos(9, false)); }, "GET",
                  "/api/file/9" + file_fields, ""},
        ShapeCase{"FileInfosLatest", [](const apifunctions& a) { code_of(a.get_file_infos(9, true)); }, "GET",
                  "/api/file/9" + file_fields + "&latest=true", ""},
        ShapeCase{"FileInfosByIdTextIsOneSegment",
                  [](const apifunctions& a) { code_of(a.getFileInfos(QStringLiteral("12/../x?y=1#z"))); },
                  "GET", "/api/file/12%2F..%2Fx%3Fy%3D1%23z" + file_fields, ""},
        ShapeCase{"FileByPathSlashAndSpaceEncoded",
                  [](const apifunctions& a) { code_of(a.get_file_by_path(ROOT, "my docs/a+b.txt")); }, "GET",
                  "/api/path?root=0&path=my%20docs%2Fa%2Bb.txt", ""},
        ShapeCase{"FileGuid",
                  [](const apifunctions& a) {
                      QString guid;
                      int status = 0;
                      a.getFileGuid(9, guid, status);
                  },
                  "GET", "/api/file/9?_query=file.guid", ""},
        ShapeCase{"FileVersions", [](const apifunctions& a) { free_versions(a.get_file_versions(9).second); },
                  "GET", "/api/file/9/versions", ""},
        ShapeCase{"FileVersionIds",
                  [](const apifunctions& a) {
                      // Asks for the ids alone, through "_query=file.id", where get_file_versions
                      // in the row above reads the whole entries from the same address.
                      QList<long long> ids;
                      int status = 0;
                      a.getFileVersions(9, ids, status);
                  },
                  "GET", "/api/file/9/versions?_query=file.id", ""},
        ShapeCase{"FileParentId", [](const apifunctions& a) { a.get_file_parent_id(9); }, "GET",
                  "/api/file/9?_query=file.parent_id", ""},
        ShapeCase{"FolderParentIdVirtualSentAsZero",
                  [](const apifunctions& a) { a.get_folder_parent_id(SHARED); }, "GET",
                  "/api/folder/0?depth=0", ""},
        ShapeCase{"ElementPathOfAFile", [](const apifunctions& a) { a.get_element_path(COMPANY, 9, true); },
                  "GET", "/api/objectpath?root=0&object_type=Fichier&object_id=9", ""},
        ShapeCase{"ElementPathOfAFolder", [](const apifunctions& a) { a.get_element_path(12, 9, false); },
                  "GET", "/api/objectpath?root=12&object_type=Dossier&object_id=9", ""},
        ShapeCase{"FolderPathVirtualSentAsZero", [](const apifunctions& a) { a.getFolderPath(ROOT); }, "GET",
                  "/api/folder/0?depth=0&_query=folder.path", ""},
        ShapeCase{"IsChildOfBothVirtualSentAsZero",
                  [](const apifunctions& a) { a.is_child_of(ROOT, SHARED); }, "GET",
                  "/api/ischildof?root=0&folder=0", ""}),
    API_CASE_NAMES);

// Delete, rename and move of the root or a virtual folder never reach the platform.
struct RefusalCase
{
    std::string name;
    // Returns a plain int because folder calls and file deletions answer with different result
    // types, and both must fit in one table.
    std::function<int(const apifunctions&)> run;
    int expected;
};
API_CASE_PRINTER(RefusalCase)

class VirtualRefusalTest : public PlatformTest, public ::testing::WithParamInterface<RefusalCase>
{
};

// The empty request list matters as much as the code: a 403 from the platform would give the same
// result, and only the list shows that the refusal came before sending.
TEST_P(VirtualRefusalTest, RefusedWithoutARequest)
{
    EXPECT_EQ(GetParam().run(*api), GetParam().expected);
    EXPECT_TRUE(platform.requests().empty());
}

// Crosses four ids with five operations, which makes 20 rows, then drops the one move that is
// allowed, leaving 19. Row names join the operation and the id, as in "RenameFolderShared", and so
// stay unique, which the test framework requires.
std::vector<RefusalCase> refusal_cases()
{
    std::vector<RefusalCase> cases;
    const std::pair<const char*, long long> ids[] = {
        {"Root", ROOT}, {"Shared", SHARED}, {"Company", COMPANY}, {"Zero", 0}};
    for (const auto& id : ids) {
        // Captured by copy in the lambdas, because the cases run after this function has returned
        // and its array is gone.
        const long long value = id.second;
        const std::string suffix = id.first;
        cases.push_back({"DeleteFolder" + suffix,
                         [value](const apifunctions& a) { return int(a.delete_folder(value)); },
                         ApiResponse::Forbidden});
        cases.push_back({"RenameFolder" + suffix,
                         [value](const apifunctions& a) { return code_of(a.rename_folder(value, "x")); },
                         ApiResponse::Forbidden});
        cases.push_back({"MoveFolder" + suffix,
                         [value](const apifunctions& a) { return code_of(a.moveFolder(value, 7)); },
                         ApiResponse::Forbidden});
        // As a destination 0 is allowed, though it is refused as the folder to move. Its row gets
        // -1, a mark that no real result in this table uses, and the erase below removes the rows
        // so marked.
        cases.push_back({"MoveFolderTo" + suffix + (value == 0 ? "Allowed" : ""),
                         [value](const apifunctions& a) { return code_of(a.moveFolder(7, value)); },
                         value == 0 ? -1 : int(ApiResponse::Forbidden)});
        // The refusal of a file deletion is PermissionDenied from its own result type, not the
        // Forbidden of the folder calls.
        cases.push_back({"DeleteFile" + suffix,
                         [value](const apifunctions& a) { return int(a.delete_file(value)); },
                         deletefilereturntype::PermissionDenied});
    }
    // Moving into the account root (0) is a real request: only its refusal rows stay here.
    cases.erase(
        std::remove_if(cases.begin(), cases.end(), [](const RefusalCase& c) { return c.expected < 0; }),
        cases.end());
    return cases;
}

INSTANTIATE_TEST_SUITE_P(VirtualIds, VirtualRefusalTest, ::testing::ValuesIn(refusal_cases()),
                         API_CASE_NAMES);

// The account's own roots have real ids: the guard knows them through the
// signed-in account, and the platform never hears of the request.
class AccountRootTest : public PlatformTest
{
protected:
    void SetUp() override
    {
        // front() on an empty list is undefined, so the check comes first; a fatal failure in
        // SetUp also keeps the test body from running.
        ASSERT_FALSE(account.roots.empty());
        root = static_cast<long long>(account.roots.front());
        // Lies directly below the root but is not listed in the account's roots, so it shows that
        // the guard covers the roots themselves and not what they contain.
        other = id(platform.tree().add_folder(account.roots.front(), "plain", account.id));
        auto signed_in = std::make_unique<accountinfos>();
        signed_in->id = account.id;
        signed_in->roots = {root};
        // The manager takes the account over, hence release(): a unique_ptr still holding it would
        // delete it a second time.
        apimanager::get_instance()->setAccount(signed_in.release());
    }
    // The manager is shared by the whole process, so the signed-in account is removed here;
    // otherwise the tests that follow would run with its roots still guarded.
    void TearDown() override { apimanager::dispose(); }
    long long root = 0;
    long long other = 0;
};

TEST_F(AccountRootTest, IsNeverRenamedMovedOrDeleted)
{
    EXPECT_EQ(code_of(api->rename_folder(root, "x")), ApiResponse::Forbidden);
    // The destination is an ordinary folder, so the refusal can come only from the folder being
    // moved.
    EXPECT_EQ(code_of(api->moveFolder(root, other)), ApiResponse::Forbidden);
    EXPECT_EQ(int(api->delete_folder(root)), ApiResponse::Forbidden);
    EXPECT_TRUE(platform.requests().empty());
}

// The counterpart of the test above: a guard that refused too much would fail here. The deletion
// comes last because the renaming needs the folder, and the two recorded requests show that both
// calls went out.
TEST_F(AccountRootTest, OtherFoldersStillGoToThePlatform)
{
    EXPECT_EQ(code_of(api->rename_folder(other, "renamed")), ApiResponse::Ok);
    EXPECT_EQ(int(api->delete_folder(other)), ApiResponse::Ok);
    EXPECT_EQ(platform.requests().size(), 2u);
}

// HTTP status to result, per operation family; the logged line when there is one.
struct StatusCase
{
    std::string name;
    std::string method;
    std::string pattern;
    int status; // 0: no answer
    std::function<int(const apifunctions&)> run;
    // Many rows give the bare number of the result instead of its name, so renumbering the result
    // type breaks them even if its names stay the same.
    int expected;
    std::string log; // "" : nothing checked
};
API_CASE_PRINTER(StatusCase)

class OperationStatusTest : public PlatformTest, public ::testing::WithParamInterface<StatusCase>
{
};

// The answer is scripted before the call runs, and the log is opened before both so that it
// catches the line. One request is expected even after a failure, so a call that tried again by
// itself would fail its row.
TEST_P(OperationStatusTest, StatusGivesItsResult)
{
    const StatusCase& c = GetParam();
    LogFile log;
    // A status of 0 cannot be sent as an answer, so it stands for a connection cut during the
    // exchange.
    if (c.status == 0)
        platform.script(c.method, c.pattern, {FaultStep::cut(5)});
    else
        platform.script_statuses(c.method, c.pattern, {c.status});
    EXPECT_EQ(c.run(*api), c.expected);
    ASSERT_EQ(platform.requests().size(), 1u);
    if (!c.log.empty()) {
        EXPECT_NE(log.text().find(c.log), std::string::npos) << c.log;
    }
}

// This function and those after it fix the arguments, so that a row can name an operation in one
// word. Ids 5 and 6 need not exist in the tree, as the scripted step decides the outcome.
int create(const apifunctions& a)
{
    return code_of(a.create_folder("n", 5, false));
}
int rename(const apifunctions& a)
{
    return code_of(a.rename_folder(5, "n"));
}
int move(const apifunctions& a)
{
    return code_of(a.moveFolder(5, 6));
}
int delete_folder(const apifunctions& a)
{
    return a.delete_folder(5);
}
int delete_file(const apifunctions& a)
{
    return a.delete_file(5);
}
// The hash "h" is never compared with a real file here; the 409 row gets its conflict from the
// scripted status. DeleteByPathChecksTheHash covers the comparison itself.
int delete_by_path(const apifunctions& a)
{
    return a.delete_file_by_path(5, "a.txt", "h");
}
int file_infos(const apifunctions& a)
{
    return code_of(a.get_file_infos(5, false));
}
int by_path(const apifunctions& a)
{
    return code_of(a.get_file_by_path(5, "a.txt"));
}
// A list that comes back turns the result into -1, which no row expects. A failure row therefore
// also checks that the call returned no list with its code.
int versions(const apifunctions& a)
{
    const auto result = a.get_file_versions(5);
    free_versions(result.second);
    return result.second ? -1 : result.first;
}
// The parent id, the first half of the pair, is not looked at here; ParentBodyTest checks it
// together with the code.
int file_parent(const apifunctions& a)
{
    return a.get_file_parent_id(5).second;
}
int folder_parent(const apifunctions& a)
{
    return a.get_folder_parent_id(5).second;
}
// Works like versions above: a failure must come with an empty path, or the result becomes -1 and
// the row fails.
int element_path(const apifunctions& a)
{
    const auto result = a.get_element_path(5, 6, true);
    return result.first.empty() ? result.second : -1;
}
int child_of(const apifunctions& a)
{
    return a.is_child_of(5, 6);
}
// getFolderPath has no separate code: it answers with a path, with "no_connection", or with the
// HTTP status as text, so "404" becomes 404. The text "no_connection" must be tested first,
// because std::stoi throws on it. It becomes -2, the value expected for a 500.
int folder_path(const apifunctions& a)
{
    const std::string path = a.getFolderPath(5);
    return path == "no_connection" ? -2 : std::stoi(path);
}

// One pattern serves the renaming, moving, deletion and reading rows: the method given beside it
// tells them apart.
const std::string folder = "/api/folder/{id}";
// OperationsTest has a member of the same name, which hides this one inside its tests.
const std::string file = "/api/file/{id}";

// The same status does not give the same result everywhere, so a shared mapping would break rows.
// A 404 counts as success (0) when deleting a folder but is NotFound when deleting a file. A 402
// gives 8 on creation and 11 on a move. A 401 gives 9 for most calls and 11 when reading by path.
// A missing answer gives 10 for a rename or for file infos, and 11 for a creation or a move. The
// log texts are compared as written, without accents.
INSTANTIATE_TEST_SUITE_P(
    Families, OperationStatusTest,
    ::testing::Values(
        StatusCase{
            "Create403", "POST", "/api/folder", 403, create, 2,
            "[API] (403) Impossible de creer le dossier. L'utilisateur n'a pas les droits d'ecriture."},
        StatusCase{"Create507", "POST", "/api/folder", 507, create, 6,
                   "[API] (507) Impossible de creer le dossier."},
        StatusCase{"Create422", "POST", "/api/folder", 422, create, 7,
                   "[API] (422) Impossible de creer le dossier."},
        StatusCase{"Create500", "POST", "/api/folder", 500, create, 11,
                   "[API] (500) Impossible de creer le dossier."},
        StatusCase{"Create402", "POST", "/api/folder", 402, create, 8,
                   "[API] (402) Impossible de creer le dossier."},
        StatusCase{"Create401", "POST", "/api/folder", 401, create, 9,
                   "[API] (401) Impossible de creer le dossier."},
        StatusCase{"Create200NotAccepted", "POST", "/api/folder", 200, create, 11,
                   "[API] (HTTP 200) Impossible de creer le dossier."},
        StatusCase{"Create409", "POST", "/api/folder", 409, create, 11,
                   "[API] (HTTP 409) Impossible de creer le dossier."},
        StatusCase{"Rename404", "PUT", folder, 404, rename, 1,
                   "[API] (404) Impossible de renommer le dossier distant."},
        StatusCase{"Rename403", "PUT", folder, 403, rename, 2,
                   "[API] (403) Impossible de renommer le dossier distant."},
        StatusCase{"Rename401", "PUT", folder, 401, rename, 9,
                   "[API] (401) Impossible de renommer le dossier distant."},
        StatusCase{"Rename402", "PUT", folder, 402, rename, 8,
                   "[API] (402) Impossible de renommer le dossier distant."},
        StatusCase{"Rename500", "PUT", folder, 500, rename, 11, ""},
        StatusCase{"RenameUnreadable200", "PUT", folder, 200, rename, 11, ""},
        StatusCase{"Move404", "PUT", folder, 404, move, 1,
                   "[API] (404) Impossible de deplacer le dossier distant."},
        StatusCase{"Move403", "PUT", folder, 403, move, 2,
                   "[API] (403) Impossible de deplacer le dossier distant."},
        StatusCase{"Move402", "PUT", folder, 402, move, 11, ""},
        StatusCase{"DeleteFolder200", "DELETE", folder, 200, delete_folder, 0, ""},
        StatusCase{"DeleteFolder204", "DELETE", folder, 204, delete_folder, 0, ""},
        StatusCase{"DeleteFolderGone404", "DELETE", folder, 404, delete_folder, 0, ""},
        StatusCase{"DeleteFolder402", "DELETE", folder, 402, delete_folder, 8,
                   "[API] (402) Impossible de supprimer le dossier."},
        StatusCase{"DeleteFolder403", "DELETE", folder, 403, delete_folder, 2,
                   "[API] (403) Impossible de supprimer le dossier. Droits insuffisants."},
        StatusCase{"DeleteFolder401", "DELETE", folder, 401, delete_folder, 9,
                   "[API] (401) Impossible de supprimer le dossier. Token Invalide."},
        StatusCase{"DeleteFolder500", "DELETE", folder, 500, delete_folder, 11, ""},
        StatusCase{"DeleteFile200", "DELETE", file, 200, delete_file, deletefilereturntype::Ok, ""},
        StatusCase{"DeleteFile204", "DELETE", file, 204, delete_file, deletefilereturntype::Ok, ""},
        StatusCase{"DeleteFileGone404IsNotOk", "DELETE", file, 404, delete_file,
                   deletefilereturntype::NotFound,
                   "[API] (404) Impossible de supprimer le fichier distant. Le fichier n'existe pas."},
        StatusCase{"DeleteFile409", "DELETE", file, 409, delete_file, deletefilereturntype::Conflicted,
                   "[API] (409) Impossible de supprimer le fichier distant."},
        StatusCase{"DeleteFile402", "DELETE", file, 402, delete_file, deletefilereturntype::PaymentRequired,
                   "[API] (402) Impossible de supprimer le fichier distant."},
        StatusCase{"DeleteFile403", "DELETE", file, 403, delete_file, deletefilereturntype::PermissionDenied,
                   "[API] (403) Impossible de supprimer le fichier distant. Droits insuffisants."},
        StatusCase{"DeleteFile401", "DELETE", file, 401, delete_file, deletefilereturntype::InvalidAccount,
                   "[API] (401) Impossible de supprimer le fichier distant. Token Invalide."},
        StatusCase{"DeleteFile500", "DELETE", file, 500, delete_file, deletefilereturntype::Unknown, ""},
        StatusCase{"DeleteByPath409", "DELETE", "/api/path", 409, delete_by_path,
                   deletefilereturntype::Conflicted, "Le fichier n'a pas le md5 attendu."},
        StatusCase{"DeleteByPath204", "DELETE", "/api/path", 204, delete_by_path, deletefilereturntype::Ok,
                   ""},
        StatusCase{"FileInfos404", "GET", file, 404, file_infos, 1,
                   "[API] (404) Impossible de recuperer les informations sur le fichier distant."},
        StatusCase{"FileInfos403", "GET", file, 403, file_infos, 2,
                   "[API] (403) Impossible de recuperer les informations sur le fichier distant."},
        StatusCase{"FileInfos401", "GET", file, 401, file_infos, 9,
                   "[API] (401) Impossible de recuperer les informations sur le fichier distant."},
        StatusCase{"FileInfos500", "GET", file, 500, file_infos, 11, ""},
        StatusCase{"FileInfosUnreadable200", "GET", file, 200, file_infos, 11, ""},
        StatusCase{"ByPath404", "GET", "/api/path", 404, by_path, 1, ""},
        StatusCase{"ByPath403", "GET", "/api/path", 403, by_path, 2,
                   "[API] (403) Impossible de recuperer le fichier distant a partir de son path."},
        StatusCase{"ByPath402", "GET", "/api/path", 402, by_path, 8,
                   "[API] (402) Impossible de recuperer le fichier distant a partir de son path."},
        StatusCase{"ByPath401", "GET", "/api/path", 401, by_path, 11, ""},
        StatusCase{"Versions403", "GET", "/api/file/{id}/versions", 403, versions, 2,
                   "[API] (403) Impossible de recuperer la liste des versions du fichier."},
        StatusCase{"Versions404", "GET", "/api/file/{id}/versions", 404, versions, 1,
                   "[API] (404) Impossible de recuperer la liste des versions du fichier."},
        StatusCase{"Versions500", "GET", "/api/file/{id}/versions", 500, versions, 11, ""},
        StatusCase{"FileParent404", "GET", file, 404, file_parent, 1,
                   "[API] (404) Impossible de recuperer le parentid du fichier distant."},
        StatusCase{"FileParent403", "GET", file, 403, file_parent, 2,
                   "[API] (403) Impossible de recuperer le parentid du fichier distant."},
        StatusCase{"FileParent500", "GET", file, 500, file_parent, 11, ""},
        StatusCase{"FolderParent404", "GET", folder, 404, folder_parent, 1,
                   "[API] (404) Impossible de recuperer le parentid du dossier distant."},
        StatusCase{"FolderParent403", "GET", folder, 403, folder_parent, 2,
                   "[API] (403) Impossible de recuperer le parentid du dossier distant."},
        StatusCase{"ElementPath401", "GET", "/api/objectpath", 401, element_path, 9, ""},
        StatusCase{"ElementPath404", "GET", "/api/objectpath", 404, element_path, 1, ""},
        StatusCase{"ElementPath403", "GET", "/api/objectpath", 403, element_path, 2, ""},
        StatusCase{"ElementPath500", "GET", "/api/objectpath", 500, element_path, 11, ""},
        StatusCase{
            "ChildOf404", "GET", "/api/ischildof", 404, child_of, 1,
            "[API] (404) is_child_of - Un des 2 dossiers n'existe pas. Il ne fait peut etre pas partie de "
            "l'espace de synchronisation de l'utilisateur : parentid=5, folderid=6"},
        StatusCase{"ChildOf403", "GET", "/api/ischildof", 403, child_of, 2,
                   "[API] (403) is_child_of - Droits insuffisants sur l'un des 2 dossiers. : parentid=5, "
                   "folderid=6"},
        StatusCase{"ChildOf500", "GET", "/api/ischildof", 500, child_of, 11, ""},
        StatusCase{"CreateNoAnswer", "POST", "/api/folder", 0, create, 11,
                   "[API] (HTTP 0) Impossible de creer le dossier."},
        StatusCase{"RenameNoAnswer", "PUT", folder, 0, rename, 10, ""},
        StatusCase{"MoveNoAnswer", "PUT", folder, 0, move, 11, ""},
        StatusCase{"DeleteFolderNoAnswer", "DELETE", folder, 0, delete_folder, 11, ""},
        StatusCase{"DeleteFileNoAnswer", "DELETE", file, 0, delete_file, deletefilereturntype::Unknown, ""},
        StatusCase{"FileInfosNoAnswer", "GET", file, 0, file_infos, 10, ""},
        StatusCase{"ByPathNoAnswer", "GET", "/api/path", 0, by_path, 11, ""},
        StatusCase{"ChildOfNoAnswer", "GET", "/api/ischildof", 0, child_of, 11, ""},
        StatusCase{"FolderPath404", "GET", folder, 404, folder_path, 404, "Le dossier n'existe pas. foid=5"},
        StatusCase{"FolderPath403", "GET", folder, 403, folder_path, 403, "Droits insuffisants. foid=5"},
        StatusCase{"FolderPath401", "GET", folder, 401, folder_path, 401, "Token invalide. foid=5"},
        StatusCase{"FolderPath500", "GET", folder, 500, folder_path, -2, ""}),
    API_CASE_NAMES);

// Live operations against the fake's tree, with ids above 32 bits.
class OperationsTest : public PlatformTest
{
protected:
    OperationsTest()
    {
        // Must precede the additions, since it decides the ids they receive. The root was made
        // earlier by the base fixture and keeps its own id.
        platform.tree().set_next_id(5000000000ULL);
        root = account.roots.front();
        docs = platform.tree().add_folder(root, "docs", account.id);
        photos = platform.tree().add_folder(root, "photos", account.id);
        // Gives the tree the later tests rely on: docs holds this one file of 5 bytes, and photos
        // is empty.
        file = platform.tree().add_file(docs, "a b.txt", "hello", account.id);
    }
    // The platform's tree uses unsigned 64-bit ids and the api signed ones; the ids used here are
    // far below the limit of either.
    static long long as_id(std::uint64_t id) { return static_cast<long long>(id); }

    // The ids of the starting tree, in the platform's own type; calls to the api pass them through
    // as_id.
    std::uint64_t root = 0, docs = 0, photos = 0, file = 0;
};

TEST_F(OperationsTest, CreateFolderNewThenExisting)
{
    // Starts with the opposite of the expected value, so the check fails if the call never writes
    // to it.
    bool not_new = true;
    Folder created(api->create_folder("new", as_id(docs), false, &not_new).first);
    ASSERT_TRUE(created);
    EXPECT_FALSE(not_new);
    EXPECT_GT(created->id, 5000000000LL);
    EXPECT_EQ(platform.tree().child_named(docs, "new"), std::optional<std::uint64_t>(created->id));

    // The same name again: the platform answers 200 with the folder and its content.
    const auto again = api->create_folder("docs", as_id(root), true, &not_new);
    Folder existing(again.first);
    ASSERT_EQ(again.second, ApiResponse::Ok);
    // The first call left this false, so the true must have been written by the second one.
    EXPECT_TRUE(not_new);
    EXPECT_EQ(existing->id, as_id(docs));
    // The folder found is the one created a moment ago under docs, and the file is "a b.txt" from
    // the fixture.
    EXPECT_EQ(existing->folders.size(), 1u);
    EXPECT_EQ(existing->files.size(), 1u);

    // With the last argument true the same existing folder comes back, but with both of its lists
    // empty.
    Folder released(api->create_folder("docs", as_id(root), true, nullptr, true).first);
    ASSERT_TRUE(released);
    EXPECT_TRUE(released->folders.empty());
    EXPECT_TRUE(released->files.empty());
}

// The third argument accepts an existing folder, yet "photos" is not accepted for "Photos": a name
// differing only by case gives AlreadyExists and no folder, and the log line quotes both
// spellings.
TEST_F(OperationsTest, CreateFolderUnderAnotherCaseIsRefused)
{
    LogFile log;
    const auto result = api->create_folder("Photos", as_id(root), true);
    EXPECT_EQ(result.first, nullptr);
    EXPECT_EQ(result.second, ApiResponse::AlreadyExists);
    EXPECT_NE(
        log.text().find("[API] creation de dossier distant, erreur : dossier 'Photos' deja existant sous la "
                        "forme 'photos'"),
        std::string::npos);
}

// One creation: the name asked for, the name the platform answers with, and the code that must
// follow.
struct NameCase
{
    std::string name;
    std::string asked;
    std::string answered;
    ApiResponse expected;
};
API_CASE_PRINTER(NameCase)

class CreateAnswerNameTest : public PlatformTest, public ::testing::WithParamInterface<NameCase>
{
};

TEST_P(CreateAnswerNameTest, CaseCheckOnAnExistingFolder)
{
    const NameCase& c = GetParam();
    // The step only carries a chosen body: for most rows it is well-formed JSON, such as
    // {"id":77,"name":"photos","parent_id":5}. Scripting it allows answers like "Fotos" for
    // "Photos", which do not depend on what the tree contains.
    platform.script("POST", "/api/folder",
                    {FaultStep::malformed("{\"id\":77,\"name\":\"" + c.answered + "\",\"parent_id\":5}")});
    bool not_new = false;
    const auto result = api->create_folder(c.asked, 5, true, &not_new);
    Folder folder(result.first);
    EXPECT_EQ(result.second, c.expected);
    // A folder must come back exactly when the code is Ok, so an error that still returned an
    // object fails as well.
    EXPECT_EQ(folder != nullptr, c.expected == ApiResponse::Ok);
    if (folder) {
        EXPECT_TRUE(not_new);
    }
}

// Only a difference in ASCII case is refused. "Fotos" differs by more than case and is accepted.
// The non-ASCII row holds the same word with a capital and a small accented first letter in UTF-8
// (c3 89 and c3 a9); the comparison does not see these as one letter, so the folder is accepted. A
// name containing a slash makes the whole answer unreadable.
INSTANTIATE_TEST_SUITE_P(
    Names, CreateAnswerNameTest,
    ::testing::Values(NameCase{"SameName", "Photos", "Photos", ApiResponse::Ok},
                      NameCase{"AsciiCaseOnly", "Photos", "photos", ApiResponse::AlreadyExists},
                      NameCase{"OtherName", "Photos", "Fotos", ApiResponse::Ok},
                      NameCase{"NonAsciiCaseNotDetected", "\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9",
                               ApiResponse::Ok},
                      NameCase{"UnreadableAnswer", "Photos", "a/b", ApiResponse::OtherError}),
    API_CASE_NAMES);

// The call returns the deepest folder, y, linked upwards to x and docs. The list of existing ids
// receives docs alone, because x and y are made by this call.
TEST_F(OperationsTest, CreateFoldersBuildsTheChainAndListsTheExistingOnes)
{
    std::list<long long> existing;
    const auto result = api->create_folders({"docs", "x", "y"}, as_id(root), true, &existing);
    // Holds the top, not the returned folder, because the top owns the rest of the chain. It is
    // taken before the assertions, so the chain is freed even when one of them ends the test
    // early.
    Folder top(top_of(result.first));
    ASSERT_EQ(result.second, ApiResponse::Ok);
    ASSERT_TRUE(result.first);
    EXPECT_EQ(result.first->name, "y");
    ASSERT_TRUE(result.first->parent);
    EXPECT_EQ(result.first->parent->name, "x");
    EXPECT_EQ(top->id, as_id(docs));
    EXPECT_EQ(top->parent, nullptr);
    // The chain must be linked in both directions: x points up to docs, and docs lists that same x
    // object, not a copy of it.
    ASSERT_EQ(top->folders.size(), 1u);
    EXPECT_EQ(top->folders[0], result.first->parent);
    EXPECT_EQ(existing, std::list<long long>{as_id(docs)});
    const std::optional<std::uint64_t> x = platform.tree().child_named(docs, "x");
    ASSERT_TRUE(x);
    EXPECT_EQ(platform.tree().child_named(*x, "y"), std::optional<std::uint64_t>(result.first->id));
}

// Ok with a null folder is a valid outcome, so a caller cannot take Ok alone as proof that there
// is a folder to read.
TEST_F(OperationsTest, CreateFoldersWithNoNameSendsNothing)
{
    const auto result = api->create_folders({}, as_id(root), true);
    EXPECT_EQ(result.first, nullptr);
    EXPECT_EQ(result.second, ApiResponse::Ok);
    EXPECT_TRUE(platform.requests().empty());
}

TEST_F(OperationsTest, CreateFoldersStopsAtTheFirstFailure)
{
    LogFile log;
    // The default step lets the first creation reach the tree, and the second request gets the
    // 403. The third name is never sent, hence two requests in total.
    platform.script("POST", "/api/folder", {FaultStep(), FaultStep::answer(403)});
    const auto result = api->create_folders({"first", "second", "third"}, as_id(docs), false);
    EXPECT_EQ(result.first, nullptr);
    EXPECT_EQ(result.second, ApiResponse::Forbidden);
    EXPECT_EQ(platform.requests().size(), 2u);
    const std::optional<std::uint64_t> first = platform.tree().child_named(docs, "first");
    ASSERT_TRUE(first) << "folders already made stay on the platform";
    // The message names the folder that failed and the id of its parent, which is the folder just
    // created and not the docs id given to the call.
    const std::string expected = internationalizationmanager::get_instance()->get_translation_for(
        "TV2_CREATEFOLDER_ERROR", std::string("second"), std::to_string(*first));
    // Guards the next check: if the lookup merely gave back its key, finding that key in the log
    // would say nothing about the message.
    EXPECT_NE(expected, "TV2_CREATEFOLDER_ERROR");
    EXPECT_NE(log.text().find(expected), std::string::npos);
}

// Checks both the returned folder and the tree after each step, since an answer could be read
// correctly without the change having been made, or the reverse. The move acts on the folder just
// renamed, found by its unchanged id.
TEST_F(OperationsTest, RenameAndMoveChangeTheTree)
{
    const auto renamed = api->rename_folder(as_id(photos), "pictures");
    Folder folder(renamed.first);
    ASSERT_EQ(renamed.second, ApiResponse::Ok);
    EXPECT_EQ(folder->name, "pictures");
    EXPECT_EQ(platform.tree().node(photos)->name, "pictures");

    const auto moved = api->moveFolder(as_id(photos), as_id(docs));
    Folder again(moved.first);
    ASSERT_EQ(moved.second, ApiResponse::Ok);
    EXPECT_EQ(again->parent_id, as_id(docs));
    EXPECT_EQ(platform.tree().node(photos)->parent_id, docs);
}

TEST_F(OperationsTest, MoveRefusedLogsThePlatformsText)
{
    LogFile log;
    // A folder cannot be moved into itself. The refusal comes from the platform's own rule, with
    // no script, and its text "move refused" is added to the log line directly after the full
    // stop.
    const auto moved = api->moveFolder(as_id(docs), as_id(docs));
    EXPECT_EQ(code_of(moved), ApiResponse::Forbidden);
    EXPECT_NE(log.text().find("[API] (403) Impossible de deplacer le dossier distant.move refused"),
              std::string::npos);
}

// Each deletion is done twice to show the difference: the second one gives NotFound for the file
// but Ok for the folder. Code that deletes files must therefore handle NotFound itself if a file
// already gone is fine for it.
TEST_F(OperationsTest, DeletionsRemoveFromTheTree)
{
    EXPECT_EQ(api->delete_file(as_id(file)), deletefilereturntype::Ok);
    EXPECT_FALSE(platform.tree().node(file));
    EXPECT_EQ(api->delete_file(as_id(file)), deletefilereturntype::NotFound);
    EXPECT_EQ(api->delete_folder(as_id(photos)), ApiResponse::Ok);
    EXPECT_FALSE(platform.tree().node(photos));
    EXPECT_EQ(api->delete_folder(as_id(photos)), ApiResponse::Ok)
        << "a folder already gone counts as deleted";
}

TEST_F(OperationsTest, DeleteByPathChecksTheHash)
{
    // Seen from ROOT, a path begins with the name of one of the account's roots, so that name is
    // read from the tree and not written out.
    const std::string path = platform.tree().node(root)->name + "/docs/a b.txt";
    // The wrong hash goes first, while the file still exists: it must give Conflicted and leave
    // the file in place. The second call, with the file's real md5, then removes it.
    EXPECT_EQ(api->delete_file_by_path(ROOT, path, "00000000000000000000000000000000"),
              deletefilereturntype::Conflicted);
    EXPECT_TRUE(platform.tree().node(file));
    EXPECT_EQ(api->delete_file_by_path(ROOT, path, platform.tree().node(file)->md5()),
              deletefilereturntype::Ok);
    EXPECT_FALSE(platform.tree().node(file));
}

// From the account's top level a path starts with the name of one of its
// roots, as the task's folder shows them.
TEST_F(OperationsTest, PathFromTheTopLevelStartsWithARootsName)
{
    const auto found = api->get_file_by_path(ROOT, platform.tree().node(root)->name + "/docs/a b.txt");
    File read(found.first);
    ASSERT_EQ(found.second, ApiResponse::Ok);
    EXPECT_EQ(read->id, as_id(file));
    // This file does exist below the root, but without the root's name in front the path leads
    // nowhere. The next line has a first part that names no root.
    EXPECT_EQ(code_of(api->get_file_by_path(ROOT, "docs/a b.txt")), ApiResponse::NotFound);
    EXPECT_EQ(code_of(api->get_file_by_path(ROOT, "elsewhere/docs/a b.txt")), ApiResponse::NotFound);
}

// Reads one file in three ways and expects the same id from each. Size 5 and the hash are those of
// the fixture's content, "hello".
TEST_F(OperationsTest, FileReadByIdTextAndPath)
{
    const auto by_id = api->get_file_infos(as_id(file), false);
    File read(by_id.first);
    ASSERT_EQ(by_id.second, ApiResponse::Ok);
    EXPECT_EQ(read->id, as_id(file));
    EXPECT_EQ(read->name, "a b.txt");
    EXPECT_EQ(read->size, 5u);
    EXPECT_EQ(read->hash, "5d41402abc4b2a76b9719d911017c592");

    File by_text(api->getFileInfos(QString::number(as_id(file))).first);
    ASSERT_TRUE(by_text);
    EXPECT_EQ(by_text->id, as_id(file));

    // Relative to a real folder id the path starts just below that folder, without any root's
    // name.
    const auto by_path = api->get_file_by_path(as_id(docs), "a b.txt");
    File found(by_path.first);
    ASSERT_EQ(by_path.second, ApiResponse::Ok);
    EXPECT_EQ(found->id, as_id(file));
    EXPECT_EQ(code_of(api->get_file_by_path(as_id(root), "docs/none.txt")), ApiResponse::NotFound);
}

// On success both out parameters are written. On failure the status is still set, here to 404, but
// the guid keeps its earlier value, so a caller must look at the return value before using it.
TEST_F(OperationsTest, GuidAndStatusThroughTheOutParameters)
{
    QString guid = "untouched";
    int status = 0;
    EXPECT_TRUE(api->getFileGuid(as_id(file), guid, status));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(guid.toStdString(), platform.tree().node(file)->guid);
    guid = "untouched";
    EXPECT_FALSE(api->getFileGuid(42, guid, status));
    EXPECT_EQ(status, 404);
    EXPECT_EQ(guid, "untouched");
}

TEST_F(OperationsTest, VersionsNewestFirstWithTheirIds)
{
    // With the two writes the file has three versions: "hello", "second" and "third!". The newest
    // comes first with 6 bytes, and "hello" comes last, recognised by its hash.
    platform.tree().write_file(file, "second", account.id);
    platform.tree().write_file(file, "third!", account.id);
    const auto result = api->get_file_versions(as_id(file));
    // The default deleter would free the list but not the entries it points to, so free_versions
    // is given as the deleter. It also runs when an assertion leaves the test early.
    std::unique_ptr<std::list<FileInfoCustom*>, void (*)(std::list<FileInfoCustom*>*)> versions(
        result.second, free_versions);
    ASSERT_EQ(result.first, ApiResponse::Ok);
    ASSERT_EQ(versions->size(), 3u);
    EXPECT_EQ(versions->front()->size, 6u);
    EXPECT_EQ(versions->back()->hash, "5d41402abc4b2a76b9719d911017c592");

    QList<long long> ids;
    int status = 0;
    ASSERT_TRUE(api->getFileVersions(as_id(file), ids, status));
    // Called twice on purpose: the ids are added to the list without clearing it, so 3 and 3 make
    // 6, and the newest id stands at positions 0 and 3. A caller reusing a list must empty it
    // first.
    ASSERT_TRUE(api->getFileVersions(as_id(file), ids, status));
    EXPECT_EQ(status, 200);
    ASSERT_EQ(ids.size(), 6) << "a second call appends again";
    EXPECT_EQ(ids[0], versions->front()->id);
    EXPECT_EQ(ids[3], versions->front()->id);
}

TEST_F(OperationsTest, MalformedVersionEntriesAreSkippedWithALogLine)
{
    LogFile log;
    // The steps are used in order: the first answers get_file_versions, the second
    // getFileVersions. In the first, the bare 7 is dropped and two entries remain. In the second,
    // 6000000001 and the text "6000000003" are kept, while "x", null, the empty object and the
    // bare 3 are dropped. Both calls still succeed, so a bad entry does not cost the good ones.
    platform.script("GET", "/api/file/{id}/versions",
                    {FaultStep::malformed("[{\"id\":6000000001,\"name\":\"v\"},7,{\"id\":6000000002}]"),
                     FaultStep::malformed("[{\"id\":6000000001},{\"id\":\"6000000003\"},{\"id\":\"x\"},"
                                          "{\"id\":null},{},3]")});
    const auto result = api->get_file_versions(9);
    std::unique_ptr<std::list<FileInfoCustom*>, void (*)(std::list<FileInfoCustom*>*)> versions(
        result.second, free_versions);
    ASSERT_EQ(result.first, ApiResponse::Ok);
    ASSERT_EQ(versions->size(), 2u);
    EXPECT_EQ(versions->back()->id, 6000000002LL);

    QList<long long> ids;
    int status = 0;
    ASSERT_TRUE(api->getFileVersions(9, ids, status));
    EXPECT_EQ(ids, (QList<long long>{6000000001LL, 6000000003LL}));
    const std::string text = log.text();
    EXPECT_NE(text.find("version ignoree, ce n'est pas un objet"), std::string::npos);
    EXPECT_NE(text.find("[API] Version de fichier ignoree : id illisible. fiid=9"), std::string::npos);
}

// Both calls return the parent and the code as a pair. The ids of docs and the root come back
// whole, with no loss in the conversion.
TEST_F(OperationsTest, ParentIdsOfAFileAndAFolder)
{
    EXPECT_EQ(api->get_file_parent_id(as_id(file)), std::make_pair(as_id(docs), ApiResponse::Ok));
    EXPECT_EQ(api->get_folder_parent_id(as_id(docs)), std::make_pair(as_id(root), ApiResponse::Ok));
}

struct ParentCase
{
    std::string name;
    std::string body;
    // 0 means that no parent could be read, and the test then expects an error.
    long long expected;
};
API_CASE_PRINTER(ParentCase)

class ParentBodyTest : public PlatformTest, public ::testing::WithParamInterface<ParentCase>
{
};

// A readable HTTP answer is not enough: without a usable parent the code must be OtherError, never
// Ok with 0. The expected code is therefore derived from the expected id.
TEST_P(ParentBodyTest, OnlyAPositiveIntegerIsAParent)
{
    platform.script("GET", "/api/file/{id}", {FaultStep::malformed(GetParam().body)});
    const auto result = api->get_file_parent_id(5);
    EXPECT_EQ(result.first, GetParam().expected);
    EXPECT_EQ(result.second, GetParam().expected != 0 ? ApiResponse::Ok : ApiResponse::OtherError);
}

// The text "12" is refused here, although getFileVersions accepts an id given as text. The
// truncated body lacks its closing brace, and its 1 must not be taken as a parent.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ParentBodyTest,
    ::testing::Values(ParentCase{"SixtyFourBit", "{\"parent_id\":9000000000}", 9000000000LL},
                      ParentCase{"Zero", "{\"parent_id\":0}", 0},
                      ParentCase{"Text", "{\"parent_id\":\"12\"}", 0},
                      ParentCase{"Null", "{\"parent_id\":null}", 0},
                      ParentCase{"Negative", "{\"parent_id\":-4}", 0}, ParentCase{"Missing", "{}", 0},
                      ParentCase{"Truncated", "{\"parent_id\":1", 0}),
    API_CASE_NAMES);

// The path starts with a slash and leaves out the root's name, for a real root id and for ROOT
// alike. It can therefore not be passed as it is to get_file_by_path with ROOT, which wants that
// name in front. An empty path in the answer becomes NotFound.
TEST_F(OperationsTest, ElementPathBelowARoot)
{
    EXPECT_EQ(api->get_element_path(as_id(root), as_id(file), true),
              std::make_pair(std::string("/docs/a b.txt"), ApiResponse::Ok));
    EXPECT_EQ(api->get_element_path(ROOT, as_id(docs), false),
              std::make_pair(std::string("/docs"), ApiResponse::Ok));
    // Outside the root: the platform answers an empty path.
    EXPECT_EQ(api->get_element_path(as_id(photos), as_id(file), true),
              std::make_pair(std::string(), ApiResponse::NotFound));
}

// Ok means that the second folder lies below the first, at whatever depth: sub is two levels under
// the root. NotFound means that it does not, the same code as a 404 gives in the status table.
TEST_F(OperationsTest, AncestryOfFolders)
{
    const std::uint64_t sub = platform.tree().add_folder(docs, "sub", account.id);
    EXPECT_EQ(api->is_child_of(as_id(root), as_id(sub)), ApiResponse::Ok);
    EXPECT_EQ(api->is_child_of(ROOT, as_id(sub)), ApiResponse::Ok);
    EXPECT_EQ(api->is_child_of(as_id(photos), as_id(sub)), ApiResponse::NotFound);
}

// Adds a signed-in account to the tree of OperationsTest, so that the tests can see whether a call
// keeps it or drops it.
class FolderPathTest : public OperationsTest
{
protected:
    FolderPathTest()
    {
        accountinfos* known = new accountinfos();
        known->id = account.id;
        // Ownership passes to the manager. This runs after the base constructor, so the account
        // and the tree are ready.
        apimanager::get_instance()->setAccount(known);
    }
    // The destructor of the derived class runs before those of its bases, so the manager lets go
    // of the account while the platform still exists.
    ~FolderPathTest() override { apimanager::dispose(); }
};

TEST_F(FolderPathTest, PathOfAFolder)
{
    const std::uint64_t sub = platform.tree().add_folder(docs, "sub", account.id);
    // The path is made of the ids of the folders above, from the root down, and leaves out the
    // folder itself: for sub it is the root's id and then that of docs.
    EXPECT_EQ(api->getFolderPath(as_id(sub)), "/" + std::to_string(root) + "/" + std::to_string(docs));
    EXPECT_EQ(apimanager::get_instance()->get_account().id, account.id);
}

TEST_F(FolderPathTest, NoAnswerDisconnectsAndA500DoesNot)
{
    // The 500 is tried first, because the lost connection below removes the account. Both return
    // the same text, so only the account tells them apart.
    platform.script_statuses("GET", "/api/folder/{id}", {500});
    EXPECT_EQ(api->getFolderPath(as_id(docs)), "no_connection");
    EXPECT_EQ(apimanager::get_instance()->get_account().id, account.id);

    // Two cuts are queued, so a second attempt by the same call would get no answer either.
    platform.script("GET", "/api/folder/{id}", {FaultStep::cut(5), FaultStep::cut(5)});
    EXPECT_EQ(api->getFolderPath(as_id(docs)), "no_connection");
    EXPECT_EQ(apimanager::get_instance()->get_account().id, "") << "the account goes with the connection";
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace apitest
