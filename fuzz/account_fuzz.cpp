// The readers of the account, the platform's configuration, the update
// configuration and the password sign-in's token.
#include "api/jsonparsing.h"
#include "fuzz/fuzz_input.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = fuzzinput::text(data, size);
    const std::unique_ptr<accountinfos> account(jsonparsing::get_account_infos(input));
    const std::unique_ptr<serverconfig> config(jsonparsing::get_server_config(input));
    const std::unique_ptr<updateconfig> update(jsonparsing::get_update_config(input));
    jsonparsing::get_auth_token(input);
    jsonparsing::get_error_msg(input);
    return 0;
}
