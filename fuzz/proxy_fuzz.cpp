// Proxy texts: the environment's form and the saved URL form.
#include "fuzz/fuzz_input.h"
#include "http/proxy.h"
#include "http/proxy_methods.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = fuzzinput::text(data, size);
    userconfig::ProxyConfig settings;
    // Limits are checked only for a text the parser accepts; after a refusal the settings are not
    // looked at. Port 0 passes.
    if (Proxy::parse(settings, QString::fromStdString(input))) {
        FUZZ_CHECK(settings.proxyport <= 65535);
        FUZZ_CHECK(settings.proxypass.find_first_of("\r\n") == std::string::npos);
    }
    std::string scheme, user, password, host;
    unsigned int port = 0;
    // The out values are likewise judged only on success.
    if (proxy_methods::parse_proxy_url(input, scheme, user, password, host, port))
        FUZZ_CHECK(port <= 65535);
    return 0;
}
