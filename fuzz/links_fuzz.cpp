// The share-link and upload-link readers.
#include "api/jsonparsing.h"
#include "fuzz/fuzz_input.h"

#include <memory>

// Each reader fills a fresh object, so nothing carries over between readers or inputs. The two
// returned pointers are owned here and freed when the run ends.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = fuzzinput::text(data, size);
    ShareLinkEmail link;
    jsonparsing::getShareLink(input, link);
    ShareLinkEmail by_email;
    jsonparsing::getShareLinkByEmail(input, by_email);
    UploadLink upload;
    jsonparsing::getUploadLink(input, upload);
    const std::unique_ptr<dlinkinfos> dlink(jsonparsing::get_dlink_infos(input));
    const std::unique_ptr<ulink_infos> ulink(jsonparsing::get_ulink_infos(input));
    return 0;
}
