// The database check on a remote file row whose newest platform version the
// cache holds no row of: the row found is repaired and the chain ends.
#include "tests/engine/executor_command_fixture.h"

#include <set>

using namespace enginetest;

namespace {

class DatabaseCheckChain : public CommandRoad
{
protected:
    // Reads the cache file through a connection of its own, so the test sees what was really
    // stored. Each row comes back as id|task|guid.
    std::vector<std::string> rows() const
    {
        ruvedtest::SqliteFile cache(db->folders_cache_path());
        return cache.rows("SELECT id, task_id, guid FROM RemoteFiles ORDER BY id");
    }
    std::vector<remote_ptr> queuedChecks() const
    {
        std::vector<remote_ptr> out;
        for (const remote_ptr& e : manager->remoteEvents())
            if (e->getEventType() == RemoteEventEntity::DatabaseCheck)
                out.push_back(e);
        return out;
    }
};

TEST_F(DatabaseCheckChain, ANewestVersionMissingFromTheCacheLeavesTheGuidOnTheRowFoundAndTheChainEnds)
{
    const long long f = static_cast<long long>(
        platform.tree().add_file(static_cast<std::uint64_t>(root), "doc.txt", "content", account.id));
    const std::string guid = platform.tree().node(static_cast<std::uint64_t>(f))->guid;
    // An id that gets no row in the cache, though the scripted answer below lists it as the newest
    // version.
    const long long newer = f + 40;
    FileInfoCustom file;
    file.id = f;
    file.name = "doc.txt";
    file.parent_id = root;
    // The file is stored without a guid; that gap is what the check has to fill from the platform.
    ASSERT_TRUE(db->add_file(&file, task, false, true));
    platform.script("GET", "/api/file/{id}/versions",
                    {ruvedtest::FaultStep::malformed("[{\"id\":" + std::to_string(f) +
                                                     "},{\"id\":" + std::to_string(newer) + "}]")});

    remote_ptr first(new RemoteEventEntity(RemoteEventEntity::Generated));
    first->setEventType(RemoteEventEntity::DatabaseCheck);
    first->setTaskId(task);
    EXPECT_TRUE(worker.processRemoteEvent(first));
    EXPECT_TRUE(first->getStatus());
    EXPECT_EQ(std::vector<std::string>{std::to_string(f) + "|" + std::to_string(task) + "|" + guid}, rows());
    EXPECT_EQ(1u,
              lines_with("[CMF] entree BDD nettoyee , fichier:" + std::to_string(f) + " doublons_supprimes:0")
                  .size());

    // The next check finds nothing left to repair and ends the chain.
    std::set<RemoteEventEntity*> run{first.data()};
    // Counts the check run above as the first link. The limit of 10 keeps a chain that never ends
    // from hanging the test.
    int links = 1;
    for (bool more = true; more && links < 10;) {
        more = false;
        for (const remote_ptr& next : queuedChecks()) {
            // A check already run may still be in the queue, so the set of pointers tells old ones
            // from new.
            if (!run.insert(next.data()).second)
                continue;
            EXPECT_TRUE(worker.processRemoteEvent(next));
            more = true;
            ++links;
        }
    }
    // The first check made a repair and queued a second one. That one found nothing to repair and
    // queued no more, so the chain stops at two.
    EXPECT_EQ(2, links);
    EXPECT_EQ(1u, lines_with("[CMF] Consultation des dossiers racines").size());
}

} // namespace
