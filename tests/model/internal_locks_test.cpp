/*
 * Exercises the internal_locks registry, which refuses a path when the same path, an ancestor or a
 * descendant is already registered. A table of path pairs drives two parameterised tests, one for
 * the answer and its log line, one for the probe that must agree with it. Further tests follow
 * release, promotion and lookup, and a last one runs eight threads against the registry at once.
 * The registry is a process-wide singleton, so the fixture discards it before and after each test.
 */
#include "MiscClasses/logger.h"
#include "model/internal_locks.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

using reason = internal_locks::lock_reason;

// Disposing on both sides keeps registrations from leaking between tests, whatever ran earlier in
// the process. locks() asks for the instance on each call, so no pointer from before a dispose is
// kept.
class InternalLocks : public ::testing::Test
{
protected:
    void SetUp() override { internal_locks::dispose(); }
    void TearDown() override { internal_locks::dispose(); }
    internal_locks* locks() { return internal_locks::get_instance(); }
};

// A registration already held, a second path asked for, and what the
// registry answers.
struct ConflictCase
{
    const char* name;
    const char* held;
    const char* asked;
    bool granted;
    const char* log_line; // "" when nothing is logged
};

// GoogleTest finds this overload by argument lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const ConflictCase& c, std::ostream* os)
{
    *os << c.name;
}

class LockConflicts : public InternalLocks, public ::testing::WithParamInterface<ConflictCase>
{
};

// The first path is taken for download and the second for upload, so a refusal doesn't depend on
// both having the same reason. The logger is pointed at a fresh file before the first lock, and
// the file is read after the dispose.
TEST_P(LockConflicts, SecondRegistration)
{
    const ConflictCase& c = GetParam();
    ruvedtest::TempDir dir;
    ASSERT_TRUE(logger::get_instance()->set_logging_to_file(dir.child("log.txt")));
    ASSERT_TRUE(locks()->lock(c.held, internal_locks::download));
    EXPECT_EQ(c.granted, locks()->lock(c.asked, internal_locks::upload));
    logger::dispose(); // flushes every line
    const std::string log = ruvedtest::read_file(dir.child("log.txt"));
    // A granted case has no line of its own to look for, so the test checks that the wording
    // shared by all the refusals is absent.
    if (*c.log_line != '\0')
        EXPECT_NE(std::string::npos, log.find(c.log_line)) << log;
    else
        EXPECT_EQ(std::string::npos, log.find("deja verouille")) << log;
}

// The probe answers as the registration would, and registers nothing.
TEST_P(LockConflicts, ProbeAnswersAsTheRegistrationWould)
{
    const ConflictCase& c = GetParam();
    ASSERT_TRUE(locks()->lock(c.held, internal_locks::download));
    EXPECT_EQ(c.granted, locks()->is_free(c.asked));
    EXPECT_EQ(c.granted, locks()->lock(c.asked, internal_locks::upload));
    // After this release only the second registration can still occupy the asked path. If it was
    // granted, is_free is now false; if it was refused, the path is free again. A probe that
    // registered something would break the second case.
    ASSERT_TRUE(locks()->unlock(c.held));
    EXPECT_EQ(c.granted, !locks()->is_free(c.asked))
        << "free again once the hold ends, unless the probe took it";
}

// A path is an ancestor only up to a slash, so /a/b and /a/bc don't conflict although one string
// begins with the other. Letter case counts. Composed and decomposed accents are the same name: C3
// A9 conflicts with e plus CC 81. A trailing slash makes /a/b/ a child of /a/b, hence the "Parent"
// message rather than "Path".
const ConflictCase conflict_cases[] = {
    {"SamePath", "/a/b", "/a/b", false, "[API] Path deja verouille : /a/b"},
    {"AncestorHeld", "/a/b", "/a/b/c", false, "[API] Parent deja verouille : /a/b - /a/b/c"},
    {"DescendantHeld", "/a/b/c", "/a/b", false, "[API] Enfant deja verouille : /a/b/c - /a/b"},
    {"SharedPrefixIsNoAncestor", "/a/b", "/a/bc", true, ""},
    {"SharedPrefixIsNoDescendant", "/a/bc", "/a/b", true, ""},
    {"OtherLetterCase", "/A/b", "/a/b", true, ""},
    {"NfcHeldNfdAsked", "/a/caf\xc3\xa9", "/a/cafe\xcc\x81", false, "Path deja verouille"},
    {"NfdHeldNfcAsked", "/a/cafe\xcc\x81/x", "/a/caf\xc3\xa9", false, "Enfant deja verouille"},
    {"TrailingSlashOfAncestor", "/a/b", "/a/b/", false, "Parent deja verouille"},
    {"Sibling", "/a/b", "/a/c", true, ""},
};

// The case name becomes part of the test name, which GoogleTest restricts to letters, digits and
// underscores and requires to be unique. New rows have to keep to that.
INSTANTIATE_TEST_SUITE_P(Table, LockConflicts, ::testing::ValuesIn(conflict_cases),
                         [](const ::testing::TestParamInfo<ConflictCase>& info) { return info.param.name; });

TEST_F(InternalLocks, UnlockFreesThePathAndUnknownPathsFail)
{
    EXPECT_FALSE(locks()->unlock("/never"));
    ASSERT_TRUE(locks()->lock("/a/b", internal_locks::download));
    // Refused while the parent is held, and granted two lines further down after the release, so
    // unlocking leaves nothing of /a/b behind.
    EXPECT_FALSE(locks()->lock("/a/b/c", internal_locks::download));
    EXPECT_TRUE(locks()->unlock("/a/b"));
    EXPECT_TRUE(locks()->lock("/a/b/c", internal_locks::download));
    // NFD spelling of an NFC registration releases it.
    ASSERT_TRUE(locks()->lock("/x/caf\xc3\xa9", internal_locks::upload));
    EXPECT_TRUE(locks()->unlock("/x/cafe\xcc\x81"));
}

TEST_F(InternalLocks, PromotionMovesTheRegistration)
{
    // Old path not registered: the new one is still registered.
    EXPECT_TRUE(locks()->promote_lock("/a/b/f", "/a/b", internal_locks::deletion_or_lock));
    EXPECT_TRUE(locks()->is_locked_for("/a/b", internal_locks::deletion_or_lock));
    EXPECT_TRUE(locks()->unlock("/a/b"));

    // New path an ancestor of the old: allowed because the old goes first.
    ASSERT_TRUE(locks()->lock("/a/b/c/f", internal_locks::download));
    EXPECT_TRUE(locks()->promote_lock("/a/b/c/f", "/a/b", internal_locks::deletion_or_lock));
    // False because the promotion has already dropped the old path.
    EXPECT_FALSE(locks()->unlock("/a/b/c/f"));
    // True although /a/b/c was never registered itself: it lies under /a/b, which the promotion
    // has just registered.
    EXPECT_TRUE(locks()->is_locked("/a/b/c"));

    // Refused promotion: the old registration is gone all the same.
    ASSERT_TRUE(locks()->lock("/q/r", internal_locks::download));
    // /a/b is still held from the step above, so /a/b/z is refused as its child. By then /q/r has
    // been given up and isn't restored; a caller that gets false holds neither path.
    EXPECT_FALSE(locks()->promote_lock("/q/r", "/a/b/z", internal_locks::deletion_or_lock));
    EXPECT_FALSE(locks()->is_locked("/q/r"));
}

TEST_F(InternalLocks, LookupsSeeAncestorsOnly)
{
    ASSERT_TRUE(locks()->lock("/a/b", internal_locks::download));
    EXPECT_TRUE(locks()->is_locked("/a/b"));
    EXPECT_TRUE(locks()->is_locked("/a/b/c"));
    // A lookup goes from the path upwards and doesn't see /a/b below /a. Locking /a would
    // nevertheless be refused, as the DescendantHeld row shows, so a false here doesn't mean that
    // the path can be taken.
    EXPECT_FALSE(locks()->is_locked("/a"));
    EXPECT_FALSE(locks()->is_locked("/a/bc"));
    EXPECT_TRUE(locks()->is_locked_for("/a/b/c", internal_locks::download));
    // The ancestor's registration is found, but it was made for download, and the reason has to
    // match too.
    EXPECT_FALSE(locks()->is_locked_for("/a/b/c", internal_locks::upload));
    EXPECT_FALSE(locks()->is_locked_for("/z", internal_locks::download));
}

// Eight threads take and release overlapping paths. Each granted path is
// entered in a set of held paths under a test mutex; a granted path that
// overlaps another held one (same, ancestor or descendant) would be a fault
// of the registry.
TEST_F(InternalLocks, EightThreadsNeverHoldOverlappingPaths)
{
    const std::vector<std::string> paths = {"/t",   "/t/a",   "/t/a/b", "/t/a/b/c", "/t/ab",    "/t/a/c",
                                            "/t/b", "/t/b/a", "/u",     "/u/a",     "/t/a/b/d", "/t/ab/c"};
    // The slash is added before the prefix test so that /t/a and /t/ab count as separate, the same
    // rule the registry keeps.
    auto overlaps = [](const std::string& x, const std::string& y) {
        return x == y || x.rfind(y + "/", 0) == 0 || y.rfind(x + "/", 0) == 0;
    };
    std::mutex held_mutex;
    std::multiset<std::string> held;
    std::atomic<int> violations{0};
    std::atomic<int> granted{0};
    internal_locks* registry = locks();
    logger::get_instance()->set_loggingLevel(LoggingLevel::WARN); // thousands of refusals

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Each thread has a fixed seed of its own (1, 7920, 15839 and so on), so its sequence
            // of paths is the same in every run. How the threads interleave still varies.
            std::mt19937 random(static_cast<unsigned>(t * 7919 + 1));
            for (int i = 0; i < 4000; ++i) {
                const std::string& p = paths[random() % paths.size()];
                const auto why = static_cast<reason>(random() % 3);
                if (!registry->lock(p, why))
                    continue;
                ++granted;
                {
                    std::lock_guard<std::mutex> lock(held_mutex);
                    for (const std::string& other : held)
                        if (overlaps(p, other))
                            ++violations;
                    // The path enters the set after the registry has granted it and leaves before
                    // the registry releases it. With the release first, another thread could be
                    // granted an overlapping path while this one was still in the set, and a
                    // correct registry would be counted as failing.
                    held.insert(p);
                }
                std::this_thread::yield();
                {
                    std::lock_guard<std::mutex> lock(held_mutex);
                    // Erasing by iterator removes one entry. Erasing by value would remove every
                    // equal path from the multiset, including one wrongly held by another thread.
                    held.erase(held.find(p));
                }
                EXPECT_TRUE(registry->unlock(p));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, violations.load());
    // Without a single grant the violation count would be 0 for no good reason.
    EXPECT_GT(granted.load(), 0);
    for (const std::string& p : paths)
        EXPECT_FALSE(registry->is_locked(p)) << p;
    logger::dispose();
}

} // namespace

} // namespace RUVED_UNITY_ID
