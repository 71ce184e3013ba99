/*
 * Writes the add actions of a block action list as JSON text and builds such a list back from that
 * text. Just position and length make the trip, so the rebuilt adds carry empty digests. Reading
 * is all or nothing: one bad entry makes the whole result null, while an empty array gives an
 * empty list.
 */
#include "transfer/offsetstext.h"

#include <limits>
#include <memory>
#include <rapidjson/document.h>

namespace offsetstext {

std::string generate_json_from_add_blocks(const blockactionlist& actions)
{
    std::string text = "{ \"offsets\": [ ";
    bool first = true;
    for (const blockactionbase* action : actions) {
        // Testing the type first is what makes the cast below valid.
        if (!action || action->get_type() != blockactionbase::ADD)
            continue;
        const auto* add = static_cast<const baaddblock*>(action);
        if (!first)
            text += ", ";
        first = false;
        text += "{ \"position\": " + std::to_string(add->position) +
                ", \"length\": " + std::to_string(add->length) + " }";
    }
    text += " ] }";
    return text;
}

blockactionlist* generate_add_blocks_from_json(const std::string& text)
{
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    if (document.HasParseError() || !document.IsObject())
        return nullptr;
    const auto offsets = document.FindMember("offsets");
    if (offsets == document.MemberEnd() || !offsets->value.IsArray())
        return nullptr;
    // The early returns in the loop free the half-built list through this guard; release() at the
    // end passes ownership to the caller.
    std::unique_ptr<blockactionlist, void (*)(blockactionlist*)> actions(new blockactionlist(),
                                                                         &free_action_list);
    for (const auto& entry : offsets->value.GetArray()) {
        if (!entry.IsObject())
            return nullptr;
        const auto position = entry.FindMember("position");
        const auto length = entry.FindMember("length");
        // IsUint64 has to come before GetUint64, which needs that type. A position of -1 or 1.5 is
        // refused, and so is a length of 4294967296, which the cast below would cut to 0.
        if (position == entry.MemberEnd() || length == entry.MemberEnd() || !position->value.IsUint64() ||
            !length->value.IsUint64() ||
            length->value.GetUint64() > std::numeric_limits<std::uint32_t>::max())
            return nullptr;
        actions->push_back(new baaddblock(position->value.GetUint64(),
                                          static_cast<std::uint32_t>(length->value.GetUint64()), ""));
    }
    return actions.release();
}

} // namespace offsetstext
