#include "engine/executor_seams.h"

#include "engine/enginelog.h"

#include <QDateTime>
#include <mutex>

namespace executor_seams {
namespace {

std::mutex& seamMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<error_recorder>& recorderSlot()
{
    static std::shared_ptr<error_recorder> slot;
    return slot;
}

clock& clockSlot()
{
    static clock slot;
    return slot;
}

// Until the error registry is installed the error still reaches the log.
class logging_recorder : public error_recorder
{
public:
    void insufficientRemoteRight(const std::string& path, int task) override
    {
        enginelog::error("[LclE] Erreur droits insuffisants non enregistree, tache=" + std::to_string(task) +
                         " " + path);
    }
    void insufficientRemoteStorage(const std::string& path, long long, qint64 size, int task) override
    {
        enginelog::error("[LclE] Erreur de quota non enregistree, tache=" + std::to_string(task) +
                         " taille=" + std::to_string(size) + " " + path);
    }
    void invalidCase(const std::string& path, const apifunctions&, int task) override
    {
        enginelog::error("[LclE] Erreur de casse non enregistree, tache=" + std::to_string(task) + " " +
                         path);
    }
    void invalidRemoteName(const std::string& path, int task) override
    {
        enginelog::error("[LclE] Erreur de nom invalide non enregistree, tache=" + std::to_string(task) +
                         " " + path);
    }
};

} // namespace

void installErrorRecorder(std::shared_ptr<error_recorder> recorder)
{
    std::lock_guard<std::mutex> lock(seamMutex());
    recorderSlot() = std::move(recorder);
}

bool errorRecorderInstalled()
{
    std::lock_guard<std::mutex> lock(seamMutex());
    return recorderSlot() != nullptr;
}

std::shared_ptr<error_recorder> errorRecorder()
{
    static const std::shared_ptr<error_recorder> fallback = std::make_shared<logging_recorder>();
    std::lock_guard<std::mutex> lock(seamMutex());
    return recorderSlot() ? recorderSlot() : fallback;
}

void installClock(clock now)
{
    std::lock_guard<std::mutex> lock(seamMutex());
    clockSlot() = std::move(now);
}

bool clockInstalled()
{
    std::lock_guard<std::mutex> lock(seamMutex());
    return static_cast<bool>(clockSlot());
}

qint64 nowMs()
{
    clock now;
    {
        std::lock_guard<std::mutex> lock(seamMutex());
        now = clockSlot();
    }
    return now ? now() : QDateTime::currentMSecsSinceEpoch();
}

} // namespace executor_seams
