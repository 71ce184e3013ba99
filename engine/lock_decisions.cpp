#include "engine/lock_decisions.h"

#include "model/LockType.h"

namespace lock_decisions {

lock_verdict decide(const lock_inputs& in)
{
    const bool recorded = in.recorded != LockType::NoLock;
    if (!in.versions_read || in.platform_locked) {
        if (!in.path_known)
            return {!in.versions_read || in.creation_pending ? lock_act::not_found : lock_act::check_tree};
        if (!in.versions_read)
            return {lock_act::clear_lock, recorded, false};
        // A lock that changed holder is recorded for the new one at once:
        // someone else's lock keeps the file protected.
        const bool switched = (in.recorded == LockType::LockedByMe && !in.locked_by_me) ||
                              (in.recorded == LockType::LockedBySomeoneElse && in.locked_by_me);
        return {lock_act::record_holder, switched, switched || !recorded};
    }
    return {lock_act::follow_unlock, in.path_known && recorded, false};
}

} // namespace lock_decisions
