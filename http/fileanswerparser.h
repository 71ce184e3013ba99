#pragma once

#include "MiscClasses/serviceslot.h"

#include <string>

class FileInfoCustom;

// The platform client's parser of a file upload answer (a JSON object with a
// "file" member, else the root object), registered by the platform client at
// start-up; tests install a double. Without one, no answer is a file.
class file_answer_parser
{
public:
    virtual ~file_answer_parser() = default;
    // A new node owned by the caller, or null when the text is not such an answer.
    virtual FileInfoCustom* get_file_infos_from_file_check(const std::string& body) = 0;

    static FileInfoCustom* parse(const std::string& body);
};

serviceslot<file_answer_parser>& file_answer_parser_slot();
