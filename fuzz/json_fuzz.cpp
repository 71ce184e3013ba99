// The JSON checks and readers applied to the platform's answers.
#include "MiscClasses/jsonmethods.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = fuzzinput::text(data, size);
    // Names and types pair up by index, and the count passed with them must not exceed either
    // array's length.
    static const char* const names[] = {"id", "name", "items", "size", "owner"};
    static const int types[] = {jsontype::Uint64, jsontype::String, jsontype::Array, jsontype::UintOrNull,
                                jsontype::Object};
    jsonmethods::verify_json_data(input, names, types, 5);
    rapidjson::Document document;
    // The node check runs only on a parsed object, and with a count of 2 it is given just the "id"
    // and "name" pairs.
    if (jsonmethods::parse(document, input) && document.IsObject())
        jsonmethods::verify_node_data(document, names, types, 2);
    jsonmethods::get_name_value_pairs(input);
    return 0;
}
