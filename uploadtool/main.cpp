// Copies a site folder to the user's WebDAV web disk; see SiteUploader for the protocol.
#include "SiteUploader.h"

#include "foundation/UserDefaults.h"
#include "sync/SyncDeviceIdentity.h"

#include <QCoreApplication>
#include <QFile>

#include <atomic>
#include <csignal>

namespace {

// The application cancels an upload with SIGTERM; the run then tidies up on the web disk and ends.
std::atomic<bool> g_cancelled{false};

void requestCancel(int)
{
    g_cancelled.store(true);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Genorra"));
    QCoreApplication::setApplicationName(QStringLiteral("Genorra"));
    QFile output;
    QFile input;
    if (!output.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered) || !input.open(stdin, QIODevice::ReadOnly))
        return SiteUploader::BadArguments;
    SiteUploader uploader(&output, &input, [] {
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        SiteUploader::Settings settings;
        settings.webDiskAddress = QUrl(defaults.stringForKey(SiteUploader::WebDiskAddressKey));
        settings.storedAccountName = defaults.stringForKey(SiteUploader::StoredAccountNameKey);
        if (!settings.storedAccountName.isEmpty()) {
            KeychainSecretStore keyring;
            settings.storedAccountPassword = keyring.readSecret(SiteUploader::StoredAccountSecretKey);
        }
        return settings;
    });
    static_assert(std::atomic<bool>::is_always_lock_free);
    std::signal(SIGTERM, requestCancel);
    uploader.setCancelFlag(&g_cancelled);
    return uploader.run(QCoreApplication::arguments().mid(1));
}
