/*
 * Checks share links, upload links, recipient search and the older link readers, from the JSON
 * that is sent to the records filled from the answers. Live tests call api against a fake platform
 * and inspect the last recorded request; scripted answers supply statuses and bodies that it would
 * not give by itself. Reader tests pass JSON text straight to the parsing functions. Most variants
 * are tables whose rows carry a small function that either fills the input or checks the result.
 * The older download link reader also depends on a platform version held outside the test, which
 * has to be set before reading and reset afterwards.
 */
#include "api/jsonparsing.h"
#include "api/runtimecontext.h"
#include "model/FileInfoCustom.h"
#include "tests/api/api_fixture.h"
#include "tests/support/case_name.h"

#include <QJsonDocument>

#include <malloc.h>

#include <functional>
#include <memory>
#include <set>

namespace apitest {
namespace RUVED_UNITY_ID {
namespace {

// Text that does not parse, or whose root is an array, gives an empty object rather than an error.
// An expectation of {} would therefore not tell an empty body from a broken one.
QJsonObject parsed(const std::string& text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

QJsonObject object_of(const char* json)
{
    return parsed(json);
}

// Parse copies the strings into the document, so the result does not depend on the text it was
// read from. Parse errors are not checked here, as the cases pass literals.
rapidjson::Document document_of(const char* json)
{
    rapidjson::Document document;
    document.Parse(json);
    return document;
}

// Sets the id alone. The caller keeps ownership and lends the raw pointer to the api, so the
// returned object has to live until that call is over.
std::unique_ptr<FileInfoCustom> file_with_id(long long id)
{
    auto file = std::make_unique<FileInfoCustom>();
    file->id = id;
    return file;
}

class ShareLinkTest : public PlatformTest
{
protected:
    std::uint64_t root() const { return account.roots.front(); }
    QJsonObject last_body() const { return parsed(last_request().body); }
};

// ---- Request bodies ----

enum class Call
{
    Create,
    CreateByEmail,
    Edit
};

// fill prepares the link and the recipients before the call. expected is compared as parsed JSON,
// so spacing and member order in it do not matter.
struct BodyCase
{
    std::string name;
    Call call;
    std::function<void(ShareLinkEmail&, std::vector<ShareLinkEmail::Recipient>&)> fill;
    const char* expected;
};
API_CASE_PRINTER(BodyCase)

class ShareBodyTest : public ShareLinkTest, public ::testing::WithParamInterface<BodyCase>
{
};

TEST_P(ShareBodyTest, SendsOnlyTheMembersThatAreSet)
{
    const BodyCase& c = GetParam();
    ShareLinkEmail link;
    std::vector<ShareLinkEmail::Recipient> recipients;
    c.fill(link, recipients);
    // An edit needs a link the platform knows, so one is created first and only its id is copied
    // over. The edit comes second, which makes its body the one that last_request() returns below.
    if (c.call == Call::Edit) {
        ShareLinkEmail made;
        ASSERT_TRUE(api->createShareLink(made, nullptr, {}, {}));
        link.id = made.id;
        EXPECT_TRUE(api->editShareLink(link));
    } else if (c.call == Call::Create) {
        EXPECT_TRUE(api->createShareLink(link, nullptr, {}, {}));
    } else {
        EXPECT_TRUE(api->createShareLinkByEmail(link, nullptr, {}, {}, recipients));
    }
    const RecordedRequest request = last_request();
    // rfind with position 0 tests for a prefix, so a charset after the media type would be
    // accepted.
    EXPECT_EQ(request.header("Content-Type").rfind("application/json", 0), 0u);
    EXPECT_EQ(request.body.substr(0, 2), "{\n"); // the indented form
    EXPECT_EQ(parsed(request.body), object_of(c.expected)) << request.body;
}

const auto nothing = [](ShareLinkEmail&, std::vector<ShareLinkEmail::Recipient>&) {};

// Both ways of creating send roots even when the list is empty, and the email form sends
// recipients too; the other members appear only once set. The edit body has no roots.
INSTANTIATE_TEST_SUITE_P(
    Members, ShareBodyTest,
    ::testing::Values(
        BodyCase{"EmptyRecordSendsOnlyRoots", Call::Create, nothing, R"({"roots":[]})"},
        BodyCase{"Name", Call::Create, [](ShareLinkEmail& l, auto&) { l.name = QString::fromUtf8("Études"); },
                 R"({"name":"Études","roots":[]})"},
        BodyCase{"Key", Call::Create, [](ShareLinkEmail& l, auto&) { l.key = "k3y"; },
                 R"({"key":"k3y","roots":[]})"},
        BodyCase{"Expiration", Call::Create,
                 [](ShareLinkEmail& l, auto&) {
                     // A UTC time is what gives the trailing Z in the expected text.
                     l.expiration_date = QDateTime(QDate(2027, 3, 4), QTime(5, 6, 7), Qt::UTC);
                 },
                 R"({"expiration_date":"2027-03-04T05:06:07Z","roots":[]})"},
        BodyCase{"Password", Call::Create, [](ShareLinkEmail& l, auto&) { l.password = "pw"; },
                 R"({"password":"pw","roots":[]})"},
        BodyCase{"Flags", Call::Create,
                 [](ShareLinkEmail& l, auto&) {
                     // The flags travel as one number: the two combined here make 132, which is
                     // 128 + 4.
                     l.flags = ShareLinkEmail::PreviewAndDownload | ShareLinkEmail::SingleDownload;
                 },
                 R"({"flags":132,"roots":[]})"},
        BodyCase{"ChoicesOutsideFlagsAreNotSent", Call::Create,
                 [](ShareLinkEmail& l, auto&) {
                     // These two bools do not find their way into flags, which stays unset and
                     // unsent. object and content are left out by the plain call, though the email
                     // call further down does send them.
                     l.download_notification = true;
                     l.single_download = true;
                     l.object = "subject";
                     l.content = "text";
                 },
                 R"({"roots":[]})"},
        BodyCase{"EmailWithoutRecipients", Call::CreateByEmail, nothing, R"({"roots":[],"recipients":[]})"},
        BodyCase{"EmailRecipientsPhoneOnlyWhenSet", Call::CreateByEmail,
                 [](ShareLinkEmail& l, std::vector<ShareLinkEmail::Recipient>& r) {
                     l.object = "subject";
                     l.content = "text";
                     // The email member is written even when empty, the phone only when it has
                     // text: the first recipient gives only an email, the second gives "email":""
                     // with its phone.
                     r = {{"a@example.invalid", ""}, {"", "+33 6"}};
                 },
                 R"({"object":"subject","content":"text","roots":[],
                     "recipients":[{"email":"a@example.invalid"},{"email":"","phone":"+33 6"}]})"},
        BodyCase{"EditNeverSendsKeyOrRoots", Call::Edit,
                 [](ShareLinkEmail& l, auto&) {
                     // The key is set on purpose to show that an edit leaves it out, while the
                     // name, password and flags set beside it are sent.
                     l.name = "n";
                     l.key = "k";
                     l.password = "p";
                     l.flags = ShareLinkEmail::Modify;
                 },
                 R"({"name":"n","password":"p","flags":8})"}),
    ruvedtest::CaseName());

TEST(ShareRoots, FilesFirstThenFoldersSkippingNullFilesAndFolderZero)
{
    const auto a = file_with_id(5000000001LL);
    const auto b = file_with_id(7);
    // Files come out with type 1 and folders with type 0, each group in the order given. The null
    // file and both zeros vanish without leaving a gap, so seven inputs give four roots.
    // 5000000001 and 4000000000 check that ids are not cut to 32 bits.
    const QJsonArray roots = fileFolderInfoListToJson({a.get(), nullptr, b.get()}, {0, 3, 0, 4000000000LL});
    const QJsonArray expected = QJsonDocument::fromJson(R"([{"id":5000000001,"type":1},{"id":7,"type":1},
        {"id":3,"type":0},{"id":4000000000,"type":0}])")
                                    .array();
    EXPECT_EQ(roots, expected);
}

// ---- Reading the roots of an answer ----

struct RootsCase
{
    std::string name;
    const char* answer;
    std::function<void(const ShareLinkEmail&)> check;
};
API_CASE_PRINTER(RootsCase)

class ShareRootsTest : public ::testing::TestWithParam<RootsCase>
{
};

TEST_P(ShareRootsTest, AnswerRootsAreGrouped)
{
    // The link starts with one file named "before", so each case can tell whether the lists were
    // replaced or left alone.
    ShareLinkEmail link;
    ShareLinkEmail::File previous;
    previous.name = "before";
    link.files = {previous};
    parseRoots(document_of(GetParam().answer), link);
    GetParam().check(link);
}

// As soon as one entry is kept, the previous lists are replaced, even the list of the other kind:
// a folder-only answer empties files. If no entry is kept, the old lists remain.
INSTANTIATE_TEST_SUITE_P(
    Answers, ShareRootsTest,
    ::testing::Values(
        RootsCase{"EntriesOfOneFolderBecomeOneFolder",
                  R"({"roots":[{"entity_type":0,"id":11,"name":"A/x","size":3},
                               {"entity_type":0,"id":12,"name":"A/y","size":4}]})",
                  [](const ShareLinkEmail& l) {
                      // The part before the slash names the folder, so A/x and A/y merge into A.
                      // It takes the id of its first entry, 11, and the sum of the sizes, 3 + 4 =
                      // 7. The entries inside keep their full names.
                      EXPECT_TRUE(l.files.isEmpty());
                      ASSERT_EQ(l.folders.size(), 1);
                      EXPECT_EQ(l.folders[0].name, "A");
                      EXPECT_EQ(l.folders[0].id, 11);
                      EXPECT_EQ(l.folders[0].size, 7u);
                      ASSERT_EQ(l.folders[0].files.size(), 2);
                      EXPECT_EQ(l.folders[0].files[1].name, "A/y");
                  }},
        RootsCase{"EntityTypeOneIsAFile",
                  R"({"roots":[{"entity_type":1,"id":5000000001,"name":"f.txt","size":9,"version":3}]})",
                  [](const ShareLinkEmail& l) {
                      ASSERT_EQ(l.files.size(), 1);
                      EXPECT_EQ(l.files[0].id, 5000000001LL);
                      EXPECT_EQ(l.files[0].size, 9u);
                      EXPECT_EQ(l.files[0].version, 3);
                      EXPECT_TRUE(l.folders.isEmpty());
                  }},
        RootsCase{"AllDroppedKeepsThePreviousLists",
                  R"({"roots":[{"id":1,"name":"no type"},{"entity_type":7,"id":2,"name":"other"}]})",
                  [](const ShareLinkEmail& l) {
                      // One entry has no type and the other has type 7, which is neither file nor
                      // folder. Nothing is kept, so the file from before the read is still there.
                      ASSERT_EQ(l.files.size(), 1);
                      EXPECT_EQ(l.files[0].name, "before");
                  }},
        RootsCase{"EntryWithoutTypeIsDropped",
                  R"({"roots":[{"id":1,"name":"no type"},{"entity_type":1,"id":2,"name":"kept"}]})",
                  [](const ShareLinkEmail& l) {
                      ASSERT_EQ(l.files.size(), 1);
                      EXPECT_EQ(l.files[0].name, "kept");
                  }},
        RootsCase{"FoldersSortedByName",
                  R"({"roots":[{"entity_type":0,"id":1,"name":"b/1"},{"entity_type":0,"id":2,"name":"a"},
                               {"entity_type":0,"id":3,"name":"/lead"}]})",
                  [](const ShareLinkEmail& l) {
                      // The folders arrive as b, a and the empty name, and leave sorted. "/lead"
                      // has nothing before its slash and gives the empty name; "a" has no slash
                      // and is taken whole.
                      ASSERT_EQ(l.folders.size(), 3);
                      EXPECT_EQ(l.folders[0].name, "");
                      EXPECT_EQ(l.folders[1].name, "a");
                      EXPECT_EQ(l.folders[2].name, "b");
                  }},
        RootsCase{"SizeReadAsADouble", R"({"roots":[{"entity_type":1,"id":1,"name":"f","size":1.5e9}]})",
                  [](const ShareLinkEmail& l) {
                      // The size may be written with an exponent: 1.5e9 becomes 1500000000.
                      ASSERT_EQ(l.files.size(), 1);
                      EXPECT_EQ(l.files[0].size, 1500000000u);
                  }},
        RootsCase{"NegativeSizeReadsAsZero", R"({"roots":[{"entity_type":1,"id":1,"name":"f","size":-4}]})",
                  [](const ShareLinkEmail& l) {
                      // The size is unsigned, so -4 has to be caught before conversion or it would
                      // turn into a huge number.
                      ASSERT_EQ(l.files.size(), 1);
                      EXPECT_EQ(l.files[0].size, 0u);
                  }}),
    ruvedtest::CaseName());

TEST(ShareLinkReader, PresentMembersOverwriteAbsentOnesStay)
{
    ShareLinkEmail link;
    link.name = "kept";
    link.password = "secret";
    // Starts with two flags that the answer does not carry. The value read replaces them instead
    // of being added: only DownloadOnly is left afterwards.
    link.flags = ShareLinkEmail::Modify | ShareLinkEmail::PasswordProtected;
    EXPECT_TRUE(jsonparsing::getShareLink(
        R"({"id":6000000000,"key":"abc","flags":1,"expiration_date":"2027-01-02T03:04:05Z"})", link));
    EXPECT_EQ(link.name, "kept");
    EXPECT_EQ(link.password, "secret");
    EXPECT_EQ(link.id, 6000000000LL);
    EXPECT_EQ(link.key, "abc");
    EXPECT_EQ(link.flags, ShareLinkEmail::Flags(ShareLinkEmail::DownloadOnly));
    EXPECT_EQ(link.expiration_date, QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5), Qt::UTC));
    // An unreadable answer changes nothing and still counts as read.
    EXPECT_TRUE(jsonparsing::getShareLinkByEmail("not json", link));
    EXPECT_EQ(link.key, "abc");
}

// Heap bytes in use: a reader that leaks shows as growth over many answers.
std::size_t heap_in_use()
{
    // A glibc call: uordblks counts the bytes in allocated blocks, so memory that was freed no
    // longer shows.
    return mallinfo2().uordblks;
}

TEST(ShareLinkReader, RepeatedKeysInAnAnswerLeakNothing)
{
    // Repeats id inside one root as well as roots, flags and expiration_date at the top level,
    // several of them with the wrong type. Each repeat makes the reader deal with a value it has
    // already met, while key stays plain so that the end of the test can see that reading still
    // works.
    const std::string answer = R"({"key":"k","roots":[{"entity_type":1,"id":1,"name":"a","id":2}],)"
                               R"("roots":[{"entity_type":0,"id":3,"name":"b/c"}],"flags":{"x":[1,2]},)"
                               R"("flags":{"y":[3]},"expiration_date":["x"],"expiration_date":["y"]})";
    ShareLinkEmail warm;
    UploadLink warm_upload;
    // One round before the measurement, so that memory allocated once and kept does not count as
    // growth.
    jsonparsing::getShareLink(answer, warm);
    jsonparsing::getUploadLink(answer, warm_upload);
    const std::size_t before = heap_in_use();
    for (int i = 0; i < 2000; ++i) {
        // Both records live for one turn only, so what they own is released before the next one
        // and does not add to the count.
        ShareLinkEmail link;
        UploadLink upload;
        jsonparsing::getShareLink(answer, link);
        jsonparsing::getUploadLink(answer, upload);
    }
    // Each leaked answer would hold a few hundred bytes: 2000 of them, far more than this.
    EXPECT_LT(heap_in_use(), before + 64 * 1024);
    EXPECT_EQ(warm.key, "k");
    EXPECT_EQ(warm_upload.key, "k");
}

// ---- Live operations on the fake platform ----

TEST_F(ShareLinkTest, CreateEditAndDeleteAShareOfAFileAndAFolder)
{
    const std::uint64_t file = platform.tree().add_file(root(), "report.pdf", "12345", account.id);
    const std::uint64_t folder = platform.tree().add_folder(root(), "Photos", account.id);
    platform.tree().add_file(folder, "a.jpg", "aa", account.id);
    platform.tree().add_file(folder, "b.jpg", "bbbb", account.id);
    // The api takes files as records and folders as bare ids, so only the file needs one.
    const auto record = file_with_id(static_cast<long long>(file));

    ShareLinkEmail link;
    link.name = "holiday";
    // The client chooses the key of a share link itself, unlike that of an upload link, which the
    // platform sends back.
    link.key = QString::fromStdString(linkkeys::generate_key(32));
    unsigned int status = 0;
    // The same link is input and output: the name and key go out, and the id, files and folders
    // are filled from the answer.
    ASSERT_TRUE(api->createShareLink(link, &status, {record.get()}, {static_cast<qint64>(folder)}));
    EXPECT_EQ(status, 201u);
    EXPECT_EQ(last_request().target, "/api/share");
    EXPECT_GT(link.id, 0);
    // Only ids were sent, so names and sizes must come from the platform. The folder's 6 bytes are
    // its two files, 2 + 4.
    ASSERT_EQ(link.files.size(), 1);
    EXPECT_EQ(link.files[0].name, "report.pdf");
    EXPECT_EQ(link.files[0].size, 5u);
    ASSERT_EQ(link.folders.size(), 1);
    EXPECT_EQ(link.folders[0].name, "Photos");
    EXPECT_EQ(link.folders[0].size, 6u);
    EXPECT_EQ(link.folders[0].files.size(), 2);

    link.name = "renamed";
    // The edit finds its target through link.id, which the creation above has filled in.
    ASSERT_TRUE(api->editShareLink(link));
    EXPECT_EQ(last_request().method, "PUT");
    EXPECT_EQ(last_request().target, "/api/share/" + std::to_string(link.id));
    EXPECT_EQ(link.name, "renamed");

    EXPECT_TRUE(api->deleteShareLink(link));
    EXPECT_EQ(last_request().method, "DELETE");
    EXPECT_FALSE(api->deleteShareLink(link)); // gone: 404
}

TEST_F(ShareLinkTest, ShareOfAnUnknownFileIsRefused)
{
    // An id that was not added to the tree. The call fails, yet still reports the 404 through
    // status, and the link gets no id.
    const auto missing = file_with_id(123456789);
    ShareLinkEmail link;
    link.name = "unchanged";
    unsigned int status = 0;
    EXPECT_FALSE(api->createShareLink(link, &status, {missing.get()}, {}));
    EXPECT_EQ(status, 404u);
    EXPECT_EQ(link.id, 0);
}

// Only the documented success status counts; the record stays as it was.
struct StatusCase
{
    std::string name;
    std::string method;
    std::string pattern;
    int status;
    // Each case uses only the record its call needs; the test afterwards checks that both are
    // untouched.
    std::function<bool(apifunctions&, ShareLinkEmail&, UploadLink&)> call;
};
API_CASE_PRINTER(StatusCase)

class OnlySuccessStatusTest : public ShareLinkTest, public ::testing::WithParamInterface<StatusCase>
{
};

TEST_P(OnlySuccessStatusTest, OtherStatusFailsAndChangesNothing)
{
    const StatusCase& c = GetParam();
    ShareLinkEmail link;
    // These values differ from those in the scripted answer (id 1, "theirs", "other"), so a record
    // filled in spite of the failure would show.
    link.id = 77;
    link.name = "mine";
    UploadLink upload;
    upload.id = 88;
    upload.key = "ukey";
    // Status 0: the connection is cut before a whole answer arrives.
    platform.script(c.method, c.pattern,
                    {c.status == 0
                         ? FaultStep::cut(5)
                         : FaultStep::answer(c.status, R"({"id":1,"name":"theirs","key":"other"})")});
    EXPECT_FALSE(c.call(*api, link, upload));
    EXPECT_EQ(link.id, 77);
    EXPECT_EQ(link.name, "mine");
    EXPECT_EQ(upload.id, 88u);
    EXPECT_EQ(upload.key, "ukey");
}

// Creation counts as done on 201, so a 200 makes the call fail. The status is still handed back to
// the caller, and the check inside the lambda covers that.
const auto create_share = [](apifunctions& api, ShareLinkEmail& link, UploadLink&) {
    unsigned int status = 0;
    const bool done = api.createShareLink(link, &status, {}, {});
    EXPECT_EQ(status, 200u);
    return done;
};

// Each row answers with a success status other than the one its call waits for, except the last,
// which gets no full answer. A new call needs its own row here, as the statuses differ from one
// operation to another.
INSTANTIATE_TEST_SUITE_P(
    Statuses, OnlySuccessStatusTest,
    ::testing::Values(StatusCase{"CreateAnswered200", "POST", "/api/share", 200, create_share},
                      StatusCase{"CreateByEmailAnswered200", "POST", "/api/share/email", 200,
                                 [](apifunctions& api, ShareLinkEmail& link, UploadLink&) {
                                     unsigned int status = 0;
                                     const bool done = api.createShareLinkByEmail(link, &status, {}, {}, {});
                                     EXPECT_EQ(status, 200u);
                                     return done;
                                 }},
                      StatusCase{"EditAnswered201", "PUT", "/api/share/{id}", 201,
                                 [](apifunctions& api, ShareLinkEmail& link, UploadLink&) {
                                     return api.editShareLink(link);
                                 }},
                      StatusCase{"DeleteShareAnswered200", "DELETE", "/api/share/{id}", 200,
                                 [](apifunctions& api, ShareLinkEmail& link, UploadLink&) {
                                     return api.deleteShareLink(link);
                                 }},
                      StatusCase{"CreateUploadLinkAnswered200", "POST", "/api/ulink", 200,
                                 [](apifunctions& api, ShareLinkEmail&, UploadLink& upload) {
                                     // Folder 42 need not exist, because the scripted answer comes
                                     // instead of the platform's own.
                                     return api.createUploadLink(42, upload);
                                 }},
                      StatusCase{"EditUploadLinkAnswered204", "PUT", "/api/ulink/{id}", 204,
                                 [](apifunctions& api, ShareLinkEmail&, UploadLink& upload) {
                                     return api.editUploadLink(upload);
                                 }},
                      StatusCase{"DeleteUploadLinkAnswered200", "DELETE", "/api/ulink/{id}", 200,
                                 [](apifunctions& api, ShareLinkEmail&, UploadLink& upload) {
                                     return api.deleteUploadLink(upload.id);
                                 }},
                      StatusCase{"CreateNotAnswered", "POST", "/api/share", 0,
                                 [](apifunctions& api, ShareLinkEmail& link, UploadLink&) {
                                     // Starts at a value that is no result, so the 0 below proves
                                     // that the call wrote it when no answer came.
                                     unsigned int status = 99;
                                     const bool done = api.createShareLink(link, &status, {}, {});
                                     EXPECT_EQ(status, 0u);
                                     return done;
                                 }}),
    ruvedtest::CaseName());

TEST_F(ShareLinkTest, UploadLinkCreatedEditedAndDeleted)
{
    const std::uint64_t folder = platform.tree().add_folder(root(), "Drop", account.id);
    UploadLink link;
    // The path is local knowledge: it is missing from the body checked below and must survive the
    // read of the answer.
    link.path = "/home/alice/Drop";
    link.expiration_date = QDateTime(QDate(2027, 5, 6), QTime(7, 8, 9), Qt::UTC);
    ASSERT_TRUE(api->createUploadLink(static_cast<long long>(folder), link));
    // The query names the members wanted back. Creation asks for id and key; the edit further down
    // asks for the id alone.
    EXPECT_EQ(last_request().target, "/api/ulink?_query=ulink.id,ulink.key");
    EXPECT_EQ(last_body(), parsed("{\"folder_id\":" + std::to_string(folder) +
                                  R"(,"expiration_date":"2027-05-06T07:08:09Z"})"));
    EXPECT_GT(link.id, 0u);
    EXPECT_FALSE(link.key.isEmpty()); // chosen by the platform
    EXPECT_EQ(link.path, "/home/alice/Drop");

    link.key = "newkey";
    // A null date is left out of the body instead of being sent as null, so the edit carries the
    // key and nothing else. The folder id is not repeated either.
    link.expiration_date = QDateTime();
    ASSERT_TRUE(api->editUploadLink(link));
    EXPECT_EQ(last_request().target, "/api/ulink/" + std::to_string(link.id) + "?_query=ulink.id");
    EXPECT_EQ(last_body(), object_of(R"({"key":"newkey"})"));

    EXPECT_TRUE(api->deleteUploadLink(link.id));
    EXPECT_EQ(last_request().target, "/api/ulink/" + std::to_string(link.id));
    // The second delete finds nothing and returns false, so a caller sees an already removed link
    // as a failure.
    EXPECT_FALSE(api->deleteUploadLink(link.id));
}

TEST_F(ShareLinkTest, UploadLinkAnswerWithoutKeyFailsWithTheIdSet)
{
    // The status is the right one and the JSON is readable, but the key is missing. The call fails
    // after the id has been stored, so a non-zero id in the record does not mean success.
    platform.script("POST", "/api/ulink", {FaultStep::answer(201, R"({"id":5000000002})")});
    UploadLink link;
    EXPECT_FALSE(api->createUploadLink(3, link));
    EXPECT_EQ(link.id, 5000000002u);
    EXPECT_TRUE(link.key.isEmpty());
}

TEST_F(ShareLinkTest, UnreadableUploadLinkAnswerFails)
{
    // The expected status with JSON that breaks off: the status alone is not enough for success.
    platform.script("POST", "/api/ulink", {FaultStep::answer(201, "{\"id\":")});
    UploadLink link;
    EXPECT_FALSE(api->createUploadLink(3, link));
}

// ---- Recipient search ----

TEST_F(ShareLinkTest, SearchTextIsEncodedAsAQueryValue)
{
    FakeAccount bob;
    bob.login = "bob";
    bob.firstname = "Bob";
    bob.lastname = "Durand & fils";
    bob.email = "bob@example.invalid";
    bob.picture = "\x89PNG-bytes";
    // The returned account replaces the local one because its id, needed for the map key below, is
    // read from it.
    bob = platform.add_account(bob);

    const auto users = api->searchForUsers(QString::fromUtf8("Durand & fils"));
    // Picks out the search by its path, since the call also fetches pictures and the search need
    // not be the last request.
    const std::vector<RecordedRequest> searches = platform.requests_to("/api/invite/workflow");
    ASSERT_EQ(searches.size(), 1u);
    // A space becomes %20 and the ampersand %26; left bare, the ampersand would end the value and
    // the platform would search for the first word only.
    EXPECT_EQ(searches[0].target, "/api/invite/workflow?search=Durand%20%26%20fils");
    // A numeric id is the map key as it stands.
    const int key = std::stoi(bob.id);
    ASSERT_EQ(users.size(), 1);
    ASSERT_TRUE(users.contains(key));
    EXPECT_EQ(users[key]["lastname"].toString(), "Durand & fils");
    EXPECT_EQ(users[key]["picture"].toByteArray(), QByteArray("\x89PNG-bytes"));
}

TEST_F(ShareLinkTest, SearchTextCannotAddQueryMembers)
{
    // Contains the characters that have a meaning in a target: & starts another member, = splits
    // name from value and # begins a fragment. All three must arrive encoded inside the one search
    // value.
    api->searchForUsers("x&search=alice#frag");
    const std::vector<RecordedRequest> searches = platform.requests_to("/api/invite/workflow");
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].target, "/api/invite/workflow?search=x%26search%3Dalice%23frag");
}

// check gets the users found and the number of picture requests, which shows for which kinds of id
// a picture is asked for.
struct SearchCase
{
    std::string name;
    std::string answer;
    std::function<void(const QMap<int, QMap<QString, QVariant>>&, std::size_t picture_requests)> check;
};
API_CASE_PRINTER(SearchCase)

class SearchAnswerTest : public ShareLinkTest, public ::testing::WithParamInterface<SearchCase>
{
};

TEST_P(SearchAnswerTest, UsersAreKeyedAsTheirIdsSay)
{
    // The scripted body stands in for the search answer only. Picture requests still reach the
    // platform, which knows no such users.
    platform.script("GET", "/api/invite/workflow", {FaultStep::malformed(GetParam().answer)});
    const auto users = api->searchForUsers("a");
    std::size_t pictures = 0;
    for (const RecordedRequest& request : platform.requests())
        if (request.target.find("/picture") != std::string::npos)
            ++pictures;
    GetParam().check(users, pictures);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SearchAnswerTest,
    ::testing::Values(SearchCase{"NumericTextId", R"({"objects":[{"id":"42","firstname":"F","email":"e"}]})",
                                 [](const auto& users, std::size_t pictures) {
                                     // The text "42" becomes key 42. A member missing from the
                                     // answer reads as empty text, but a picture that could not be
                                     // fetched leaves no entry at all.
                                     ASSERT_TRUE(users.contains(42));
                                     EXPECT_EQ(users[42]["firstname"].toString(), "F");
                                     EXPECT_EQ(users[42]["lastname"].toString(), "");
                                     EXPECT_FALSE(users[42].contains("picture")); // 404 from the platform
                                     EXPECT_EQ(pictures, 1u);
                                 }},
                      SearchCase{"ExternalId",
                                 R"({"objects":[{"id":"externe_ab12","email":"x@example.invalid"}]})",
                                 [](const auto& users, std::size_t pictures) {
                                     // An id of this form is no number, so its hash is the key.
                                     // The fixed seed 0 gives the same key for the same id each
                                     // time, and the cast to int may make it negative. No picture
                                     // is asked for.
                                     const int key = static_cast<int>(qHash(QString("externe_ab12"), 0));
                                     ASSERT_TRUE(users.contains(key));
                                     EXPECT_EQ(users[key]["email"].toString(), "x@example.invalid");
                                     EXPECT_EQ(pictures, 0u);
                                 }},
                      SearchCase{"NumberIdGivesKeyZero", R"({"objects":[{"id":42,"email":"n"}]})",
                                 [](const auto& users, std::size_t pictures) {
                                     // The id is the JSON number 42, not a text, so it is not read
                                     // as an id: the user ends up under key 0 and no picture is
                                     // requested.
                                     ASSERT_EQ(users.size(), 1);
                                     EXPECT_TRUE(users.contains(0));
                                     EXPECT_EQ(pictures, 0u);
                                 }},
                      SearchCase{"SameKeyKeepsTheLater",
                                 R"({"objects":[{"id":"x","email":"first"},{"id":"y","email":"second"}]})",
                                 [](const auto& users, std::size_t) {
                                     // Neither "x" nor "y" is a number, so both land on key 0 and
                                     // the later user overwrites the earlier. The size of the map
                                     // can thus be smaller than the number of users answered.
                                     ASSERT_EQ(users.size(), 1);
                                     EXPECT_EQ(users[0]["email"].toString(), "second");
                                 }},
                      SearchCase{"ObjectsNotAnArray", R"({"objects":{"id":"1"}})",
                                 [](const auto& users, std::size_t) { EXPECT_TRUE(users.isEmpty()); }}),
    ruvedtest::CaseName());

TEST_F(ShareLinkTest, SearchAnswered500GivesNoUsers)
{
    // A failed search looks the same to the caller as one without matches: an empty map.
    platform.script_statuses("GET", "/api/invite/workflow", {500});
    EXPECT_TRUE(api->searchForUsers("alice").isEmpty());
}

// ---- First-generation readers ----

struct FirstGenerationCase
{
    std::string name;
    std::string version;
    std::string body;
    bool readable;
    std::string password_protected;
};
API_CASE_PRINTER(FirstGenerationCase)

class DownloadLinkReaderTest : public ::testing::TestWithParam<FirstGenerationCase>
{
protected:
    // The platform version outlives the test object. Resetting it in the destructor also covers
    // tests that an ASSERT ends early, so the next one does not inherit it.
    ~DownloadLinkReaderTest() override { runtimecontext::reset(); }
};

TEST_P(DownloadLinkReaderTest, ChecksThenReads)
{
    const FirstGenerationCase& c = GetParam();
    // Must be set before the read, since the reader chooses its type checks by it.
    runtimecontext::set_platform_version(c.version);
    const std::unique_ptr<dlinkinfos> link(jsonparsing::get_dlink_infos(c.body));
    ASSERT_EQ(link != nullptr, c.readable);
    // A refused body has no record to look at; the ASSERT above has already confirmed that this
    // was expected.
    if (!link)
        return;
    EXPECT_EQ(link->id, 7u);
    EXPECT_EQ(link->key, "k");
    // 3000000000 exceeds a signed 32-bit integer and 6000000000 exceeds an unsigned one, so both
    // fields must be 64 bits wide.
    EXPECT_EQ(link->file_id, 3000000000LL);
    EXPECT_EQ(link->file_size, 6000000000ULL);
    EXPECT_EQ(link->password_protected, c.password_protected);
}

// Both arguments are raw JSON, so quotes decide the type: dlink("true") writes a bool and
// dlink("\"yes\"") a text. The other members stay valid, so a refusal can only come from these
// two.
std::string dlink(const std::string& password, const std::string& max = "null")
{
    return R"({"id":7,"key":"k","file_id":3000000000,"file":"f.txt","file_size":6000000000,"is_valid":true,)"
           R"("expiration_date":null,"password_protected":)" +
           password + R"(,"max_downloads":)" + max + R"(,"notify":false})";
}

// From 7.1 on, the member must be a bool, read as "1" or as empty text. Before that it must be a
// text or null, and a bool is refused. "7.0.9" is older although its last number is high, and "7"
// is taken as 7.0. A max_downloads given as text refuses the whole record.
INSTANTIATE_TEST_SUITE_P(
    Bodies, DownloadLinkReaderTest,
    ::testing::Values(FirstGenerationCase{"RecentWithPassword", "7.1.0", dlink("true"), true, "1"},
                      FirstGenerationCase{"RecentWithoutPassword", "8.0", dlink("false"), true, ""},
                      FirstGenerationCase{"RecentRefusesAText", "7.1.0", dlink("\"yes\""), false, ""},
                      FirstGenerationCase{"OlderWithText", "7.0.9", dlink("\"yes\""), true, "yes"},
                      FirstGenerationCase{"OlderWithNull", "6.5", dlink("null"), true, ""},
                      FirstGenerationCase{"OlderRefusesABool", "7.0", dlink("true"), false, ""},
                      FirstGenerationCase{"MajorOnlyCountsAsMinorZero", "7", dlink("\"p\""), true, "p"},
                      FirstGenerationCase{"MistypedMaxDownloads", "7.1", dlink("true", "\"3\""), false, ""},
                      FirstGenerationCase{"NotAnObject", "7.1", "[1,2]", false, ""},
                      FirstGenerationCase{"Truncated", "7.1", "{\"id\":7", false, ""}),
    ruvedtest::CaseName());

TEST(UploadLinkReader, ChecksThenReads)
{
    const std::unique_ptr<ulink_infos> link(jsonparsing::get_ulink_infos(
        R"({"id":9,"key":"u","folder_id":4000000000,"is_valid":true,"expiration_date":"2027-01-01"})"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->folder_id, 4000000000LL);
    EXPECT_EQ(link->expiration_date, "2027-01-01");
    // The only member missing compared with the body above is expiration_date, so leaving it out
    // is enough for a refusal. A refused read returns null, which leaves nothing to free here.
    EXPECT_EQ(jsonparsing::get_ulink_infos(R"({"id":9,"key":"u","folder_id":4,"is_valid":true})"), nullptr);
    EXPECT_EQ(jsonparsing::get_ulink_infos("\"text\""), nullptr);
}

// ---- Keys and passwords ----

TEST(LinkKeys, KeysAndPasswordsHaveTheirLengthAndAlphabet)
{
    const std::string key = linkkeys::generate_key(40);
    EXPECT_EQ(key.size(), 40u);
    // npos means that no character outside the list was found, so every character of the key
    // belongs to the alphabet.
    EXPECT_EQ(key.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
              std::string::npos);
    EXPECT_EQ(linkkeys::generate_key(0), "");
    // Collects the passwords to show that they differ. With 36 possible characters in 16 places, a
    // chance repeat among 50 is out of the question in practice; a generator that started over on
    // each call would be caught.
    std::set<std::string> passwords;
    for (int i = 0; i < 50; ++i) {
        const std::string password = linkkeys::generate_password();
        EXPECT_EQ(password.size(), 16u);
        EXPECT_EQ(password.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos);
        passwords.insert(password);
    }
    EXPECT_EQ(passwords.size(), 50u);
}

TEST(LinkRecords, TravelThroughQueuedSignals)
{
    // Qt can queue a signal argument only if its type is registered. QMetaType::type returns 0 for
    // an unknown name, so the registration has to run before the lookups.
    register_link_metatypes();
    EXPECT_NE(QMetaType::type("ShareLinkEmail"), 0);
    EXPECT_NE(QMetaType::type("ShareLinkEmail::Flags"), 0);
    EXPECT_NE(QMetaType::type("UploadLink"), 0);
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace apitest
