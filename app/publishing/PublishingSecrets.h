#pragma once

class SyncSecretStore;

// The keyring the publishing panes keep passwords in: the desktop keyring, or one a test sets.
namespace PublishingSecrets {

[[nodiscard]] SyncSecretStore& store();
// Not owned; null returns to the desktop keyring.
void setStoreForTesting(SyncSecretStore* store);

} // namespace PublishingSecrets
