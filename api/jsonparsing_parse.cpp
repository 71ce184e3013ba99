// The one way the platform's answers are parsed, copied or in place.
#include "MiscClasses/logger.h"
#include "api/jsonparsing.h"

#include <cstring>

namespace {

// Where the JSON text starts: after a UTF-8 byte-order mark, if any.
std::size_t json_start(const char* text, std::size_t size)
{
    return size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

// False when arrays and objects nest deeper than the readers may walk.
bool nesting_within(const char* text, std::size_t size, std::size_t limit)
{
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

// A zero byte would end the text early: what follows it would go unread.
bool refuse_text(const char* text, std::size_t size, rapidjson::Document& document)
{
    if (std::memchr(text, '\0', size) != nullptr) {
        logger::error_log("[API] Reponse JSON contenant un octet nul, refusee");
    } else if (!nesting_within(text, size, jsonparsing::max_nesting)) {
        logger::error_log("[API] Reponse JSON trop imbriquee, refusee");
    } else {
        return false;
    }
    document.SetNull();
    return true;
}

} // namespace

bool jsonparsing::parse(const std::string& body, rapidjson::Document& document)
{
    const std::size_t start = json_start(body.data(), body.size());
    const char* text = body.c_str() + start;
    if (refuse_text(text, body.size() - start, document))
        return false;
    document.Parse<rapidjson::kParseIterativeFlag>(text);
    return !document.HasParseError();
}

bool jsonparsing::parse_in_place(std::string& body, rapidjson::Document& document)
{
    const std::size_t start = json_start(body.data(), body.size());
    char* text = &body[0] + start;
    if (refuse_text(text, body.size() - start, document))
        return false;
    document.ParseInsitu<rapidjson::kParseIterativeFlag>(text);
    return !document.HasParseError();
}
