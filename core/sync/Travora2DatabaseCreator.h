#pragma once

#include "foundation/Error.h"

#include <QHash>
#include <QList>
#include <QSizeF>
#include <QString>

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <utility>

class ManagedObject;
class ManagedObjectContext;
class ManagedObjectModel;
class PersistentStoreCoordinator;
class MediaPicture;
class QThreadPool;

// Writes the open family database as the companion app's database: a store of the model "Travora_2"
// whose every object names the desktop object it came from. One creator serves one build; the file it
// made lives in a private folder of its own until the creator goes.
class Travora2DatabaseCreator
{
public:
    explicit Travora2DatabaseCreator(ManagedObjectContext* genorraContext);
    ~Travora2DatabaseCreator();
    Travora2DatabaseCreator(const Travora2DatabaseCreator&) = delete;
    Travora2DatabaseCreator& operator=(const Travora2DatabaseCreator&) = delete;

    // The finished store file, closed (no log beside it); nullopt with the error when the build failed,
    // in which case nothing is left behind.
    std::optional<QString> generateSQLiteDatabaseForTravoraVersion(const QString& travoraVersion,
                                                                   Error* error = nullptr);

    // Called while the document is read ("reading"), every 1,000 persons and families ("persons",
    // "families": `done` of `total`) and for each picture ("pictures": `done`, total unknown).
    using ProgressHandler = std::function<void(const QString& stage, qint64 done, qint64 total)>;
    void setProgressHandler(ProgressHandler handler) { m_progress = std::move(handler); }

    // The companion model, read once from the resources.
    [[nodiscard]] static std::shared_ptr<const ManagedObjectModel> travoraModel();
    // PNG of the picture fitted into the size; empty when the picture cannot be drawn.
    [[nodiscard]] static QByteArray imageDataFromMediaPicture(MediaPicture* picture, const QSizeF& size);
    // The thumbnail (fitted into 128 points) and the picture (fitted into 512 points) as PNG, from one
    // decoding of the stored picture data; empty when it cannot be decoded. Safe on any thread.
    [[nodiscard]] static std::pair<QByteArray, QByteArray> companionPNGsFromPictureData(const QByteArray& data);

    [[nodiscard]] const QString& travoraVersion() const { return m_travoraVersion; }
    [[nodiscard]] int pictureCount() const { return int(m_baseMediaReferences.size()); }

private:
    void setDateFormatsToStore();
    void generateSources();
    void generatePersons();
    void generateFamilies();
    void generatePersonEventsForGNRPerson(ManagedObject* gnrPerson, ManagedObject* trvPerson);
    void generateFamilyEventsForGNRFamily(ManagedObject* gnrFamily, ManagedObject* trvFamily);
    void addInformationFromBaseObject(ManagedObject* gnrObject, ManagedObject* trvObject);
    void addInformationFromMediaContainer(ManagedObject* gnrContainer, ManagedObject* trvContainer);
    void addInformationFromNoteContainer(ManagedObject* gnrContainer, ManagedObject* trvContainer);
    void addInformationFromSourceContainer(ManagedObject* gnrContainer, ManagedObject* trvContainer);
    void addCoordinateInformationFromEvent(ManagedObject* gnrEvent, ManagedObject* trvEvent);
    ManagedObject* insert(const char* entity);
    void cleanUp();
    // Objects of an entity grouped by the record a to-one names, fetched in one go: asking every
    // record for its to-many sets costs one store query per record and relationship.
    using Index = QHash<const ManagedObject*, QList<ManagedObject*>>;
    Index indexByOwner(const char* entity, const char* ownerKey) const;
    void indexDocument();
    void clearIndexes();
    void queuePicture(MediaPicture* picture, ManagedObject* trvData);
    void takeOldestPicture();
    void finishPictures();

    ManagedObjectContext* m_genorraContext;
    std::unique_ptr<ManagedObjectContext> m_travoraContext;
    std::shared_ptr<PersistentStoreCoordinator> m_travoraCoordinator;
    // Companion records by the desktop record they were written for.
    QHash<const ManagedObject*, ManagedObject*> m_personReferences;
    QHash<const ManagedObject*, ManagedObject*> m_baseMediaReferences;
    QHash<const ManagedObject*, ManagedObject*> m_sourceReferences;
    QString m_travoraVersion;
    QString m_folder;
    ProgressHandler m_progress;

    Index m_notes, m_mediaRelations, m_sourceRelations, m_personEvents, m_familyEvents, m_childRelations;
    // Pictures are encoded on a pool while the records are written; their data objects are filled in
    // the order they were queued, and only a few wait at a time so that memory stays bounded.
    struct PendingPicture
    {
        ManagedObject* trvData = nullptr;
        std::future<std::pair<QByteArray, QByteArray>> pngs;
    };
    std::deque<PendingPicture> m_pendingPictures;
    std::unique_ptr<QThreadPool> m_pool;
    qint64 m_picturesDone = 0;
};
