// Copies a site folder to the user's WebDAV web disk; see SiteUploader for the protocol.
#include "SiteUploader.h"

#include "foundation/UserDefaults.h"
#include "sync/SyncDeviceIdentity.h"

#include <QCoreApplication>
#include <QFile>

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
    return uploader.run(QCoreApplication::arguments().mid(1));
}
