#include "sync/Travora2DatabaseCreator.h"

#include "model/DateParser.h"
#include "model/MediaPicture.h"

#include "foundation/Paths.h"
#include "foundation/ResourceBundles.h"
#include "foundation/StringTables.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include "VTGeometryHelper.h"
#include "VTImagesHelper.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QMutex>
#include <QThread>
#include <QThreadPool>

#include <iterator>
#include <new>

namespace {

QString text(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Travora"), QStringLiteral("GenorraCore"));
}

QString uri(const ManagedObject* object)
{
    return object ? object->objectID().URIRepresentation() : QString();
}

// With their values: reading them one record at a time costs a store query each.
QList<ManagedObject*> fetchAll(ManagedObjectContext* context, const QString& entity)
{
    FetchRequest request(entity);
    request.setReturnsObjectsAsFaults(false);
    return context->executeFetchRequest(request);
}

QStringList latin1Keys(std::initializer_list<const char*> names)
{
    QStringList keys;
    for (const char* name : names)
        keys.append(QString::fromLatin1(name));
    return keys;
}
// Each list is built once: the build copies the keys of hundreds of thousands of records.
#define TRAVORA_KEYS(...)                                                                                              \
    ([]() -> const QStringList& {                                                                                      \
        static const QStringList k = latin1Keys({__VA_ARGS__});                                                        \
        return k;                                                                                                      \
    }())

void copyKeys(ManagedObject* from, ManagedObject* to, const QStringList& keys)
{
    for (const QString& key : keys)
        to->setValue(from->value(key), key);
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
    // Pictures still on the pool finish there; their results are dropped with the futures.
    m_pendingPictures.clear();
    m_picturesDone = 0;
    clearIndexes();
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
    indexDocument();
    generateSources();
    generatePersons();
    generateFamilies();
    finishPictures();
    clearIndexes();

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

Travora2DatabaseCreator::Index Travora2DatabaseCreator::indexByOwner(const char* entity, const char* ownerKey) const
{
    Index index;
    const QString key = QString::fromLatin1(ownerKey);
    for (ManagedObject* object : fetchAll(m_genorraContext, QString::fromLatin1(entity)))
        if (ManagedObject* owner = object->toOne(key))
            index[owner].append(object);
    return index;
}

void Travora2DatabaseCreator::clearIndexes()
{
    for (Index* index : {&m_notes, &m_mediaRelations, &m_sourceRelations, &m_personEvents, &m_familyEvents,
                         &m_childRelations})
        index->clear();
}

void Travora2DatabaseCreator::indexDocument()
{
    const std::pair<Index*, std::pair<const char*, const char*>> indexes[] = {
        {&m_notes, {"Note", "object"}},
        {&m_mediaRelations, {"MediaRelation", "mediaContainer"}},
        {&m_sourceRelations, {"SourceRelation", "sourceContainer"}},
        {&m_personEvents, {"PersonEvent", "person"}},
        {&m_familyEvents, {"FamilyEvent", "family"}},
        {&m_childRelations, {"ChildRelation", "family"}},
    };
    constexpr qint64 steps = std::size(indexes) + 1;
    qint64 done = 0;
    for (const auto& [index, what] : indexes) {
        *index = indexByOwner(what.first, what.second);
        if (m_progress)
            m_progress(QStringLiteral("reading"), ++done, steps);
    }
    // Places and coordinates of the events, loaded together rather than one fault at a time.
    fetchAll(m_genorraContext, QStringLiteral("Place"));
    fetchAll(m_genorraContext, QStringLiteral("Coordinate"));
    if (m_progress)
        m_progress(QStringLiteral("reading"), ++done, steps);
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
                 TRAVORA_KEYS("abbreviation", "agency", "author", "date", "place", "publication", "referenceNumber",
                              "referenceType", "title"));
        m_sourceReferences.insert(gnrSource, trvSource);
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
                 TRAVORA_KEYS("firstName", "lastName", "nameMiddle", "namePrefix", "nameSuffix", "isFemale",
                              "isBookmarked"));
        m_personReferences.insert(gnrPerson, trvPerson);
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
    for (ManagedObject* gnrEvent : m_personEvents.value(gnrPerson)) {
        ManagedObject* trvEvent = insert("PersonEvent");
        addInformationFromBaseObject(gnrEvent, trvEvent);
        copyKeys(gnrEvent, trvEvent,
                 TRAVORA_KEYS("address", "agency", "cause", "country", "date", "place", "userDescription", "type"));
        trvEvent->setToOne(trvPerson, QStringLiteral("person"));
        addInformationFromMediaContainer(gnrEvent, trvEvent);
        addInformationFromNoteContainer(gnrEvent, trvEvent);
        addInformationFromSourceContainer(gnrEvent, trvEvent);
        addCoordinateInformationFromEvent(gnrEvent, trvEvent);
    }
}

void Travora2DatabaseCreator::generateFamilies()
{
    const QList<ManagedObject*> families = fetchAll(m_genorraContext, QStringLiteral("Family"));
    qint64 done = 0;
    for (ManagedObject* gnrFamily : families) {
        ManagedObject* trvFamily = insert("Family");
        addInformationFromBaseObject(gnrFamily, trvFamily);
        // A partner or child that was not written leaves the link empty.
        if (ManagedObject* man = gnrFamily->toOne(QStringLiteral("man")))
            trvFamily->setToOne(m_personReferences.value(man), QStringLiteral("man"));
        if (ManagedObject* woman = gnrFamily->toOne(QStringLiteral("woman")))
            trvFamily->setToOne(m_personReferences.value(woman), QStringLiteral("woman"));
        copyKeys(gnrFamily, trvFamily, TRAVORA_KEYS("isBookmarked"));
        for (ManagedObject* gnrRelation : m_childRelations.value(gnrFamily)) {
            ManagedObject* trvRelation = insert("ChildRelation");
            trvRelation->setToOne(trvFamily, QStringLiteral("family"));
            trvRelation->setToOne(m_personReferences.value(gnrRelation->toOne(QStringLiteral("child"))),
                                  QStringLiteral("child"));
            addInformationFromBaseObject(gnrRelation, trvRelation);
        }
        addInformationFromMediaContainer(gnrFamily, trvFamily);
        addInformationFromNoteContainer(gnrFamily, trvFamily);
        addInformationFromSourceContainer(gnrFamily, trvFamily);
        generateFamilyEventsForGNRFamily(gnrFamily, trvFamily);
        if (m_progress && (++done % 1000 == 0 || done == families.size()))
            m_progress(QStringLiteral("families"), done, families.size());
    }
}

void Travora2DatabaseCreator::generateFamilyEventsForGNRFamily(ManagedObject* gnrFamily, ManagedObject* trvFamily)
{
    for (ManagedObject* gnrEvent : m_familyEvents.value(gnrFamily)) {
        ManagedObject* trvEvent = insert("FamilyEvent");
        addInformationFromBaseObject(gnrEvent, trvEvent);
        copyKeys(gnrEvent, trvEvent, TRAVORA_KEYS("address", "cause", "country", "date", "place", "type"));
        trvEvent->setToOne(trvFamily, QStringLiteral("family"));
        addInformationFromMediaContainer(gnrEvent, trvEvent);
        addInformationFromNoteContainer(gnrEvent, trvEvent);
        addInformationFromSourceContainer(gnrEvent, trvEvent);
        addCoordinateInformationFromEvent(gnrEvent, trvEvent);
    }
}

void Travora2DatabaseCreator::addInformationFromMediaContainer(ManagedObject* gnrContainer, ManagedObject* trvContainer)
{
    for (ManagedObject* gnrRelation : m_mediaRelations.value(gnrContainer)) {
        auto* picture = dynamic_cast<MediaPicture*>(gnrRelation->toOne(QStringLiteral("baseMedia")));
        if (!picture)
            continue;
        ManagedObject* trvRelation = insert("MediaRelation");
        ManagedObject* trvPicture = m_baseMediaReferences.value(picture);
        if (!trvPicture) {
            trvPicture = insert("MediaPicture");
            ManagedObject* trvData = insert("MediaPictureData");
            copyKeys(picture, trvPicture, TRAVORA_KEYS("title"));
            trvPicture->setToOne(trvData, QStringLiteral("data"));
            copyKeys(picture, trvPicture, TRAVORA_KEYS("isBookmarked"));
            addInformationFromNoteContainer(picture, trvPicture);
            addInformationFromSourceContainer(picture, trvPicture);
            addInformationFromBaseObject(picture, trvPicture);
            m_baseMediaReferences.insert(picture, trvPicture);
            queuePicture(picture, trvData);
        }
        trvRelation->setToOne(trvPicture, QStringLiteral("baseMedia"));
        trvRelation->setToOne(trvContainer, QStringLiteral("mediaContainer"));
        addInformationFromBaseObject(gnrRelation, trvRelation);
    }
}

void Travora2DatabaseCreator::addInformationFromNoteContainer(ManagedObject* gnrContainer, ManagedObject* trvContainer)
{
    for (ManagedObject* gnrNote : m_notes.value(gnrContainer)) {
        ManagedObject* trvNote = insert("Note");
        trvNote->setToOne(trvContainer, QStringLiteral("object"));
        copyKeys(gnrNote, trvNote, TRAVORA_KEYS("text"));
        addInformationFromBaseObject(gnrNote, trvNote);
    }
}

void Travora2DatabaseCreator::addInformationFromSourceContainer(ManagedObject* gnrContainer, ManagedObject* trvContainer)
{
    for (ManagedObject* gnrRelation : m_sourceRelations.value(gnrContainer)) {
        ManagedObject* trvSource = m_sourceReferences.value(gnrRelation->toOne(QStringLiteral("source")));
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
             TRAVORA_KEYS("latitudeDegrees", "latitudeIsSouth", "latitudeMinutes", "latitudeSeconds", "longitudeDegrees",
                          "longitudeIsWest", "longitudeMinutes", "longitudeSeconds"));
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

std::pair<QByteArray, QByteArray> Travora2DatabaseCreator::companionPNGsFromPictureData(const QByteArray& data)
{
    try {
        const QImage image = VTImagesHelper::createImageRefFromData(data);
        if (image.isNull() || image.height() <= 0)
            return {};
        const QSizeF original(image.size());
        const QImage large = VTImagesHelper::createScaledImageRefFromImageRef(
            image, VTGeometryHelper::proportionallyScaleSize(original, QSizeF(512, 512)));
        // The thumbnail is drawn from whichever of the two has fewer pixels to read.
        const QImage& from = !large.isNull() && large.width() < image.width() ? large : image;
        const QImage small = VTImagesHelper::createScaledImageRefFromImageRef(
            from, VTGeometryHelper::proportionallyScaleSize(original, QSizeF(128, 128)));
        if (large.isNull() || small.isNull())
            return {};
        return {VTImagesHelper::pngDataFromCGImageRef(small), VTImagesHelper::pngDataFromCGImageRef(large)};
    } catch (const std::bad_alloc&) {
        // A picture too large to scale here is left empty like one that cannot be decoded.
        return {};
    }
}

void Travora2DatabaseCreator::queuePicture(MediaPicture* picture, ManagedObject* trvData)
{
    if (!m_pool) {
        // One core stays with this thread, which writes the records and is the longer road.
        m_pool = std::make_unique<QThreadPool>();
        m_pool->setMaxThreadCount(qMax(1, QThread::idealThreadCount() - 1));
    }
    while (m_pendingPictures.size() >= size_t(2 * m_pool->maxThreadCount()))
        takeOldestPicture();
    // The stored bytes are read here: the record belongs to this thread.
    auto task = std::make_shared<std::packaged_task<std::pair<QByteArray, QByteArray>()>>(
        [data = picture->pictureData()] { return companionPNGsFromPictureData(data); });
    m_pendingPictures.push_back({trvData, task->get_future()});
    m_pool->start([task] { (*task)(); });
}

void Travora2DatabaseCreator::takeOldestPicture()
{
    PendingPicture pending = std::move(m_pendingPictures.front());
    m_pendingPictures.pop_front();
    const auto [thumbnail, picture] = pending.pngs.get();
    pending.trvData->setValue(thumbnail, QStringLiteral("thumbnailData"));
    pending.trvData->setValue(picture, QStringLiteral("data"));
    ++m_picturesDone;
    if (m_progress)
        m_progress(QStringLiteral("pictures"), m_picturesDone, -1);
}

void Travora2DatabaseCreator::finishPictures()
{
    while (!m_pendingPictures.empty())
        takeOldestPicture();
}
