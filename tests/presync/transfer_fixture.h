#pragma once

// The upload and download handlers against the fake platform, one event at
// a time on the test's thread, with the transfer layer's seams installed as
// at start-up.

#include "api/blockdownloadengine.h"
#include "model/state_manager.h"
#include "presync/eventshandler.h"
#include "tests/presync/pipeline_fixture.h"
#include "tests/presync/transfer_seams.h"

#include <optional>

namespace pipelinetest {

class PresyncTransfers : public PipelineScenario
{
protected:
    void SetUp() override
    {
        PipelineScenario::SetUp();
        install_transfer_seams();
        handler.handle_api_update();
    }
    void TearDown() override
    {
        fake.clear_faults();
        block_download_engine_slot().install(nullptr);
        PipelineScenario::TearDown();
    }

    long long platform_file(const std::string& name, const std::string& content)
    {
        return static_cast<long long>(
            fake.tree().add_file(static_cast<std::uint64_t>(root), name, content, account.id));
    }
    bool on_platform(const std::string& name)
    {
        return fake.tree().child_named(static_cast<std::uint64_t>(root), name).has_value();
    }
    std::size_t requests_to(const std::string& prefix)
    {
        std::size_t n = 0;
        for (const auto& request : fake.requests())
            if (request.target.rfind(prefix, 0) == 0)
                ++n;
        return n;
    }
    // The badge of a path of the task; nullopt when it has none.
    std::optional<FileStatus::FileStatus> badge(const std::string& path)
    {
        FileStatus::FileStatus state = FileStatus::Ok;
        LockType::LockType lock = LockType::Unset;
        if (!state_manager::get_instance()->getState(task, path, state, lock))
            return std::nullopt;
        return state;
    }

    eventshandler handler;
};

} // namespace pipelinetest
