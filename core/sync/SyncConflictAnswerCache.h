#pragma once

#include "model/SyncedObject.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// The conflict answers of one merge run (syncedObject:detectedConflict:result:error: of the merge
// run's manager). Each distinct conflict goes to the user once; a repeated decision to keep both
// objects ("Both") or not to merge ("DontMerge") is answered from the cache, any other repeat is an
// error that ends the run. The merge run plugs its question-and-wait in as `askUser`.
class SyncConflictAnswerCache : public SyncConflictDelegate
{
public:
    // Asks the user; false when the question could not be asked (the run was cancelled). The answer
    // may be a null string.
    using AskUser = std::function<bool(const QVariantMap& conflictInfo, QString* answer)>;

    explicit SyncConflictAnswerCache(AskUser askUser);

    bool syncedObject(SyncedObject* object, const QVariantMap& detectedConflict, QString* result, Error* error) override;

    // The merge run's errors: domain "DatabaseSyncManager", code 0, the text as description.
    [[nodiscard]] static Error errorWithDescription(const QString& description);

    [[nodiscard]] qsizetype size() const { return m_answers.size(); }
    void clear() { m_answers.clear(); }

private:
    AskUser m_askUser;
    // Keyed by the conflict's four entries and the object's "globalID".
    QHash<QString, std::optional<QString>> m_answers;
};
