#pragma once

#include "foundation/Error.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// A store file that arrives from another computer (or that a merge made from what arrived) is looked at
// before it replaces the user's own: it must open, stay within the schema bound and pass SQLite's
// integrity check, and what it would remove of the user's tree is counted, kind by kind, so that the
// user on this computer is asked before a large part goes.
namespace SyncReceivedStore {

// The kinds of records a user would miss, by entity (sub-entities included), in the order they are shown.
enum class Kind { Persons, Families, Events, Sources, Media, MediaFiles };
inline constexpr int KindCount = 6;

// What one store holds of those kinds: global IDs per kind (media file identifiers for MediaFiles), the
// names of its persons by global ID, and the global IDs its own change log names as deleted.
struct Contents
{
    QHash<int, QSet<QString>> ids;
    QHash<QString, QString> personNames;
    QSet<QString> deletionRecordIDs;
};

// One kind's loss: `lost` of the `total` the user's store holds.
struct Loss
{
    Kind kind = Kind::Persons;
    qint64 lost = 0;
    qint64 total = 0;
};

struct Losses
{
    QList<Loss> kinds;          // every kind with a loss
    QStringList personNames;    // the first persons lost, for the question
    qint64 personsLost = 0;
};

// Reads the store file at `path`; refuses (the error says why, as the user should read it) a file over
// the schema bound, someone else's database, one that fails the integrity check or one of another model
// version than this program's when `requireCurrentVersion`.
[[nodiscard]] std::optional<Contents> read(const QString& path, bool requireCurrentVersion, Error* error);

// What `replacement` removes of `own`, leaving out the global IDs in `explained` (deletions made on
// purpose: the user's own change log, or those the merge already asked about).
[[nodiscard]] Losses lossesOf(const Contents& own, const Contents& replacement, const QSet<QString>& explained);

// Whether losing `lost` of `total` is large enough to ask: all of two or more, or at least ten that are
// a quarter or more.
[[nodiscard]] constexpr bool isLargeLoss(qint64 lost, qint64 total)
{
    return lost >= 2 && (lost >= total || (lost >= 10 && lost * 4 >= total));
}
[[nodiscard]] bool isLarge(const Losses& losses);

// The question (a "Select" conflict: "Server" keeps what this computer has, "Client" lets it go) that
// asks the user about `losses`.
[[nodiscard]] QVariantMap question(const Losses& losses);

// How many person names the question shows at most.
inline constexpr int ShownNames = 20;

} // namespace SyncReceivedStore
