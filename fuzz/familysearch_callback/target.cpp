// What the browser and the token requests hand back during a login: the callback URL and the
// form-encoded token replies.
#include "familysearch/FamilySearchCoordinator.h"
#include "familysearch/FamilySearchLoginJobs.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString verifier;
    const QString callback = QStringLiteral("gnrfscallback://login/");
    (void)FamilySearchCoordinator::readCallbackURL(text, callback, QStringLiteral("RT1"), &verifier);
    (void)FamilySearchCoordinator::readCallbackURL(callback + QLatin1Char('?') + text, callback, QStringLiteral("RT1"), &verifier);
    (void)FamilySearchTokenJob::tokenReplyFromString(text);
    (void)FamilySearchCoordinator::isValidDeveloperKey(text);
    return 0;
}
