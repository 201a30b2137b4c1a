#pragma once

#include "foundation/Error.h"

#include <QHash>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ManagedObject;
class ManagedObjectContext;
class ManagedObjectModel;
class PersistentStoreCoordinator;
class MediaPicture;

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

    // Called for every object kind written and after each picture (the pictures take the time).
    // `done` and `total` count persons, then pictures.
    using ProgressHandler = std::function<void(const QString& stage, qint64 done, qint64 total)>;
    void setProgressHandler(ProgressHandler handler) { m_progress = std::move(handler); }

    // The companion model, read once from the resources.
    [[nodiscard]] static std::shared_ptr<const ManagedObjectModel> travoraModel();
    // PNG of the picture fitted into the size; empty when the picture cannot be drawn.
    [[nodiscard]] static QByteArray imageDataFromMediaPicture(MediaPicture* picture, const QSizeF& size);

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

    ManagedObjectContext* m_genorraContext;
    std::unique_ptr<ManagedObjectContext> m_travoraContext;
    std::shared_ptr<PersistentStoreCoordinator> m_travoraCoordinator;
    QHash<QString, ManagedObject*> m_personReferences;
    QHash<QString, ManagedObject*> m_baseMediaReferences;
    QHash<QString, ManagedObject*> m_sourceReferences;
    QString m_travoraVersion;
    QString m_folder;
    ProgressHandler m_progress;
};
