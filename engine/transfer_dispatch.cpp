/*
 * Hands queued transfers to a pool of slots within a budget for each direction. On the
 * coordinator's thread, start_download and start_upload offer the front of a queue to an idle
 * slot, take it out of the queue once accepted and raise the running count. A slot ending a
 * download may pull the next one through take_next_download on its own thread; it reads the atomic
 * next_on_end_ instead of the plain counters, so a change to the download count or budget has to
 * be followed by refresh_next_on_end.
 */
#include "engine/transfer_dispatch.h"

#include <algorithm>

transfer_dispatch::transfer_dispatch(transfer_queues& queues, hooks calls)
    : queues_(queues), hooks_(std::move(calls))
{
}

void transfer_dispatch::create_pool()
{
    if (!slots_.empty())
        return;
    auto gate = std::make_shared<transfer_gate>(max_threads_);
    bool gated = true;
    const auto add = [&] {
        std::unique_ptr<transfer_slot> slot = transfer_pool::make();
        if (!slot)
            return false;
        // takeGate stands before the && so that it is called on every slot, even after one has
        // refused; a single refusal leaves gated false and the pool without spares.
        gated = slot->takeGate(gate) && gated;
        // The slot's address stays the same when its unique_ptr moves into slots_, so the callback
        // can carry it.
        transfer_slot* raw = slot.get();
        slot->setFinishedCallback([this, raw] { hooks_.finished(raw); });
        slot->setNextTaker(
            [this](const transfer_slot::accept_next& accept) { return take_next_download(accept); });
        slots_.push_back(std::move(slot));
        return true;
    };
    for (int i = 0; i < max_threads_; ++i)
        if (!add())
            return;
    if (!gated)
        return;
    // Slots that wait for a turn: as many more, on which the next downloads
    // start ahead and go on the moment a transfer ends.
    gate_ = gate;
    // With max_threads_ at 2 the pool ends up with four slots, while the gate still lets two
    // through at a time.
    for (int i = 0; i < max_threads_; ++i)
        if (!add())
            return;
}

bool transfer_dispatch::pooled(const transfer_slot* slot) const
{
    return std::any_of(slots_.begin(), slots_.end(),
                       [slot](const std::unique_ptr<transfer_slot>& own) { return own.get() == slot; });
}

int transfer_dispatch::running() const
{
    return static_cast<int>(std::count_if(slots_.begin(), slots_.end(),
                                          [](const auto& slot) { return slot->currentlyRunning(); }));
}

int transfer_dispatch::taken_ahead(const std::function<bool(const remote_ptr&)>& counted) const
{
    int taken = 0;
    for (const auto& slot : slots_) {
        const remote_ptr ahead = slot->takenAhead();
        if (ahead && (!counted || counted(ahead)))
            ++taken;
    }
    return taken;
}

const transfer_slot* transfer_dispatch::uploading(const std::string& path) const
{
    for (const auto& slot : slots_) {
        const local_ptr held = slot->getLocalEvent();
        if (held && held->getSourcePath() == path)
            return slot.get();
    }
    return nullptr;
}

int transfer_dispatch::download_budget() const
{
    // The doubled figure counts downloads started, not transferring: with max_downloads_ at 2,
    // four may be started and the surplus waits at the gate.
    return gate_ ? 2 * max_downloads_ : max_downloads_;
}

// The test is <= where start_download uses <, because the ending download is still counted: at 4
// running of a budget of 4, the end makes 3 and the next one 4 again.
void transfer_dispatch::refresh_next_on_end()
{
    // The start that follows a download's end: the ended one leaves the
    // count and the next takes its place. A transfer waiting for a hold may
    // be queued again at that end, in front.
    next_on_end_.store(running_downloads_ <= download_budget() && hooks_.no_hold_waits());
}

bool transfer_dispatch::take_next_download(const transfer_slot::accept_next& accept)
{
    if (!next_on_end_.load() || !hooks_.may_take_next())
        return false;
    auto downloads = queues_.downloads().lock();
    if (downloads->isEmpty())
        return false;
    const remote_ptr first = downloads->first();
    // The slot accepts before the event is marked and removed, so a refused download stays at the
    // front for a later start.
    if (!first || first->isProcess() || !accept(first))
        return false;
    first->setIsProcess(true);
    downloads->removeFirst();
    return true;
}

void transfer_dispatch::set_capacity(int n)
{
    max_threads_ = n;
    if (gate_)
        gate_->set_capacity(n);
    // This resets the split to equal halves, whatever an earlier balance call had set.
    max_downloads_ = n / 2;
    max_uploads_ = n / 2;
    refresh_next_on_end();
}

void transfer_dispatch::set_max_downloads(int n)
{
    max_downloads_ = n;
    refresh_next_on_end();
}

void transfer_dispatch::balance_for_download(bool uploads_waiting)
{
    max_downloads_ = uploads_waiting ? max_threads_ / 2 : max_threads_;
    // With 4 threads this gives 2 and 2 while uploads wait, else 4 and 0. A budget of 0 only holds
    // back new uploads; those running go on.
    max_uploads_ = uploads_waiting ? max_threads_ / 2 : 0;
    refresh_next_on_end();
}

void transfer_dispatch::balance_for_upload(bool downloads_waiting)
{
    max_downloads_ = downloads_waiting ? max_threads_ / 2 : 0;
    max_uploads_ = downloads_waiting ? max_threads_ / 2 : max_threads_;
    refresh_next_on_end();
}

void transfer_dispatch::download_ended(bool took_next)
{
    // When the slot took the next download itself, one ended and one began, so the count stays.
    if (!took_next)
        --running_downloads_;
    refresh_next_on_end();
}

bool transfer_dispatch::start_download()
{
    if (running_downloads_ >= download_budget())
        return false;
    for (const auto& slot : slots_) {
        if (slot->currentlyRunning())
            continue;
        {
            // One step under the queue's lock: a slot's own take looks at the
            // front's mark under it.
            auto downloads = queues_.downloads().lock();
            if (downloads->isEmpty())
                return false;
            const remote_ptr first = downloads->first();
            // A slot that refuses the event leaves it queued, and the loop offers it to the next
            // idle slot.
            if (!first || first->isProcess() || !slot->setRemoteEvent(first))
                continue;
            first->setIsProcess(true);
            downloads->removeFirst();
        }
        // The count and the published flag are brought up to date before start(), since from then
        // on the slot's thread may end the download and read the flag.
        ++running_downloads_;
        refresh_next_on_end();
        slot->start();
        return true;
    }
    return false;
}

void transfer_dispatch::start_upload()
{
    if (running_uploads_ >= max_uploads_)
        return;
    for (const auto& slot : slots_) {
        if (slot->currentlyRunning())
            continue;
        local_ptr first;
        {
            // The lock covers only the copy of the front: slots never take uploads themselves, so
            // no slot competes for it between here and the removal.
            auto uploads = queues_.uploads().lock();
            if (uploads->isEmpty())
                return;
            first = uploads->first();
        }
        if (!first || first->isProcess() || !slot->setLocalEvent(first))
            continue;
        first->setIsProcess(true);
        {
            auto uploads = queues_.uploads().lock();
            // Removal goes by value, not by position, so it takes out this event even if the front
            // has changed since it was read.
            uploads->removeOne(first);
        }
        ++running_uploads_;
        slot->start();
        return;
    }
}
