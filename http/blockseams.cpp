#include "http/blockrecords.h"
#include "http/fileanswerparser.h"

#include <atomic>

namespace {
std::atomic<block_interval_source*> interval_source{nullptr};
} // namespace

void block_interval_source::register_source(block_interval_source* source)
{
    interval_source.store(source);
}

block_interval_source* block_interval_source::registered()
{
    return interval_source.load();
}

serviceslot<file_answer_parser>& file_answer_parser_slot()
{
    static serviceslot<file_answer_parser> slot;
    return slot;
}

FileInfoCustom* file_answer_parser::parse(const std::string& body)
{
    const std::shared_ptr<file_answer_parser> parser = file_answer_parser_slot().get();
    return parser ? parser->get_file_infos_from_file_check(body) : nullptr;
}
