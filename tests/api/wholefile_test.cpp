/*
 * Tests the upload of a whole file in its two steps against a fake platform. The first step
 * creates an entry from a name, a content hash and a parent, and the second sends the local bytes
 * to the id that entry received. Both return a raw record that the tests take into a unique_ptr,
 * and a null pointer on failure; the first step adds a status saying why. Failures are produced by
 * scripting the platform's answer to one request, so the script has to be in place before the call
 * under test.
 */
#include "MiscClasses/md5methods.h"
#include "tests/api/api_fixture.h"

#include <functional>

namespace apitest {
namespace RUVED_UNITY_ID {
namespace {

class WholeFileTest : public PlatformTest
{
protected:
    long long root() const { return static_cast<long long>(account.roots.front()); }

    // Hashes exactly the bytes of the string, so the empty string gives the md5 of no bytes, which
    // is what an empty file's entry carries.
    static std::string md5_of(const std::string& text) { return md5methods::hash(text.data(), text.size()); }

    TempDir dir;
};

TEST_F(WholeFileTest, EntryRequestCarriesNameHashAndParentAsText)
{
    const std::string md5 = md5_of("");
    // The virtual parent -2 is sent as "0", and the platform resolves it to the account's first
    // root. The request and the returned record therefore show different parents.
    const auto created = api->create_empty_file("a b.txt", -2, md5);
    std::unique_ptr<FileInfoCustom> file(created.first);
    const RecordedRequest sent = last_request();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/api/file");
    // The body is compared as text, so the key order and the quotes around the parent id are part
    // of the check.
    EXPECT_EQ(sent.body, R"({"name":"a b.txt","hash":")" + md5 + R"(","parent_id":"0"})");
    EXPECT_NE(sent.header("Content-Type").find("application/json"), std::string::npos);
    ASSERT_NE(file, nullptr); // the virtual id stands for the first root
    EXPECT_EQ(created.second, ApiResponse::Ok);
    EXPECT_EQ(file->parent_id, root());
    EXPECT_EQ(file->hash, md5);
}

// The hash alone is enough when the platform already stores such content: the new entry has the
// bytes although no content was uploaded for it.
TEST_F(WholeFileTest, EntryHoldsTheContentThePlatformKnowsByItsHash)
{
    platform.tree().add_file(account.roots.front(), "elsewhere.bin", "known bytes", account.id);
    const auto created = api->create_empty_file("copy.bin", root(), md5_of("known bytes"));
    std::unique_ptr<FileInfoCustom> file(created.first);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->hash, md5_of("known bytes"));
    EXPECT_EQ(*platform.tree().content(static_cast<std::uint64_t>(file->id)), "known bytes");
}

TEST_F(WholeFileTest, RefusedNameGivesInvalidNameAndNoRecord)
{
    LogFile log;
    // No answer is scripted here. The fake platform itself refuses the slash with a 422, which
    // must give the same status and log line as the scripted 422 below.
    const auto created = api->create_empty_file("a/b", root(), md5_of(""));
    EXPECT_EQ(created.first, nullptr);
    EXPECT_EQ(created.second, ApiResponse::InvalidName);
    EXPECT_NE(
        log.text().find("[API] (422) Impossible de creer un fichier vide. Le nom du fichier contient des "
                        "caracteres non-autorises"),
        std::string::npos);
}

// Answers of the entry request other than success.
struct EntryCase
{
    std::string name;
    FaultStep step;
    ApiResponse expected;
    std::string log; // "": no line of its own
};
API_CASE_PRINTER(EntryCase)

class EntryStatusTest : public WholeFileTest, public ::testing::WithParamInterface<EntryCase>
{
};

TEST_P(EntryStatusTest, AnswerGivesItsStatusAndNoRecord)
{
    const EntryCase& c = GetParam();
    LogFile log;
    // Only the entry request is scripted, so the status under test comes from this one answer.
    platform.script("POST", "/api/file", {c.step});
    const auto created = api->create_empty_file("a.txt", root(), md5_of(""));
    EXPECT_EQ(created.first, nullptr);
    EXPECT_EQ(created.second, c.expected);
    const std::string text = log.text();
    // A case without a line of its own still checks something: the general wording of the other
    // refusals must not appear either.
    if (c.log.empty())
        EXPECT_EQ(text.find("Impossible de creer un fichier vide"), std::string::npos);
    else
        EXPECT_NE(text.find(c.log), std::string::npos) << c.log;
}

// Four refusals have a status and log line of their own. The rest fall together into OtherError:
// other HTTP codes such as 500 and 402, a connection cut short, and a success whose body cannot be
// parsed.
INSTANTIATE_TEST_SUITE_P(
    Statuses, EntryStatusTest,
    ::testing::Values(
        EntryCase{"Forbidden", FaultStep::answer(403), ApiResponse::Forbidden,
                  "[API] (403) Impossible de creer un fichier vide. Droits insuffisants."},
        EntryCase{"Locked", FaultStep::answer(423), ApiResponse::Locked,
                  "[API] (423) Impossible de creer un fichier vide. Le fichier est verrouille par quelqu'un "
                  "d'autre."},
        EntryCase{"NoSpace", FaultStep::answer(507), ApiResponse::InsufficientStorage,
                  "[API] (507) Impossible de creer un fichier vide. Probleme de quota/espace"},
        EntryCase{
            "BadName", FaultStep::answer(422), ApiResponse::InvalidName,
            "[API] (422) Impossible de creer un fichier vide. Le nom du fichier contient des caracteres "
            "non-autorises"},
        EntryCase{"ServerError", FaultStep::answer(500), ApiResponse::OtherError, ""},
        EntryCase{"PaymentRequired", FaultStep::answer(402), ApiResponse::OtherError, ""},
        EntryCase{"NoAnswer", FaultStep::cut(5), ApiResponse::OtherError, ""},
        EntryCase{"UnreadableSuccess", FaultStep::malformed("not json"), ApiResponse::OtherError, ""}),
    API_CASE_NAMES);

TEST_F(WholeFileTest, ContentIsSentWholeToTheEntry)
{
    const std::string content(100000, 'x');
    const std::string path = dir.child("big.bin");
    write_file(path, content);
    // The platform does not know this hash yet, so the entry alone holds no such content and the
    // bytes must arrive through modify_file.
    std::unique_ptr<FileInfoCustom> entry(api->create_empty_file("big.bin", root(), md5_of(content)).first);
    ASSERT_NE(entry, nullptr);
    std::unique_ptr<FileInfoCustom> file(api->modify_file(path, entry->id));
    const RecordedRequest sent = last_request();
    EXPECT_EQ(sent.method, "PUT");
    EXPECT_EQ(sent.target, "/api/file/" + std::to_string(entry->id) + "/upload");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->hash, md5_of(content));
    // The record's size has to equal the local size; a differing one makes the call fail, as a
    // case below shows.
    EXPECT_EQ(file->size, content.size());
    EXPECT_EQ(*platform.tree().content(static_cast<std::uint64_t>(entry->id)), content);
}

// Content answers that give no record.
struct ContentCase
{
    std::string name;
    FaultStep step;
    bool logged; // "Erreur en modifiant le fichier"
};
API_CASE_PRINTER(ContentCase)

class ContentFailureTest : public WholeFileTest, public ::testing::WithParamInterface<ContentCase>
{
};

TEST_P(ContentFailureTest, NoRecordComesBack)
{
    const ContentCase& c = GetParam();
    const std::string path = dir.child("a.txt");
    write_file(path, "content"); // 7 bytes
    std::unique_ptr<FileInfoCustom> entry(api->create_empty_file("a.txt", root(), md5_of("content")).first);
    ASSERT_NE(entry, nullptr);
    LogFile log;
    // The entry was created before this with a normal answer, so the fault hits only the content
    // request.
    platform.script("PUT", "/api/file/{id}/upload", {c.step});
    EXPECT_EQ(api->modify_file(path, entry->id), nullptr);
    EXPECT_EQ(log.text().find("Erreur en modifiant le fichier") != std::string::npos, c.logged);
}

// Only the unexpected HTTP codes are logged, and 201 is one of them although it means success
// elsewhere. An answer that reports 3 bytes for the 7 sent, or that cannot be parsed, gives no
// record and no such line.
INSTANTIATE_TEST_SUITE_P(
    Answers, ContentFailureTest,
    ::testing::Values(ContentCase{"ServerError", FaultStep::answer(500), true},
                      ContentCase{"Created", FaultStep::answer(201), true},
                      ContentCase{"SizeDiffersFromLocal",
                                  FaultStep::malformed(R"({"id":9,"name":"a.txt","size":3,"hash":"x"})"),
                                  false},
                      ContentCase{"UnreadableSuccess", FaultStep::malformed("not json"), false}),
    API_CASE_NAMES);

TEST_F(WholeFileTest, UnknownEntryGetsNoContent)
{
    const std::string path = dir.child("a.txt");
    write_file(path, "content");
    // The local file is readable, so the null result comes from the id, for which the platform has
    // no entry.
    EXPECT_EQ(api->modify_file(path, 999999), nullptr);
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace apitest
