// Response header readers: the line splitter, the transport's getters and the
// request layer's required-header check.
#include "fuzz/fuzz_input.h"
#include "http/basic_http_client.h"
#include "http/header_text.h"
#include "http/httpmethods.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = fuzzinput::text(data, size);
    // At most 64 entries: the last one keeps the rest of the input, line breaks included. A
    // carriage return before a cut stays on its line.
    const std::vector<std::string> split = fuzzinput::fields(input, '\n', 64);
    const std::list<std::string> lines(split.begin(), split.end());
    for (const std::string& line : lines) {
        std::string name, value;
        // The strict comparison means at least one byte of the line, such as the separator, ends
        // up in neither name nor value.
        if (header_text::split_header_line(line, name, value))
            FUZZ_CHECK(!name.empty() && name.size() + value.size() < line.size());
    }
    std::string value;
    httpmethods::get_header(lines, "Content-Type", &value);
    unsigned long length = 0;
    httpmethods::get_content_length(lines, length);
    httpmethods::get_content_md5(lines);
    httpmethods::get_location(lines);
    httpmethods::get_chunk_separator(lines);
    // Built on the first input and kept, so the two header checks are registered once rather than
    // again for every input.
    static basic_http_client client = [] {
        basic_http_client c;
        c.add_header_check("X-Brindlecove-Version", "");
        c.add_header_check("X-Other", "1");
        return c;
    }();
    std::string error;
    // Either verdict is fine; only the call itself is exercised.
    client.check_response_headers(lines, &error);
    return 0;
}
