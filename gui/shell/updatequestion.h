#pragma once

// Asks whether to install a verified update now, in the program's message
// box. True only when the user chose Install; Cancel and Escape decline.
namespace updatequestion {

bool ask();

} // namespace updatequestion
