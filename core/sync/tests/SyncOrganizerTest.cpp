/*
 * Checks how a SyncOrganizer makes itself known through a static pointer, and how its register of
 * database URLs in use accepts, refuses and forgets entries. Each test makes an organizer on the
 * stack; the first expects the pointer to be null before and after its life, so no organizer may
 * outlive its test.
 */
#include "sync/SyncOrganizer.h"

#include <gtest/gtest.h>

namespace {

TEST(SyncOrganizer, existsOnlyWhileTheApplicationKeepsOne)
{
    EXPECT_EQ(SyncOrganizer::getSyncOrganizer(), nullptr);
    {
        SyncOrganizer organizer;
        EXPECT_EQ(SyncOrganizer::getSyncOrganizer(), &organizer);
    }
    EXPECT_EQ(SyncOrganizer::getSyncOrganizer(), nullptr);
}

TEST(SyncOrganizer, inUseRegisterRefusesDoublesAndTheSyncingDatabase)
{
    SyncOrganizer organizer;
    const QUrl a = QUrl::fromLocalFile(QStringLiteral("/data/a.gnrpkg"));
    EXPECT_FALSE(organizer.registerDatabaseURLAsInUse(QUrl()));
    EXPECT_TRUE(organizer.registerDatabaseURLAsInUse(a));
    EXPECT_FALSE(organizer.registerDatabaseURLAsInUse(a));
    // A trailing slash names the same package, so this is a double of a.
    EXPECT_FALSE(organizer.registerDatabaseURLAsInUse(QUrl::fromLocalFile(QStringLiteral("/data/a.gnrpkg/"))));

    const QUrl syncing = QUrl::fromLocalFile(QStringLiteral("/data/s.gnrpkg"));
    organizer.setCurrentlySyncingDatabaseURL(syncing);
    EXPECT_FALSE(organizer.registerDatabaseURLAsInUse(syncing));
    // An empty URL lifts the mark. The URL refused above must be accepted now, so the refusal may
    // not have registered it.
    organizer.setCurrentlySyncingDatabaseURL({});
    EXPECT_TRUE(organizer.registerDatabaseURLAsInUse(syncing));
}

TEST(SyncOrganizer, unregisterIgnoresTrailingSlashAndUnknownURLs)
{
    SyncOrganizer organizer;
    EXPECT_TRUE(organizer.registerDatabaseURLAsInUse(QUrl::fromLocalFile(QStringLiteral("/data/a.gnrpkg"))));
    EXPECT_FALSE(organizer.unregisterDatabaseURLAsInUse(QUrl()));
    EXPECT_FALSE(organizer.unregisterDatabaseURLAsInUse(QUrl::fromLocalFile(QStringLiteral("/data/b.gnrpkg"))));
    EXPECT_TRUE(organizer.unregisterDatabaseURLAsInUse(QUrl::fromLocalFile(QStringLiteral("/data/a.gnrpkg/"))));
    EXPECT_TRUE(organizer.databaseURLsInUse().isEmpty());
    // The call with the slash removed the entry, so nothing is left to unregister.
    EXPECT_FALSE(organizer.unregisterDatabaseURLAsInUse(QUrl::fromLocalFile(QStringLiteral("/data/a.gnrpkg"))));
}

} // namespace
