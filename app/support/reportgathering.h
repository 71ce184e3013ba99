#pragma once

#include <string>
#include <vector>

// Puts files into a support report folder, checked before they are
// compressed. Every file made is 0600, a regular file, never reached
// through a link. `forms` are the secrets in every form they are stored in
// (reportupload::stored_forms).
namespace reportgathering {

// Takes the regular file `source` (links are not followed) as `target`:
// text with every secret masked; a database as a consistent copy, the
// configuration database with its tokens and passwords emptied; database
// journals, and other binary content that holds a secret, are left out.
// False when the file was left out or could not be written.
bool take_file(const std::string& source, const std::string& target, const std::vector<std::string>& forms);

// Writes `text` with its secrets masked as `target`.
bool write_text(const std::string& target, const std::string& text, const std::vector<std::string>& forms);

} // namespace reportgathering
