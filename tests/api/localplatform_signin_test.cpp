// The local platform's authorisation page approves only with the password of
// its data folder: a visit without it, a wrong one, or another local user who
// cannot read the folder gets no code and so no token.
#include "api/runtimecontext.h"
#include "tests/api/api_fixture.h"
#include "tests/api/platform_process.h"
#include "tools/localplatform/authorization_visit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using namespace apitest;

namespace {

const std::string verifier = "attacker-verifier-0123456789-0123456789-0123";

std::string page_target()
{
    return "/oauth2/authorize?response_type=code&client_id=" + runtimecontext::default_oauth_client_id() +
           "&redirect_uri=bc-drive%3A%2F%2Foauth&code_challenge=" + PlatformAccounts::s256(verifier) +
           "&code_challenge_method=S256&state=s";
}

std::string post(const std::string& target, const std::string& form)
{
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(form.size()) + "\r\n\r\n" + form;
}

// The code of a redirection to the client's callback, "" when there is none.
std::string code_in(const std::string& answer)
{
    const std::size_t at = answer.find("code=");
    if (answer.find("\r\nLocation: bc-drive://oauth") == std::string::npos || at == std::string::npos)
        return std::string();
    return answer.substr(at + 5, answer.find_first_of("&\r", at) - at - 5);
}

// Every way to the authorisation page without the password, then the token
// grant with whatever code came back; true when a token was handed out.
bool token_without_the_password(unsigned short port)
{
    const std::string get =
        "GET " + page_target() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    for (const std::string& request :
         {get, post(page_target(), ""), post(page_target(), "password="),
          post(page_target(), "password=0123456789abcdef0123456789abcdef0123")}) {
        const std::string code = code_in(raw_exchange(port, request));
        if (code.empty())
            continue;
        const std::string grant =
            "grant_type=authorization_code&client_id=" + runtimecontext::default_oauth_client_id() +
            "&code=" + code + "&redirect_uri=bc-drive%3A%2F%2Foauth&code_verifier=" + verifier;
        if (raw_exchange(port, post("/oauth2/token", grant)).find("access_token") != std::string::npos)
            return true;
    }
    return false;
}

TEST(LocalPlatformSignIn, AVisitWithoutThePasswordGetsNoCodeNorToken)
{
    FakePlatform::Options options;
    options.tls = false;
    FakePlatform platform(options);
    FakeAccount wanted;
    wanted.login = "demo";
    platform.add_account(wanted);

    EXPECT_FALSE(token_without_the_password(platform.port()));

    // The page's form, posted with the password, approves.
    const ruvedtest::AuthorizationVisit visit =
        ruvedtest::authorization_visit(page_target(), platform.authorization_password());
    EXPECT_FALSE(code_in(raw_exchange(platform.port(), post(visit.target, visit.body))).empty());
}

TEST(LocalPlatformSignIn, AnotherLocalUserGetsNoToken)
{
    // A folder others may enter: only the data folder's own rights protect it.
    TempDir top;
    ASSERT_EQ(0, ::chmod(top.path().c_str(), 0755));
    const std::string data = top.child("data");
    PlatformProcess program(data);
    ASSERT_NE(program.port(), 0u);
    const std::string password_file = ruvedtest::authorization_password_file(data);
    struct stat info = {};
    ASSERT_EQ(0, ::stat(password_file.c_str(), &info));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(0, ::stat(data.c_str(), &info));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const std::string state_file = data + "/state.sqlite";
    const auto port = static_cast<unsigned short>(program.port());

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        if (::open(password_file.c_str(), O_RDONLY) >= 0)
            ::_exit(4); // read the password
        if (::open(state_file.c_str(), O_RDONLY) >= 0)
            ::_exit(5); // read the tokens
        ::_exit(token_without_the_password(port) ? 6 : 0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "3: no uid 65534, 4: password read, 5: state read, 6: token issued";
}

TEST(LocalPlatformSignIn, ThePasswordRoadGivesAnotherLocalUserNoToken)
{
    TempDir top;
    PlatformProcess program(top.child("data"));
    ASSERT_NE(program.port(), 0u);
    const auto port = static_cast<unsigned short>(program.port());
    const std::string body = "{\"user\":\"demo\",\"password\":\"demo\"}";
    const std::string request = "POST /api/auth HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                "Content-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    EXPECT_NE(raw_exchange(port, request).find("\"token\""), std::string::npos) << "its own user signs in";

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const std::string answer = raw_exchange(port, request);
        ::_exit(answer.empty() ? 4 : answer.find("\"token\"") != std::string::npos ? 6 : 0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "3: no uid 65534, 4: no answer, 6: token issued";
}

} // namespace

} // namespace RUVED_UNITY_ID
