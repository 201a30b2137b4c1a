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
    static KeychainSecretStore keyring;
    return keyring;
}

void setStoreForTesting(SyncSecretStore* store)
{
    testStore() = store;
}

} // namespace PublishingSecrets
