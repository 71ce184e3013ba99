/*
 * Hands out one process-wide slot each for the block engine's interval source and the answer
 * parser, and parses an answer to null when no parser is installed.
 */
#include "http/blockrecords.h"
#include "http/fileanswerparser.h"

serviceslot<block_interval_source>& block_interval_source_slot()
{
    static serviceslot<block_interval_source> slot;
    return slot;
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
