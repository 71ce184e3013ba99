#include "http/blockrecords.h"
#include "http/fileanswerparser.h"

#include <atomic>

namespace {
std::atomic<block_interval_source*> interval_source{nullptr};
std::atomic<file_answer_parser*> answer_parser{nullptr};
} // namespace

void block_interval_source::register_source(block_interval_source* source)
{
    interval_source.store(source);
}

block_interval_source* block_interval_source::registered()
{
    return interval_source.load();
}

void file_answer_parser::register_parser(file_answer_parser* parser)
{
    answer_parser.store(parser);
}

bool file_answer_parser::registered()
{
    return answer_parser.load() != nullptr;
}

FileInfoCustom* file_answer_parser::parse(const std::string& body)
{
    file_answer_parser* parser = answer_parser.load();
    return parser ? parser->get_file_infos_from_file_check(body) : nullptr;
}
