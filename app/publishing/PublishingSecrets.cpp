/*
 * Hands out the secret store for passwords: on each call a store set by a test wins, otherwise the
 * standard one, made at first need and then kept.
 */
#include "publishing/PublishingSecrets.h"

#include "sync/SyncDeviceIdentity.h"

namespace PublishingSecrets {

namespace {

SyncSecretStore*& testStore()
{
    static SyncSecretStore* store = nullptr;
    return store;
}

} // namespace

SyncSecretStore& store()
{
    if (testStore())
        return *testStore();
    static const std::shared_ptr<SyncSecretStore> standard = SyncSecretStore::standardStore();
    return *standard;
}

void setStoreForTesting(SyncSecretStore* store)
{
    testStore() = store;
}

} // namespace PublishingSecrets
