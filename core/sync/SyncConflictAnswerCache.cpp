#include "sync/SyncConflictAnswerCache.h"

#include "sync/SyncMergeSupport_p.h"

#include <QCryptographicHash>

SyncConflictAnswerCache::SyncConflictAnswerCache(AskUser askUser)
    : m_askUser(std::move(askUser))
{
}

Error SyncConflictAnswerCache::errorWithDescription(const QString& description)
{
    return Error(QStringLiteral("DatabaseSyncManager"), 0, description);
}

bool SyncConflictAnswerCache::syncedObject(SyncedObject* object, const QVariantMap& detectedConflict, QString* result,
                                           Error* error)
{
    const QStringList required{SyncedObject::TypeConflictInfoKey, SyncedObject::DescriptionConflictInfoKey,
                               SyncedObject::ServerStateConflictInfoKey, SyncedObject::ClientStateConflictInfoKey};
    QVariantMap key;
    for (const QString& name : required) {
        if (!detectedConflict.contains(name)) {
            setError(error, errorWithDescription(QStringLiteral("object conflict info doesn't contain %1").arg(name)));
            return false;
        }
        key.insert(name, detectedConflict.value(name));
    }
    key.insert(SyncedObject::ObjectIDConflictInfoKey, object ? object->globalID() : QString());

    // The pages are long; the cache keeps a digest of the five entries.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (auto it = key.cbegin(); it != key.cend(); ++it) {
        const QByteArray name = it.key().toUtf8();
        const QByteArray value = it.value().toString().toUtf8();
        hash.addData(QByteArray::number(name.size()) + ':' + name);
        hash.addData(QByteArray::number(value.size()) + ':' + value);
    }
    const QString cacheKey = QString::fromLatin1(hash.result().toHex());

    const QString type = key.value(SyncedObject::TypeConflictInfoKey).toString();
    const auto found = m_answers.constFind(cacheKey);
    if (found == m_answers.cend()) {
        QString answer;
        if (!m_askUser || !m_askUser(key, &answer)) {
            setError(error, errorWithDescription(QStringLiteral("Unable to report Conflict.")));
            return false;
        }
        m_answers.insert(cacheKey, answer.isNull() ? std::nullopt : std::optional<QString>(answer));
        *result = answer;
        return true;
    }
    const QString cached = found->value_or(QString());
    if ((type == SyncMerge::SelectOrBoth && cached == SyncMerge::Both)
        || (type == SyncMerge::MergeQuestion && cached == SyncMerge::DontMerge)) {
        *result = cached;
        return true;
    }
    setError(error, errorWithDescription(QStringLiteral("conflict appeared twice")));
    return false;
}
