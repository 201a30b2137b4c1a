#include "model/DatabaseConverter.h"

#include "foundation/Paths.h"
#include "foundation/StringTables.h"
#include "model/CoreDataModelHelper.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/MediaAudio.h"
#include "model/MediaPDF.h"
#include "model/MediaPicture.h"
#include "model/MediaVideo.h"
#include "model/PersonFact.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/SQLiteStore.h"

#include <QColor>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRectF>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#ifdef GENORRA_HAVE_VANTORO
#include "VTColorsHelper.h"
#include "VTGeometryHelper.h"
#endif

namespace {

QString uriOf(const ManagedObject* object)
{
    return object->objectID().URIRepresentation();
}

bool isKind(const ManagedObject* object, const char* entityName)
{
    const EntityDescription* entity = object->entity()->managedObjectModel()->entityNamed(QLatin1String(entityName));
    return entity && object->entity()->isKindOfEntity(entity);
}

QStringList without(QStringList keys, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        keys.removeAll(QLatin1String(name));
    return keys;
}

// Values that older versions kept as sequential (non-keyed) archives of one value.
template <class T>
std::optional<T> unarchiveClassic(const QByteArray& data)
{
    if (data.isEmpty())
        return std::nullopt;
    QDataStream stream(data);
    stream.setVersion(QDataStream::Qt_6_0);
    T value;
    stream >> value;
    if (stream.status() != QDataStream::Ok)
        return std::nullopt;
    return value;
}

QString colorText(const QColor& color)
{
#ifdef GENORRA_HAVE_VANTORO
    return VTColorsHelper::stringFromPlattformColor(color);
#else
    return QStringLiteral("%1;%2;%3").arg(color.redF()).arg(color.greenF()).arg(color.blueF());
#endif
}

QString rectText(const QRectF& r)
{
#ifdef GENORRA_HAVE_VANTORO
    return VTGeometryHelper::stringFromRect(r);
#else
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
#endif
}

// A suffix from the old record names a file in the package: letters and digits only.
QString safeSuffix(const QString& suffix)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
    return plain.match(suffix).hasMatch() ? suffix.toLower() : QStringLiteral("dat");
}

// The media data of a record: the old attribute up to version 4, "data.data" from version 5 on.
QByteArray mediaData(ManagedObject* old, const char* oldAttribute, int version)
{
    if (version <= 4)
        return old->value(QLatin1String(oldAttribute)).toByteArray();
    return old->valueForKeyPath(QStringLiteral("data.data")).toByteArray();
}

// The media setters make the thumbnails and movie conversions a new record would get.
template <class T, class Setter>
bool withMedia(ManagedObject* object, Setter setter)
{
    auto* media = dynamic_cast<T*>(object);
    return media && setter(media);
}

// A record without data stays without a file; data the setter refuses is logged and skipped.
template <class Store>
void storeMediaData(const QByteArray& data, Store store)
{
    if (!data.isEmpty() && !store(data))
        qWarning("ERROR CONVERTING MEDIA, SKIPPING");
}

Error converterError(const QString& description)
{
    return Error(QStringLiteral("Genorra"), 1001, description);
}

} // namespace

int DatabaseConverter::checkIfDatabaseAtPathNeedsMigration(const QString& path)
{
    const QString extension = QFileInfo(path).suffix();
    if (extension != QLatin1String("gnr") && extension != QLatin1String("gnrsql"))
        return -1;
    Error error;
    const auto metadata = PersistentStoreCoordinator::metadataForPersistentStoreOfType({}, path, &error);
    if (!metadata) {
        qWarning("error loading metadata from url '%s': %s", qUtf8Printable(path), qUtf8Printable(error.toString()));
        return -1;
    }
    bool ok = false;
    const int version = metadata->value(CoreDataModelHelper::keyForVersionInStoreMetadata()).toInt(&ok);
    return ok ? version : -1;
}

QString DatabaseConverter::changesStringForConversionFromVersion(int version)
{
    if (version > 9)
        return {};
    return QStringLiteral("- %1").arg(
        StringTables::localizedString(QStringLiteral("_DatabaseConverter_SavedChartsReset"), QStringLiteral("DatabaseConverter")));
}

QString DatabaseConverter::randomIntermediateTargetPathForMigration()
{
    const QString folder = QDir::cleanPath(Paths::applicationSupportFolder()) + QStringLiteral("/Migrations/");
    QString path;
    do {
        path = folder + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".gnrpkg");
    } while (QFileInfo::exists(path));
    return path;
}

QString DatabaseConverter::backupFolder()
{
    return QDir::cleanPath(Paths::applicationSupportFolder()) + QStringLiteral("/Database Migration Backups");
}

std::optional<Error> DatabaseConverter::moveFileToBackupLocation(const QString& path)
{
    const QString folder = backupFolder();
    QDir().mkpath(folder);
    const QFileInfo info(path);
    const QString target = QStringLiteral("%1/%2 Backup %3.%4")
                               .arg(folder, info.completeBaseName(),
                                    QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm")),
                                    info.suffix());
    if (QFileInfo::exists(target))
        return Error(Error::CocoaDomain, 516, QStringLiteral("The backup \"%1\" already exists.").arg(target));
    if (!QFile::rename(path, target))
        return Error(Error::CocoaDomain, 512, QStringLiteral("\"%1\" could not be moved to \"%2\".").arg(path, target));
    return std::nullopt;
}

std::shared_ptr<const ManagedObjectModel> DatabaseConverter::removeAllCustomClassesFromMoM(const QString& modelPath,
                                                                                          Error* error)
{
    QFile file(modelPath);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, converterError(QStringLiteral("The model \"%1\" could not be read.").arg(modelPath)));
        return nullptr;
    }
    // Class names never change the stored form, so the store still accepts the model.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString& line : lines) {
        QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.value(0) != QLatin1String("entity"))
            continue;
        const int classIndex = int(words.indexOf(QStringLiteral("class")));
        if (classIndex > 1)
            words.remove(classIndex, std::min(2, int(words.size()) - classIndex));
        words << QStringLiteral("class") << QStringLiteral("ManagedObject");
        line = words.join(QLatin1Char(' '));
    }
    return ManagedObjectModel::modelFromText(lines.join(QLatin1Char('\n')), error);
}

std::optional<Error> DatabaseConverter::convertDatabaseAtPath(const QString& path, int withVersion,
                                                             const QString& toDatabaseAtPath)
{
    const QString storeType = QFileInfo(path).suffix() == QLatin1String("gnr") ? PersistentStoreCoordinator::BinaryStoreType
                                                                              : PersistentStoreCoordinator::SQLiteStoreType;
    Error error;
    const QString modelPath = CoreDataModelHelper::pathOfMainDatabaseModelForVersion(withVersion);
    if (modelPath.isEmpty() || withVersion > CoreDataModelHelper::currentDatabaseVersion())
        return converterError(QStringLiteral("There is no model of version %1.").arg(withVersion));
    auto model = removeAllCustomClassesFromMoM(modelPath, &error);
    if (!model)
        return error;

    // Opening a store may write to its file (journal mode, metadata); the original stays untouched.
    const QString scratch = Paths::newTemporaryFolder(QStringLiteral("conversion"));
    if (scratch.isEmpty())
        return converterError(QStringLiteral("No temporary folder for the conversion."));
    const QString copy = scratch + QStringLiteral("/database.") + QFileInfo(path).suffix();
    // An SQLite store is copied through SQLite, so what its write-ahead log holds comes along.
    const bool copied = storeType == PersistentStoreCoordinator::SQLiteStoreType
        ? SQLiteStore::copyStoreFile(path, copy, &error)
        : QFile::copy(path, copy);
    if (!copied)
        return Error(Error::CocoaDomain, 260, QStringLiteral("\"%1\" could not be read.").arg(path),
                     {{Error::UnderlyingErrorKey, error.toString()}});
    struct ScratchCleanup
    {
        QString folder;
        ~ScratchCleanup() { QDir(folder).removeRecursively(); }
    } cleanup{scratch};

    // The current version is opened too: it converts as it stands.
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
    if (!coordinator->addPersistentStore(storeType, copy, &error))
        return error;
    ManagedObjectContext oldContext;
    oldContext.setUndoManager(nullptr);
    oldContext.setPersistentStoreCoordinator(coordinator);

    CoreDataPackageController controller(QUrl::fromLocalFile(toDatabaseAtPath));
    controller.setUpdateChangeDates(false);
    std::optional<Error> result = controller.open();
    if (!result) {
        result = migrateOldMOC(&oldContext, withVersion, controller.managedObjectContext());
    }
    if (!result)
        result = controller.save();
    if (!result)
        result = controller.close();
    if (result) {
        controller.close();
        controller.deletePackage();
    }
    return result;
}

std::optional<Error> DatabaseConverter::migrateOldMOC(ManagedObjectContext* oldMOC, int ofVersion,
                                                     ManagedObjectContext* toMOC)
{
    References references;
    const auto save = [toMOC]() -> std::optional<Error> {
        Error error;
        if (toMOC->save(&error))
            return std::nullopt;
        qWarning("%s", qUtf8Printable(error.toString()));
        return error;
    };
    for (const EntityDescription* entity : oldMOC->managedObjectModel()->entities()) {
        if (!entity->subentities().isEmpty() || entity->isAbstract())
            continue;
        const QString name = entity->name();
        const bool isMediaData = name == QLatin1String("MediaPictureData") || name == QLatin1String("MediaAudioData")
                                 || name == QLatin1String("MediaVideoData");
        FetchRequest request(name);
        request.setIncludesSubentities(false);
        if (isMediaData)
            request.setIncludesPropertyValues(false);
        Error error;
        const QList<ManagedObject*> objects = oldMOC->executeFetchRequest(request, &error);
        if (!error.isNull())
            return error;
        for (ManagedObject* object : objects) {
            insertNewManagedObjectWithName(name, object, references, toMOC, ofVersion);
            if (isMediaData) {
                // Keep at most one record's media data in memory.
                if (auto failed = save())
                    return failed;
                oldMOC->refreshObject(object, false);
            }
        }
        if (auto failed = save())
            return failed;
    }
    return std::nullopt;
}

ManagedObject* DatabaseConverter::insertNewManagedObjectWithName(const QString& name, ManagedObject* andCopyFromObject,
                                                                 References& withReferences, ManagedObjectContext* inMOC,
                                                                 int fromVersion)
{
    if (handleNewManagedObjectWithName(name, andCopyFromObject, withReferences, inMOC, fromVersion))
        return nullptr;
    const EntityDescription* entity = inMOC->managedObjectModel()->entityNamed(name);
    if (!entity || entity->isAbstract()) {
        qWarning("DatabaseConverter: no entity \"%s\" in the current model, record skipped", qUtf8Printable(name));
        return nullptr;
    }
    ManagedObject* newObject = inMOC->insertNewObject(entity);
    withReferences.insert(uriOf(andCopyFromObject), newObject);
    const QStringList keys = andCopyFromObject->entity()->attributeNames();
    if (!handleMigrationForPropertiesOfOldObject(andCopyFromObject, newObject, keys, fromVersion))
        copyAttributes(andCopyFromObject, newObject, keys);
    if (entity->attributeNamed(QStringLiteral("globalID"))
        && newObject->value(QStringLiteral("globalID")).toString().isEmpty())
        newObject->setValue(CoreDataModelHelper::uniqueDatabaseIdentifier(), QStringLiteral("globalID"));
    linkRelationships(andCopyFromObject, newObject, withReferences, fromVersion);
    return newObject;
}

void DatabaseConverter::copyAttributes(ManagedObject* oldObject, ManagedObject* newObject, const QStringList& keys)
{
    for (const QString& key : keys) {
        if (!newObject->entity()->attributeNamed(key)) {
            qWarning("%s", qUtf8Printable(QStringLiteral("DatabaseConverter: %1 has no attribute \"%2\", value dropped")
                                              .arg(newObject->entity()->name(), key)));
            continue;
        }
        newObject->setValue(oldObject->value(key), key);
    }
}

void DatabaseConverter::linkRelationships(ManagedObject* oldObject, ManagedObject* newObject, References& references,
                                          int version, const QString& except)
{
    for (const RelationshipDescription* relationship : oldObject->entity()->relationships()) {
        if (relationship->name() != except)
            handleRelationshipDescription(relationship, relationship->name(), oldObject, newObject, references, version);
    }
}

bool DatabaseConverter::handleNewManagedObjectWithName(const QString& name, ManagedObject* old,
                                                       References& references, ManagedObjectContext* inMOC, int version)
{
    if (version <= 11 && name == QLatin1String("MediaPicture")) {
        const QByteArray data = mediaData(old, "pictureData", version);
        if (data.startsWith("%PDF-")) {
            auto* pdf = dynamic_cast<MediaPDF*>(inMOC->insertNewObjectForEntityForName(QStringLiteral("MediaPDF")));
            if (!pdf || !pdf->importPDFFromData(data)) {
                qWarning("ERROR CONVERTING MEDIA, SKIPPING");
                if (pdf)
                    inMOC->deleteObject(pdf);
            } else {
                for (const char* key : {"title", "changeDate", "creationDate"})
                    pdf->setValue(old->value(QLatin1String(key)), QLatin1String(key));
                references.insert(uriOf(old), pdf);
                linkRelationships(old, pdf, references, version);
                return true;
            }
        }
    }
    if (version <= 8 && name == QLatin1String("PersonEvent")) {
        static const QHash<int, QString> factKeys{
            {8, QStringLiteral("_PersonFact_CasteName")},
            {31, QStringLiteral("_PersonFact_NationalID")},
            {32, QStringLiteral("_PersonFact_NationalOrTribalOrigin")},
            {37, QStringLiteral("_PersonFact_PhysicalDescription")},
            {38, QStringLiteral("_PersonFact_Possession")},
            {43, QStringLiteral("_PersonFact_SocialSecurityNumber")},
        };
        const int type = old->value(QStringLiteral("type")).toInt();
        if (factKeys.contains(type)) {
            ManagedObject* fact = inMOC->insertNewObjectForEntityForName(QStringLiteral("PersonFact"));
            references.insert(uriOf(old), fact);
            fact->setValue(old->value(QStringLiteral("userDescription")), QStringLiteral("value"));
            fact->setValue(PersonFact::factTypeForKey(factKeys.value(type)), QStringLiteral("type"));
            if (fact->value(QStringLiteral("globalID")).toString().isEmpty())
                fact->setValue(CoreDataModelHelper::uniqueDatabaseIdentifier(), QStringLiteral("globalID"));
            linkRelationships(old, fact, references, version, QStringLiteral("coordinate"));
            // A fact has no place: drop the coordinate copied before it.
            if (ManagedObject* coordinate = old->toOne(QStringLiteral("coordinate"))) {
                const QString uri = uriOf(coordinate);
                if (ManagedObject* copy = references.value(uri)) {
                    inMOC->deleteObject(copy);
                    references.remove(uri);
                }
            }
            return true;
        }
    }
    if (version <= 9 && name == QLatin1String("SavedChart"))
        return true;
    if (version <= 11
        && (name == QLatin1String("MediaVideoData") || name == QLatin1String("MediaPictureData")
            || name == QLatin1String("MediaAudioData")))
        return true;
    return false;
}

bool DatabaseConverter::handleMigrationForPropertiesOfOldObject(ManagedObject* old, ManagedObject* n,
                                                                const QStringList& keys, int version)
{
    const QString name = old->entity()->name();
    if (version <= 8 && isKind(n, "Source")) {
        copyAttributes(old, n, without(keys, {"page", "certainty"}));
        return true;
    }
    if (version <= 9 && name == QLatin1String("Family")) {
        copyAttributes(old, n, without(keys, {"cached_marriageLocation"}));
        return true;
    }
    if (version <= 9 && name == QLatin1String("Person")) {
        copyAttributes(old, n, without(keys, {"cached_birthLocation", "cached_deathLocation"}));
        return true;
    }
    if (version <= 10 && name == QLatin1String("SavedReport")) {
        copyAttributes(old, n, without(keys, {"attributedStringData"}));
        if (auto html = unarchiveClassic<QString>(old->value(QStringLiteral("attributedStringData")).toByteArray()))
            n->setValue(*html, QStringLiteral("htmlString"));
        return true;
    }
    if (version <= 10 && name == QLatin1String("Label")) {
        copyAttributes(old, n, without(keys, {"color"}));
        if (auto color = unarchiveClassic<QColor>(old->value(QStringLiteral("color")).toByteArray()); color && color->isValid())
            n->setValue(colorText(*color), QStringLiteral("colorComponentsString"));
        return true;
    }
    if (version <= 10 && name == QLatin1String("MediaRelationAssignmentPicture")) {
        copyAttributes(old, n, without(keys, {"rectData"}));
        if (auto rect = unarchiveClassic<QRectF>(old->value(QStringLiteral("rectData")).toByteArray()))
            n->setValue(rectText(*rect), QStringLiteral("rectString"));
        return true;
    }
    if (version <= 11 && name == QLatin1String("MediaAudio")) {
        copyAttributes(old, n, without(keys, {"suffix", "audioData"}));
        const QString suffix = safeSuffix(old->value(QStringLiteral("suffix")).toString());
        storeMediaData(mediaData(old, "audioData", version),
                       [&](const QByteArray& data) { return withMedia<MediaAudio>(n, [&](MediaAudio* audio) {
                           return audio->setAudioData(data, suffix);
                       }); });
        return true;
    }
    if (version <= 11 && name == QLatin1String("MediaPicture")) {
        copyAttributes(old, n, without(keys, {"pictureData"}));
        storeMediaData(mediaData(old, "pictureData", version), [&](const QByteArray& data) {
            return withMedia<MediaPicture>(n, [&](MediaPicture* picture) { return picture->setPictureData(data); });
        });
        return true;
    }
    if (version <= 11 && name == QLatin1String("MediaVideo")) {
        copyAttributes(old, n, without(keys, {"suffix", "videoData"}));
        const QString suffix = safeSuffix(old->value(QStringLiteral("suffix")).toString());
        storeMediaData(mediaData(old, "videoData", version),
                       [&](const QByteArray& data) { return withMedia<MediaVideo>(n, [&](MediaVideo* video) {
                           return video->setVideoData(data, suffix);
                       }); });
        return true;
    }
    return false;
}

void DatabaseConverter::handleRelationshipDescription(const RelationshipDescription* relationship,
                                                      const QString& name, ManagedObject* old, ManagedObject* n,
                                                      References& references, int version)
{
    if (handleMigrationForRelationshipDescription(relationship, name, old, n, references, version))
        return;
    const RelationshipDescription* target = n->entity()->relationshipNamed(name);
    if (!target || target->isToMany() != relationship->isToMany())
        return;
    const auto fits = [target](ManagedObject* copy) {
        return copy && copy->entity()->isKindOfEntity(target->destinationEntity());
    };
    if (relationship->isToMany()) {
        for (ManagedObject* related : old->toMany(name)) {
            ManagedObject* copy = references.value(uriOf(related));
            if (fits(copy))
                n->addObject(copy, name);
        }
    } else if (ManagedObject* related = old->toOne(name)) {
        ManagedObject* copy = references.value(uriOf(related));
        if (fits(copy))
            n->setToOne(copy, name);
    }
}

bool DatabaseConverter::handleMigrationForRelationshipDescription(const RelationshipDescription*, const QString& name,
                                                                  ManagedObject* old, ManagedObject* n,
                                                                  References& references, int version)
{
    ManagedObjectContext* context = n->managedObjectContext();
    const auto copyOf = [&references](ManagedObject* object) {
        return object ? references.value(uriOf(object)) : nullptr;
    };
    const auto newRelation = [context](const char* entity) {
        ManagedObject* relation = context->insertNewObjectForEntityForName(QLatin1String(entity));
        if (relation->value(QStringLiteral("globalID")).toString().isEmpty())
            relation->setValue(CoreDataModelHelper::uniqueDatabaseIdentifier(), QStringLiteral("globalID"));
        return relation;
    };

    if (version <= 9 && name == QLatin1String("label") && isKind(n, "BaseObject")) {
        if (ManagedObject* copy = copyOf(old->toOne(name)); copy && isKind(copy, "Label"))
            n->addObject(copy, QStringLiteral("labels"));
        return true;
    }
    if (version <= 8 && name == QLatin1String("mediaRelations") && isKind(n, "BaseMedia")) {
        for (ManagedObject* related : old->toMany(name)) {
            if (ManagedObject* copy = copyOf(related); copy && isKind(copy, "MediaRelation"))
                n->addObject(copy, QStringLiteral("mediaContainerRelations"));
        }
        return true;
    }
    if (version <= 8 && name == QLatin1String("objects") && isKind(n, "Source")) {
        for (ManagedObject* related : old->toMany(name)) {
            ManagedObject* copy = copyOf(related);
            if (!copy || !isKind(copy, "SourceContainer"))
                continue;
            ManagedObject* relation = newRelation("SourceRelation");
            relation->setToOne(n, QStringLiteral("source"));
            relation->setToOne(copy, QStringLiteral("sourceContainer"));
            relation->setValue(old->value(QStringLiteral("certainty")), QStringLiteral("certainty"));
            relation->setValue(old->value(QStringLiteral("page")), QStringLiteral("page"));
        }
        return true;
    }
    if (version <= 8 && name == QLatin1String("sources") && isKind(n, "BaseObject")) {
        if (!isKind(n, "SourceContainer"))
            return true;
        for (ManagedObject* source : old->toMany(name)) {
            ManagedObject* copy = copyOf(source);
            if (!copy || !isKind(copy, "Source"))
                continue;
            ManagedObject* relation = newRelation("SourceRelation");
            relation->setToOne(n, QStringLiteral("sourceContainer"));
            relation->setToOne(copy, QStringLiteral("source"));
            relation->setValue(source->value(QStringLiteral("certainty")), QStringLiteral("certainty"));
            relation->setValue(source->value(QStringLiteral("page")), QStringLiteral("page"));
        }
        return true;
    }
    if (version <= 7 && name == QLatin1String("object") && isKind(n, "BaseMedia")) {
        ManagedObject* owner = old->toOne(name);
        ManagedObject* copy = copyOf(owner);
        if (copy && isKind(copy, "MediaContainer")) {
            ManagedObject* relation = newRelation("MediaRelation");
            relation->setToOne(copy, QStringLiteral("mediaContainer"));
            relation->setToOne(n, QStringLiteral("baseMedia"));
            const bool isDefault = owner->toOne(QStringLiteral("defaultPictureMedia")) == old;
            relation->setValue(isDefault ? 1.0f : 100.0f, QStringLiteral("order"));
        }
        return true;
    }
    if (version <= 7 && name == QLatin1String("media") && isKind(n, "MediaContainer")) {
        ManagedObject* defaultMedia = old->toOne(QStringLiteral("defaultPictureMedia"));
        int made = 0;
        for (ManagedObject* media : old->toMany(name)) {
            ManagedObject* copy = copyOf(media);
            if (!copy || !isKind(copy, "BaseMedia"))
                continue;
            ManagedObject* relation = newRelation("MediaRelation");
            relation->setToOne(n, QStringLiteral("mediaContainer"));
            relation->setToOne(copy, QStringLiteral("baseMedia"));
            ++made;
            relation->setValue(media == defaultMedia ? 1.0f : float(100 * made), QStringLiteral("order"));
        }
        return true;
    }
    if (version <= 7 && name == QLatin1String("defaultPictureMedia") && isKind(n, "MediaContainer"))
        return true;
    return false;
}
