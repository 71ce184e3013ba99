#pragma once

// Installs the platform client's reader of block upload answers into the
// block upload client (file_answer_parser). Start-up calls it once, together
// with register_block_interval_source().
void register_upload_answer_parser();
