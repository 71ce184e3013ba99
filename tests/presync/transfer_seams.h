#pragma once

// The transfer layer's seams, installed as the start-up installs them, for
// tests that upload and download through the platform client.
#include "app/startup/startupseams.h"

#include <algorithm>
#include <string>
#include <vector>

namespace pipelinetest {

inline void install_transfer_seams()
{
    const std::vector<std::string> transfers{"upload_answer_parser", "block_interval_source",
                                             "file_versions_reader", "worker_download_sequence",
                                             "block_download_engine"};
    for (const startupseam& seam : startup_seams())
        if (std::find(transfers.begin(), transfers.end(), seam.name) != transfers.end())
            seam.install();
}

} // namespace pipelinetest
