/*
 * Pins the starting values of a syncjob, its two ways of being copied, and the names and numbers
 * of its enumerations. Each field is set to something other than its default before copying, so a
 * field left out of a copy would show.
 */
#include "MiscClasses/syncjob.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

TEST(SyncJob, DefaultsAndCopies)
{
    const syncjob job;
    EXPECT_EQ(0, job.id);
    EXPECT_EQ("", job.local_folder);
    EXPECT_EQ(0, job.remote_folder_id);
    EXPECT_EQ(brinx::override_mode::NoOverride, job.override_mode);
    EXPECT_EQ(syncmode::TwoWays, job.sync_mode);
    EXPECT_EQ(filewatchertype::Automatic, job.filewatcher_type);
    EXPECT_EQ("none", job.init_priority);

    syncjob a;
    a.id = 4;
    a.local_folder = "/home/x/Sync";
    // Too large for 32 bits, so a narrower field would change it.
    a.remote_folder_id = 9000000000LL;
    a.override_mode = brinx::override_mode::OverrideAuto;
    a.sync_mode = syncmode::OneWayFromClient;
    a.filewatcher_type = filewatchertype::Native;
    a.init_priority = "remote";
    syncjob b;
    // Assignment and copy construction are separate operations, so each is tried.
    b = a;
    const syncjob c(a);
    // The cast gives both pointers the same type, without which the list could not be deduced.
    for (const syncjob* copy : {static_cast<const syncjob*>(&b), &c}) {
        EXPECT_EQ(4, copy->id);
        EXPECT_EQ("/home/x/Sync", copy->local_folder);
        EXPECT_EQ(9000000000LL, copy->remote_folder_id);
        EXPECT_EQ(brinx::override_mode::OverrideAuto, copy->override_mode);
        EXPECT_EQ(syncmode::OneWayFromClient, copy->sync_mode);
        EXPECT_EQ(filewatchertype::Native, copy->filewatcher_type);
        EXPECT_EQ("remote", copy->init_priority);
    }
}

TEST(SyncJob, StoredNamesAndValues)
{
    EXPECT_STREQ("Automatic", filewatchertype_name(filewatchertype::Automatic));
    EXPECT_STREQ("Poller", filewatchertype_name(filewatchertype::Poller));
    EXPECT_STREQ("Native", filewatchertype_name(filewatchertype::Native));
    // The numbers are fixed as well as the names, so putting a new enumerator in front of these
    // would fail here.
    EXPECT_EQ(2, static_cast<int>(syncmode::TwoWays));
    EXPECT_EQ(3, static_cast<int>(brinx::override_mode::OverrideAuto));
    EXPECT_EQ(2, static_cast<int>(filewatchertype::Native));
}

} // namespace RUVED_UNITY_ID
