#pragma once

#include "http/fileanswerparser.h"

// The platform client's reader of block upload answers, for the block
// upload client (file_answer_parser_slot). Start-up installs it, together
// with the block engine's intervals (block_interval_source_slot).
class upload_answer_parser : public file_answer_parser
{
public:
    FileInfoCustom* get_file_infos_from_file_check(const std::string& body) override;
};
