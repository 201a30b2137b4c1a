#include "sync/Travora2DatabaseCreator.h"

#include "model/DateParser.h"
#include "model/MediaPicture.h"

#include "foundation/Paths.h"
#include "foundation/ResourceBundles.h"
#include "foundation/StringTables.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QMutex>

namespace {

QString text(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Travora"), QStringLiteral("GenorraCore"));
}

QString uri(const ManagedObject* object)
{
    return object ? object->objectID().URIRepresentation() : QString();
}

QList<ManagedObject*> fetchAll(ManagedObjectContext* context, const QString& entity)
{
    return context->executeFetchRequest(FetchRequest(entity));
}

void copyKeys(ManagedObject* from, ManagedObject* to, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QString k = QString::fromLatin1(key);
        to->setValue(from->value(k), k);
    }
}

} // namespace

Travora2DatabaseCreator::Travora2DatabaseCreator(ManagedObjectContext* genorraContext) : m_genorraContext(genorraContext) {}

Travora2DatabaseCreator::~Travora2DatabaseCreator()
{
    cleanUp();
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

std::shared_ptr<const ManagedObjectModel> Travora2DatabaseCreator::travoraModel()
{
    static QMutex mutex;
    static std::shared_ptr<const ManagedObjectModel> model;
    QMutexLocker lock(&mutex);
    if (!model) {
        const QString path = ResourceBundles::pathForResource(QStringLiteral("Travora_2"), QStringLiteral("mom"),
                                                              QStringLiteral("models"), QStringLiteral("GenorraCore"));
        Error error;
        model = ManagedObjectModel::modelFromFile(path, &error);
        if (!model)
            qWarning("Travora2DatabaseCreator: model could not be read: %s", qUtf8Printable(error.toString()));
    }
    return model;
}

void Travora2DatabaseCreator::cleanUp()
{
    m_personReferences.clear();
    m_baseMediaReferences.clear();
    m_sourceReferences.clear();
    m_travoraContext.reset();
    m_travoraCoordinator.reset();
}

ManagedObject* Travora2DatabaseCreator::insert(const char* entity)
{
    return m_travoraContext->insertNewObjectForEntityForName(QString::fromLatin1(entity));
}

std::optional<QString> Travora2DatabaseCreator::generateSQLiteDatabaseForTravoraVersion(const QString& travoraVersion,
                                                                                        Error* error)
{
    m_travoraVersion = travoraVersion;
    cleanUp();
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
    // A private folder of this build's own instead of a fixed name in the shared temporary folder.
    m_folder = Paths::newTemporaryFolder(QStringLiteral("Trv2-"));
    auto failed = [&](const QString& detail) -> std::optional<QString> {
        cleanUp();
        if (!m_folder.isEmpty())
            QDir(m_folder).removeRecursively();
        m_folder.clear();
        setError(error, Error(Error::PlatformDomain, 3, text(QStringLiteral("_Travora_BuildFailed")),
                              {{QStringLiteral("NSLocalizedFailureReason"), detail}}));
        return std::nullopt;
    };
    if (m_folder.isEmpty())
        return failed(QStringLiteral("no private temporary folder"));
    const auto model = travoraModel();
    if (!model)
        return failed(QStringLiteral("the companion model is missing"));
    const QString path = QDir(m_folder).filePath(QStringLiteral("Trv2"));
    m_travoraCoordinator = std::make_shared<PersistentStoreCoordinator>(model);
    Error storeError;
    if (!m_travoraCoordinator->addPersistentStore(PersistentStoreCoordinator::SQLiteStoreType, path, &storeError))
        return failed(storeError.localizedDescription());
    m_travoraContext = std::make_unique<ManagedObjectContext>();
    m_travoraContext->setPersistentStoreCoordinator(m_travoraCoordinator);
    m_travoraContext->setUndoManager(nullptr);

    setDateFormatsToStore();
    generateSources();
    generatePersons();
    generateFamilies();

    m_travoraContext->processPendingChanges();
    if (!m_travoraContext->save(&storeError))
        return failed(storeError.localizedDescription());
    // The store closes before its bytes are read, so the file stands alone.
    m_personReferences.clear();
    m_baseMediaReferences.clear();
    m_sourceReferences.clear();
    m_travoraContext.reset();
    PersistentStore* store = m_travoraCoordinator->firstPersistentStore();
    if (store && !m_travoraCoordinator->removePersistentStore(store, &storeError))
        return failed(storeError.localizedDescription());
    m_travoraCoordinator.reset();
    if (QFileInfo::exists(path + QStringLiteral("-wal")) && QFileInfo(path + QStringLiteral("-wal")).size() > 0)
        return failed(QStringLiteral("the store log was left open"));
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    return path;
}

void Travora2DatabaseCreator::setDateFormatsToStore()
{
    QVariantList formats;
    for (const QVariant& entry : DateParser::dateFormats())
        formats.append(entry.toMap().value(QStringLiteral("formatString")).toString());
    PersistentStore* store = m_travoraCoordinator->firstPersistentStore();
    QVariantMap metadata = m_travoraCoordinator->metadataForPersistentStore(store);
    metadata.insert(QStringLiteral("dateFormats"), formats);
    m_travoraCoordinator->setMetadata(metadata, store);
}

void Travora2DatabaseCreator::addInformationFromBaseObject(ManagedObject* gnrObject, ManagedObject* trvObject)
{
    trvObject->setValue(uri(gnrObject), QStringLiteral("objectIDinGNRDatabase"));
}

void Travora2DatabaseCreator::generateSources()
{
    for (ManagedObject* gnrSource : fetchAll(m_genorraContext, QStringLiteral("Source"))) {
        ManagedObject* trvSource = insert("Source");
        copyKeys(gnrSource, trvSource,
                 {"abbreviation", "agency", "author", "date", "place", "publication", "referenceNumber", "referenceType",
                  "title"});
        m_sourceReferences.insert(uri(gnrSource), trvSource);
        addInformationFromBaseObject(gnrSource, trvSource);
        addInformationFromMediaContainer(gnrSource, trvSource);
        addInformationFromNoteContainer(gnrSource, trvSource);
    }
}

void Travora2DatabaseCreator::generatePersons()
{
    const QList<ManagedObject*> persons = fetchAll(m_genorraContext, QStringLiteral("Person"));
    qint64 done = 0;
    for (ManagedObject* gnrPerson : persons) {
        ManagedObject* trvPerson = insert("Person");
        addInformationFromBaseObject(gnrPerson, trvPerson);
        copyKeys(gnrPerson, trvPerson,
                 {"firstName", "lastName", "nameMiddle", "namePrefix", "nameSuffix", "isFemale", "isBookmarked"});
        m_personReferences.insert(uri(gnrPerson), trvPerson);
        addInformationFromMediaContainer(gnrPerson, trvPerson);
        addInformationFromNoteContainer(gnrPerson, trvPerson);
        addInformationFromSourceContainer(gnrPerson, trvPerson);
        generatePersonEventsForGNRPerson(gnrPerson, trvPerson);
        if (m_progress && (++done % 1000 == 0 || done == persons.size()))
            m_progress(QStringLiteral("persons"), done, persons.size());
    }
}

void Travora2DatabaseCreator::generatePersonEventsForGNRPerson(ManagedObject* gnrPerson, ManagedObject* trvPerson)
{
    for (ManagedObject* gnrEvent : gnrPerson->toMany(QStringLiteral("events"))) {
        ManagedObject* trvEvent = insert("PersonEvent");
        addInformationFromBaseObject(gnrEvent, trvEvent);
        copyKeys(gnrEvent, trvEvent, {"address", "agency", "cause", "country", "date", "place", "userDescription", "type"});
        trvEvent->setToOne(trvPerson, QStringLiteral("person"));
        addInformationFromMediaContainer(gnrEvent, trvEvent);
        addInformationFromNoteContainer(gnrEvent, trvEvent);
        addInformationFromSourceContainer(gnrEvent, trvEvent);
        addCoordinateInformationFromEvent(gnrEvent, trvEvent);
    }
}

void Travora2DatabaseCreator::generateFamilies()
{
    for (ManagedObject* gnrFamily : fetchAll(m_genorraContext, QStringLiteral("Family"))) {
        ManagedObject* trvFamily = insert("Family");
        addInformationFromBaseObject(gnrFamily, trvFamily);
        // A partner or child that was not written leaves the link empty.
        if (ManagedObject* man = gnrFamily->toOne(QStringLiteral("man")))
            trvFamily->setToOne(m_personReferences.value(uri(man)), QStringLiteral("man"));
        if (ManagedObject* woman = gnrFamily->toOne(QStringLiteral("woman")))
            trvFamily->setToOne(m_personReferences.value(uri(woman)), QStringLiteral("woman"));
        copyKeys(gnrFamily, trvFamily, {"isBookmarked"});
        for (ManagedObject* gnrRelation : gnrFamily->toMany(QStringLiteral("childRelations"))) {
            ManagedObject* trvRelation = insert("ChildRelation");
            trvRelation->setToOne(trvFamily, QStringLiteral("family"));
            trvRelation->setToOne(m_personReferences.value(uri(gnrRelation->toOne(QStringLiteral("child")))),
                                  QStringLiteral("child"));
            addInformationFromBaseObject(gnrRelation, trvRelation);
        }
        addInformationFromMediaContainer(gnrFamily, trvFamily);
        addInformationFromNoteContainer(gnrFamily, trvFamily);
        addInformationFromSourceContainer(gnrFamily, trvFamily);
        generateFamilyEventsForGNRFamily(gnrFamily, trvFamily);
    }
}

void Travora2DatabaseCreator::generateFamilyEventsForGNRFamily(ManagedObject* gnrFamily, ManagedObject* trvFamily)
{
    for (ManagedObject* gnrEvent : gnrFamily->toMany(QStringLiteral("events"))) {
        ManagedObject* trvEvent = insert("FamilyEvent");
        addInformationFromBaseObject(gnrEvent, trvEvent);
        copyKeys(gnrEvent, trvEvent, {"address", "cause", "country", "date", "place", "type"});
        trvEvent->setToOne(trvFamily, QStringLiteral("family"));
        addInformationFromMediaContainer(gnrEvent, trvEvent);
        addInformationFromNoteContainer(gnrEvent, trvEvent);
        addInformationFromSourceContainer(gnrEvent, trvEvent);
        addCoordinateInformationFromEvent(gnrEvent, trvEvent);
    }
}

void Travora2DatabaseCreator::addInformationFromMediaContainer(ManagedObject* gnrContainer, ManagedObject* trvContainer)
{
    for (ManagedObject* gnrRelation : gnrContainer->toMany(QStringLiteral("mediaRelations"))) {
        auto* picture = dynamic_cast<MediaPicture*>(gnrRelation->toOne(QStringLiteral("baseMedia")));
        if (!picture)
            continue;
        ManagedObject* trvRelation = insert("MediaRelation");
        const QString pictureURI = uri(picture);
        ManagedObject* trvPicture = m_baseMediaReferences.value(pictureURI);
        if (!trvPicture) {
            trvPicture = insert("MediaPicture");
            ManagedObject* trvData = insert("MediaPictureData");
            copyKeys(picture, trvPicture, {"title"});
            trvPicture->setToOne(trvData, QStringLiteral("data"));
            copyKeys(picture, trvPicture, {"isBookmarked"});
            addInformationFromNoteContainer(picture, trvPicture);
            addInformationFromSourceContainer(picture, trvPicture);
            addInformationFromBaseObject(picture, trvPicture);
            trvData->setValue(imageDataFromMediaPicture(picture, QSizeF(128, 128)), QStringLiteral("thumbnailData"));
            trvData->setValue(imageDataFromMediaPicture(picture, QSizeF(512, 512)), QStringLiteral("data"));
            m_baseMediaReferences.insert(pictureURI, trvPicture);
            if (m_progress)
                m_progress(QStringLiteral("pictures"), m_baseMediaReferences.size(), -1);
        }
        trvRelation->setToOne(trvPicture, QStringLiteral("baseMedia"));
        trvRelation->setToOne(trvContainer, QStringLiteral("mediaContainer"));
        addInformationFromBaseObject(gnrRelation, trvRelation);
    }
}

void Travora2DatabaseCreator::addInformationFromNoteContainer(ManagedObject* gnrContainer, ManagedObject* trvContainer)
{
    for (ManagedObject* gnrNote : gnrContainer->toMany(QStringLiteral("notes"))) {
        ManagedObject* trvNote = insert("Note");
        trvNote->setToOne(trvContainer, QStringLiteral("object"));
        copyKeys(gnrNote, trvNote, {"text"});
        addInformationFromBaseObject(gnrNote, trvNote);
    }
}

void Travora2DatabaseCreator::addInformationFromSourceContainer(ManagedObject* gnrContainer, ManagedObject* trvContainer)
{
    for (ManagedObject* gnrRelation : gnrContainer->toMany(QStringLiteral("sourceRelations"))) {
        ManagedObject* trvSource = m_sourceReferences.value(uri(gnrRelation->toOne(QStringLiteral("source"))));
        if (!trvSource)
            continue;
        ManagedObject* trvRelation = insert("SourceRelation");
        trvRelation->setToOne(trvSource, QStringLiteral("source"));
        trvRelation->setToOne(trvContainer, QStringLiteral("sourceContainer"));
        addInformationFromBaseObject(gnrRelation, trvRelation);
    }
}

void Travora2DatabaseCreator::addCoordinateInformationFromEvent(ManagedObject* gnrEvent, ManagedObject* trvEvent)
{
    ManagedObject* place = gnrEvent->toOne(QStringLiteral("assignedPlace"));
    ManagedObject* coordinate = place ? place->toOne(QStringLiteral("coordinate")) : nullptr;
    if (!coordinate)
        return;
    ManagedObject* trvCoordinate = insert("Coordinate");
    copyKeys(coordinate, trvCoordinate,
             {"latitudeDegrees", "latitudeIsSouth", "latitudeMinutes", "latitudeSeconds", "longitudeDegrees",
              "longitudeIsWest", "longitudeMinutes", "longitudeSeconds"});
    trvCoordinate->setToOne(trvEvent, QStringLiteral("object"));
}

QByteArray Travora2DatabaseCreator::imageDataFromMediaPicture(MediaPicture* picture, const QSizeF& size)
{
    const QImage image = picture ? picture->pictureFittingInSize(size) : QImage();
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return {};
    return bytes;
}
