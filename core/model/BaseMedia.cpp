#include "model/BaseMedia.h"

#include "foundation/Format.h"
#include "foundation/NotificationCenter.h"
#include "model/CoreDataPackageController.h"
#include "model/MediaContainer.h"
#include "model/MediaRelation.h"
#include "model/RecordSupport_p.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/UndoManager.h"

#include "VTGeometryHelper.h"
#include "VTImagesHelper.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <utility>

namespace {
const QString kTitle = QStringLiteral("title");
const QString kMediaContainerRelations = QStringLiteral("mediaContainerRelations");
} // namespace

// Media whose replaced files wait for the next successful save of their context.
struct MediaFileKeeper
{
    static MediaFileKeeper& instance()
    {
        static MediaFileKeeper keeper;
        return keeper;
    }

    // Made inside the constructor, the notification centre outlives the keeper.
    MediaFileKeeper()
        : m_token(NotificationCenter::defaultCenter().addObserver(
              ManagedObjectContext::DidSaveNotification, nullptr,
              [this](const Notification& n) { contextDidSave(n.object); }))
    {
    }

    void add(BaseMedia* media)
    {
        QMutexLocker lock(&m_mutex);
        m_media[media->managedObjectContext()].insert(media);
    }

    void remove(BaseMedia* media)
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_media.find(media->managedObjectContext());
        if (it == m_media.end())
            return;
        it->remove(media);
        if (it->isEmpty())
            m_media.erase(it);
    }

    void contextDidSave(const void* context)
    {
        QSet<BaseMedia*> media;
        {
            QMutexLocker lock(&m_mutex);
            media = m_media.take(context);
        }
        for (BaseMedia* m : std::as_const(media))
            m->removeUnreferencedKeptFiles();
    }

    QMutex m_mutex;
    QHash<const void*, QSet<BaseMedia*>> m_media;
    ObserverToken m_token;
};

BaseMedia::~BaseMedia()
{
    if (!m_keptFileIdentifiers.isEmpty())
        MediaFileKeeper::instance().remove(this);
}

QSet<QString> BaseMedia::syncedAttributeNames() const
{
    return SourceContainer::syncedAttributeNames() + QSet<QString>{kTitle, QStringLiteral("isBookmarked")};
}

QSet<QString> BaseMedia::syncedToManyRelationNames() const
{
    return SourceContainer::syncedToManyRelationNames() + QSet<QString>{kMediaContainerRelations};
}

QSet<QString> BaseMedia::requiredAttributesAfterSyncing() const
{
    return SourceContainer::requiredAttributesAfterSyncing() + QSet<QString>{kMediaContainerRelations};
}

QImage BaseMedia::picture()
{
    return icon();
}

QImage BaseMedia::createPictureImageRef()
{
    return {};
}

QImage BaseMedia::thumbnail()
{
    return icon();
}

QImage BaseMedia::icon()
{
    return {};
}

QString BaseMedia::fileNameForName(const QString&) const
{
    return {};
}

QString BaseMedia::fileNameForName(const QString& name, const QString&) const
{
    return fileNameForName(name);
}

bool BaseMedia::saveToPath(const QString&)
{
    return false;
}

bool BaseMedia::isBookmarked() const
{
    return flag(QStringLiteral("isBookmarked"));
}

bool BaseMedia::isEmpty() const
{
    if (!title().isEmpty())
        return false;
    return SourceContainer::isEmpty();
}

QString BaseMedia::entityNameForMediaRelationAssignment() const
{
    return {};
}

QString BaseMedia::title() const
{
    return modelValue(kTitle).toString();
}

void BaseMedia::setTitle(const QString& title)
{
    setValue(RecordSupport::textOrNil(title), kTitle);
}

QList<MediaRelation*> BaseMedia::mediaContainerRelations() const
{
    QList<MediaRelation*> result;
    for (ManagedObject* o : toMany(kMediaContainerRelations))
        if (auto* relation = dynamic_cast<MediaRelation*>(o))
            result.append(relation);
    return result;
}

MediaRelation* BaseMedia::findRelationToMediaContainer(const MediaContainer* container) const
{
    if (!container)
        return nullptr;
    for (MediaRelation* relation : mediaContainerRelations())
        if (relation->mediaContainer() == container)
            return relation;
    return nullptr;
}

QString BaseMedia::objectDescriptionsForAllRelatedMediaContainers() const
{
    QStringList descriptions;
    for (MediaRelation* relation : mediaContainerRelations()) {
        const MediaContainer* container = relation->mediaContainer();
        descriptions.append(container ? container->objectDescription() : QString());
    }
    return descriptions.join(QStringLiteral(", "));
}

QDateTime BaseMedia::dateForSorting() const
{
    double sum = 0;
    int count = 0;
    for (MediaRelation* relation : mediaContainerRelations()) {
        const QDateTime date = relation->dateForSorting();
        if (!date.isValid())
            continue;
        sum += double(date.toMSecsSinceEpoch());
        ++count;
    }
    // Without a dated link there is no mean: such media sort as undated.
    if (count == 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(sum / count), Qt::UTC);
}

QString BaseMedia::dateStringForSearching() const
{
    const QList<MediaRelation*> relations = mediaContainerRelations();
    if (relations.isEmpty())
        return {};
    const MediaContainer* container = relations.last()->mediaContainer();
    return container ? container->dateStringForSearching() : QString();
}

QString BaseMedia::objectDescriptionKey() const
{
    return {};
}

QString BaseMedia::objectDescription() const
{
    const QString key = objectDescriptionKey();
    if (key.isEmpty())
        return SourceContainer::objectDescription();
    QString format = RecordSupport::coreString(key, QStringLiteral("ObjectDescriptions"));
    if (format == key)
        format = RecordSupport::coreString(key, QStringLiteral("MediaObjectDescriptions"));
    const QString t = title();
    return Format::stringWithFormat(format, t.isNull() ? QString(QLatin1String("")) : t,
                                    objectDescriptionsForAllRelatedMediaContainers());
}

void BaseMedia::didChangeValueForKey(const QString& key, SetMutation mutation, const QList<ManagedObject*>& objects)
{
    SourceContainer::didChangeValueForKey(key, mutation, objects);
    if (key != kMediaContainerRelations || isDeleted() || toManyCount(kMediaContainerRelations) > 0)
        return;
    ManagedObjectContext* context = managedObjectContext();
    if (!context)
        return;
    // Undo and redo restore the medium together with its links; deleting it here would break that.
    if (const UndoManager* undo = context->undoManager(); undo && (undo->isUndoing() || undo->isRedoing()))
        return;
    context->deleteObject(this);
}

void BaseMedia::keepFilesUntilSaved(const QStringList& identifiers)
{
    bool added = false;
    for (const QString& identifier : identifiers) {
        if (identifier.isEmpty() || m_keptFileIdentifiers.contains(identifier))
            continue;
        m_keptFileIdentifiers.append(identifier);
        added = true;
    }
    if (added && managedObjectContext())
        MediaFileKeeper::instance().add(this);
}

void BaseMedia::removeUnreferencedKeptFiles()
{
    const QStringList kept = std::exchange(m_keptFileIdentifiers, {});
    CoreDataPackageController* controller = coreDataPackageController();
    if (!controller)
        return;
    QSet<QString> referenced;
    if (!isDeleted()) {
        for (const QString& key : fileIdentifierKeys())
            referenced.insert(identifierForKey(key));
    }
    // An undo after the save may name the replaced file again: it stays while one can.
    for (const QString& identifier : kept) {
        if (!referenced.contains(identifier))
            controller->removeFileForIdentifierOnceNotUndoable(identifier);
    }
}

void BaseMedia::setFileIdentifier(const QVariant& value, const QString& key, QString& remembered)
{
    const QString text = value.toString();
    remembered = text.isEmpty() ? primitiveValueForKey(key).toString() : text;
    setModelValue(text.isNull() ? QVariant() : QVariant(text), key);
}

QString BaseMedia::identifierForKey(const QString& key) const
{
    return modelValue(key).toString();
}

QString BaseMedia::filePathForIdentifierKey(const QString& key) const
{
    const QString identifier = identifierForKey(key);
    CoreDataPackageController* controller = coreDataPackageController();
    if (identifier.isEmpty() || !controller)
        return {};
    return controller->urlForFileIdentifier(identifier).toLocalFile();
}

QByteArray BaseMedia::dataForIdentifierKey(const QString& key) const
{
    const QString identifier = identifierForKey(key);
    CoreDataPackageController* controller = coreDataPackageController();
    if (identifier.isEmpty() || !controller)
        return {};
    return controller->dataForFileIdentifier(identifier);
}

bool BaseMedia::fileHasContentForIdentifierKey(const QString& key) const
{
    const QString path = filePathForIdentifierKey(key);
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isFile() && info.isReadable() && info.size() > 0;
}

QImage BaseMedia::cachedThumbnail(bool addToCache)
{
    const QString identifier = identifierForKey(QStringLiteral("thumbnailFileIdentifier"));
    CoreDataPackageController* controller = coreDataPackageController();
    if (identifier.isEmpty() || !controller)
        return {};
    const QVariant cached = controller->objectFromCacheForIdentifier(identifier);
    if (cached.canConvert<QImage>())
        return cached.value<QImage>();
    const QImage image = VTImagesHelper::createImageRefFromPNGData(controller->dataForFileIdentifier(identifier));
    if (addToCache && !image.isNull())
        controller->addObjectToCache(image, identifier);
    return image;
}

QImage BaseMedia::createCGImageForThumbnailFromCache()
{
    const QString identifier = identifierForKey(QStringLiteral("thumbnailFileIdentifier"));
    CoreDataPackageController* controller = coreDataPackageController();
    if (identifier.isEmpty() || !controller)
        return {};
    const QImage cached = controller->cgImageRefFromCacheForIdentifier(identifier);
    if (!cached.isNull())
        return cached;
    return VTImagesHelper::createImageRefFromPNGData(controller->dataForFileIdentifier(identifier));
}

QImage BaseMedia::fittedThumbnail(const QSizeF& size, bool imageCache)
{
    const QString identifier = identifierForKey(QStringLiteral("thumbnailFileIdentifier"));
    CoreDataPackageController* controller = coreDataPackageController();
    if (identifier.isEmpty() || !controller)
        return {};
    const QString key = identifier + Format::stringWithFormat(QStringLiteral("_%dx%d"), int(size.width()), int(size.height()));
    if (imageCache) {
        const QImage cached = controller->cgImageRefFromCacheForIdentifier(key);
        if (!cached.isNull())
            return cached;
    } else if (const QVariant cached = controller->objectFromCacheForIdentifier(key); cached.canConvert<QImage>()) {
        return cached.value<QImage>();
    }
    const QImage thumb = VTImagesHelper::createImageRefFromPNGData(controller->dataForFileIdentifier(identifier));
    if (thumb.isNull() || thumb.height() <= 0)
        return {};
    const QSizeF fitted = VTGeometryHelper::proportionallyScaleSize(QSizeF(thumb.size()), size);
    const QImage image = VTImagesHelper::createScaledImageRefFromImageRef(thumb, fitted);
    if (image.isNull())
        return {};
    if (imageCache)
        controller->addCGImageRefToCache(image, key);
    else
        controller->addObjectToCache(image, key);
    return image;
}

void BaseMedia::registerAccessors()
{
    const QString c = QStringLiteral("BaseMedia");
    RecordAccessors::getter(c, QStringLiteral("dateForSorting"), &BaseMedia::dateForSorting);
    RecordAccessors::getter(c, QStringLiteral("objectDescriptionsForAllRelatedMediaContainers"),
                            &BaseMedia::objectDescriptionsForAllRelatedMediaContainers);
}
