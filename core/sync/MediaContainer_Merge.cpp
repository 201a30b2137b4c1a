#include "model/BaseMedia.h"
#include "model/MediaAudio.h"
#include "model/MediaContainer.h"
#include "model/MediaPDF.h"
#include "model/MediaPicture.h"
#include "model/MediaRelation.h"
#include "model/MediaURL.h"
#include "model/MediaVideo.h"

#include "sync/SyncMergeSupport_p.h"

#include "VTImagesHelper.h"

#include <QFileInfo>
#include <QImageReader>

#include <mutex>

using namespace SyncMerge;

namespace {

QVariantMap similarityEntry(const char* name, const char* type, double weight)
{
    return {{QStringLiteral("attributeName"), QString::fromLatin1(name)},
            {QStringLiteral("type"), QString::fromLatin1(type)},
            {QStringLiteral("weight"), weight}};
}

const QString kMediaRelations = QStringLiteral("mediaRelations");
const QString kThumbnail = QStringLiteral("thumbnailFileIdentifier");

} // namespace

// MediaContainer --------------------------------------------------------------------------------

bool MediaContainer::hasEqualData(SyncedObject* other)
{
    if (!NoteContainer::hasEqualData(other))
        return false;
    const QList<ManagedObject*> mine = toMany(kMediaRelations);
    const QList<ManagedObject*> theirs = other->toMany(kMediaRelations);
    return mine.size() == theirs.size()
        && QSet<ManagedObject*>(mine.begin(), mine.end()) == QSet<ManagedObject*>(theirs.begin(), theirs.end());
}

bool MediaContainer::mergeWithObject(SyncedObject* object, SyncConflictDelegate* withDelegate, Error* andError)
{
    if (!NoteContainer::mergeWithObject(object, withDelegate, andError))
        return false;
    const QList<SyncedObject*> mine = SyncMerge::toMany(this, kMediaRelations);
    const QList<SyncedObject*> theirs = SyncMerge::toMany(object, kMediaRelations);
    for (SyncedObject* link : theirs)
        addObject(link, kMediaRelations);
    PairRule rule;
    rule.type = Select;
    rule.excludeEachOther = true;
    rule.forceQuestion = [](SyncedObject* r, SyncedObject* o) {
        return r->toOne(QStringLiteral("baseMedia")) == o->toOne(QStringLiteral("baseMedia"))
            && r->toOne(QStringLiteral("mediaContainer")) == o->toOne(QStringLiteral("mediaContainer"));
    };
    return mergeRelatedObjects(mine, theirs, rule, withDelegate, andError);
}

bool MediaContainer::finishedSyncing(ManagedObjectContext* clientContext, Error* error)
{
    if (!NoteContainer::finishedSyncing(clientContext, error))
        return false;
    FetchRequest request(QStringLiteral("MediaRelation"));
    request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("mediaContainer=%@"), {variant()}));
    request.setSortDescriptors({SortDescriptor(QStringLiteral("order"), true)});
    Error fetchError;
    QList<ManagedObject*> links = managedObjectContext()->executeFetchRequest(request, &fetchError);
    if (!fetchError.isNull())
        return setError(error, fetchError), false;
    links.removeIf([](ManagedObject* o) { return o->isDeleted(); });

    // Equal orders after a merge: the first of a run keeps its value, the others spread evenly up to
    // the next value, or 10 apart after the last link.
    ManagedObject* previous = nullptr;
    QList<ManagedObject*> pending;
    const auto orderOf = [](ManagedObject* link) { return link->value(QStringLiteral("order")).toDouble(); };
    for (ManagedObject* link : std::as_const(links)) {
        if (previous && orderOf(link) == orderOf(previous)) {
            pending.append(link);
            previous = link;
            continue;
        }
        if (!pending.isEmpty()) {
            const double start = orderOf(pending.first());
            const double step = (orderOf(link) - start) / double(pending.size() + 1);
            for (qsizetype i = 0; i < pending.size(); ++i)
                pending.at(i)->setValue(float(start + double(i + 1) * step), QStringLiteral("order"));
            pending.clear();
        }
        previous = link;
    }
    if (!pending.isEmpty()) {
        const double last = orderOf(links.last());
        for (qsizetype i = 0; i < pending.size(); ++i)
            pending.at(i)->setValue(float(last + double(i + 1) * 10.0), QStringLiteral("order"));
    }
    return true;
}

QVariantList MediaContainer::similarityComparisonDictionariesForProperties() const
{
    static std::once_flag once;
    static QVariantList list;
    std::call_once(once, [this] {
        list = NoteContainer::similarityComparisonDictionariesForProperties();
        list << similarityEntry("mediaRelations", "setSimilarity", 0.25);
    });
    return list;
}

QString MediaContainer::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                                        const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                                        const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    QString html;
    const QList<SyncedObject*> links = SyncMerge::toMany(this, kMediaRelations);
    if (allowed(kMediaRelations, exclusiveKeys, excludeKeys) && !links.isEmpty()) {
        QString joined;
        const QList<SyncedObject*> nested = plus(excludeObjects, this);
        for (SyncedObject* link : links) {
            if (!excluded(link, excludeObjects))
                joined += link->descriptionOfConflictWithObject(object, conflictKey, {},
                                                                {QStringLiteral("mediaContainer")}, nested,
                                                                indentLevel + 2);
        }
        html += heading(QStringLiteral("_ConflictState_MediaContainer_Media")) + indent(joined, indentLevel + 1);
    }
    return html + NoteContainer::descriptionOfConflictWithObject(object, conflictKey, exclusiveKeys, excludeKeys,
                                                                 excludeObjects, indentLevel);
}

// BaseMedia and its kinds -----------------------------------------------------------------------

QString BaseMedia::conflictThumbnailBlock(const QString& missingFileKey)
{
    const QString identifier = SyncMerge::stringValue(this, kThumbnail);
    const QString path = identifier.isEmpty() ? QString() : pathForResourceFileWithID(identifier);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return block(SyncMerge::text(missingFileKey));
    QImageReader reader(path);
    QSize size = reader.size();
    if (size.isValid() && (size.width() > 100 || size.height() > 100)) {
        size.scale(100, 100, Qt::KeepAspectRatio);
        reader.setScaledSize(size);
    }
    const QImage image = reader.read();
    const QByteArray png = image.isNull() ? QByteArray() : VTImagesHelper::pngDataFromCGImageRef(image);
    if (png.isEmpty())
        return {};
    return QStringLiteral("<div class=\"p\"><img src=\"data:image/png;base64,%1\"></div>").arg(QString::fromLatin1(png.toBase64()));
}

QString BaseMedia::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                                   const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                                   const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    const bool isMe = object == this;
    QString html;
    const QString bookmarkKey = QStringLiteral("isBookmarked");
    if (allowed(bookmarkKey, exclusiveKeys, excludeKeys)) {
        if (isMe && conflictKey == bookmarkKey)
            html += markedBlock(SyncMerge::text(isBookmarked() ? QStringLiteral("_ConflictState_BaseMedia_IsBookmarked")
                                                                : QStringLiteral("_ConflictState_BaseMedia_IsNotBookmarked")));
        else if (isBookmarked())
            html += markedBlock(SyncMerge::text(QStringLiteral("_ConflictState_BaseMedia_IsBookmarked")));
    }
    const QString titleKey = QStringLiteral("title");
    if (allowed(titleKey, exclusiveKeys, excludeKeys)) {
        const QString value = SyncMerge::stringValue(this, titleKey);
        if (isMe && conflictKey == titleKey)
            html += markedBlock(value.isEmpty() ? SyncMerge::text(QStringLiteral("_ConflictState_BaseMedia_NoTitle"))
                                                : escaped(value));
        else if (!value.isEmpty())
            html += block(escaped(value));
    }
    if (!excludeKeys.contains(QStringLiteral("super")))
        html += SourceContainer::descriptionOfConflictWithObject(object, conflictKey, exclusiveKeys, excludeKeys,
                                                                 excludeObjects, indentLevel);
    return html;
}

namespace {

QString thumbnailKindDescription(BaseMedia* media, const QString& missingKey, SyncedObject* object,
                                 const QString& conflictKey, const QStringList& exclusiveKeys,
                                 const QStringList& excludeKeys, const QList<SyncedObject*>& excludeObjects,
                                 qint64 indentLevel)
{
    QString html;
    if (allowed(kThumbnail, exclusiveKeys, excludeKeys))
        html += media->conflictThumbnailBlock(missingKey);
    html += media->BaseMedia::descriptionOfConflictWithObject(object, conflictKey, exclusiveKeys, excludeKeys,
                                                              excludeObjects, indentLevel);
    return indent(html, indentLevel);
}

} // namespace

// A picture, film or document that cannot be decoded here has no thumbnail; only the file itself is
// required, or every merge would delete it.
QSet<QString> MediaPicture::requiredAttributesAfterSyncing() const
{
    return BaseMedia::requiredAttributesAfterSyncing() + QSet<QString>{QStringLiteral("pictureFileIdentifier")};
}

QString MediaPicture::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                                      const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                                      const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    return thumbnailKindDescription(this, QStringLiteral("_ConflictState_Picture_FileNotFound"), object, conflictKey,
                                    exclusiveKeys, excludeKeys, excludeObjects, indentLevel);
}

QSet<QString> MediaVideo::requiredAttributesAfterSyncing() const
{
    return BaseMedia::requiredAttributesAfterSyncing() + QSet<QString>{QStringLiteral("videoFileIdentifier")};
}

QString MediaVideo::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                                    const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                                    const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    return thumbnailKindDescription(this, QStringLiteral("_ConflictState_Video_FileNotFound"), object, conflictKey,
                                    exclusiveKeys, excludeKeys, excludeObjects, indentLevel);
}

QSet<QString> MediaPDF::requiredAttributesAfterSyncing() const
{
    return BaseMedia::requiredAttributesAfterSyncing() + QSet<QString>{QStringLiteral("pdfFileIdentifier")};
}

QString MediaPDF::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                                  const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                                  const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    return thumbnailKindDescription(this, QStringLiteral("_ConflictState_PDF_FileNotFound"), object, conflictKey,
                                    exclusiveKeys, excludeKeys, excludeObjects, indentLevel);
}

QSet<QString> MediaAudio::requiredAttributesAfterSyncing() const
{
    return BaseMedia::requiredAttributesAfterSyncing() + QSet<QString>{QStringLiteral("audioFileIdentifier")};
}

QString MediaAudio::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                                    const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                                    const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    QString html = BaseMedia::descriptionOfConflictWithObject(object, conflictKey, exclusiveKeys, excludeKeys,
                                                              excludeObjects, indentLevel);
    const QString key = QStringLiteral("audioFileIdentifier");
    if (allowed(key, exclusiveKeys, excludeKeys)) {
        const QString identifier = SyncMerge::stringValue(this, key);
        const QString path = identifier.isEmpty() ? QString() : pathForResourceFileWithID(identifier);
        const bool exists = !path.isEmpty() && QFileInfo(path).isFile();
        html += block(SyncMerge::text(exists ? QStringLiteral("_ConflictState_Audio_AudioFile")
                                              : QStringLiteral("_ConflictState_Audio_FileNotFound")));
    }
    return indent(html, indentLevel);
}

QString MediaURL::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                                  const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                                  const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    QString html = BaseMedia::descriptionOfConflictWithObject(object, conflictKey, exclusiveKeys, excludeKeys,
                                                              excludeObjects, indentLevel);
    const QString key = QStringLiteral("url");
    const QString value = SyncMerge::stringValue(this, key);
    if (allowed(key, exclusiveKeys, excludeKeys) && !value.isEmpty())
        html += block(object == this && conflictKey == key ? bold(escaped(value)) : escaped(value));
    return indent(html, indentLevel);
}

// MediaRelation ---------------------------------------------------------------------------------

bool MediaRelation::hasEqualData(SyncedObject* other)
{
    return toOne(QStringLiteral("baseMedia")) == other->toOne(QStringLiteral("baseMedia"))
        && toOne(QStringLiteral("mediaContainer")) == other->toOne(QStringLiteral("mediaContainer"))
        && SyncMerge::intValue(this, QStringLiteral("order")) == SyncMerge::intValue(other, QStringLiteral("order"));
}

bool MediaRelation::shouldBeDeletedAfterSyncing(QSet<SyncedObject*>* affectedObjects,
                                                ManagedObjectContext* withClientContext)
{
    if (SyncedObject::shouldBeDeletedAfterSyncing(affectedObjects, withClientContext))
        return true;
    const QList<ManagedObject*> others =
        fetch(managedObjectContext(), entity()->name(), QStringLiteral("baseMedia=%@ AND mediaContainer=%@ AND SELF!=%@"),
              {objectArgument(toOne(QStringLiteral("baseMedia"))), objectArgument(toOne(QStringLiteral("mediaContainer"))),
               variant()},
              false);
    if (others.isEmpty())
        return false;
    ManagedObject* other = others.last();
    if (affectedObjects) {
        if (auto* synced = dynamic_cast<SyncedObject*>(other))
            affectedObjects->insert(synced);
    }
    // A link with a picture region survives a duplicate without one.
    return !(toOne(QStringLiteral("mediaRelationAssignment")) && !other->toOne(QStringLiteral("mediaRelationAssignment")));
}

QVariantList MediaRelation::similarityComparisonDictionariesForProperties() const
{
    static std::once_flag once;
    static QVariantList list;
    std::call_once(once, [this] {
        list = SyncedObject::similarityComparisonDictionariesForProperties();
        list << similarityEntry("baseMedia", "pointer", -1) << similarityEntry("mediaContainer", "pointer", -1)
             << similarityEntry("order", "int", 0.5);
    });
    return list;
}

QString MediaRelation::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                                       const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                                       const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    SyncedObject* record = SyncMerge::toOne(this, QStringLiteral("mediaContainer"));
    if (allowed(QStringLiteral("mediaContainer"), exclusiveKeys, excludeKeys) && record && !excluded(record, excludeObjects))
        return record->descriptionOfConflictWithObject(object, conflictKey, {}, {}, excludeObjects, indentLevel);
    SyncedObject* media = SyncMerge::toOne(this, QStringLiteral("baseMedia"));
    if (!allowed(QStringLiteral("baseMedia"), exclusiveKeys, excludeKeys) || !media || excluded(media, excludeObjects))
        return {};
    QList<SyncedObject*> nested = plus(excludeObjects, this);
    if (record)
        nested.append(record);
    QStringList mediaExcludeKeys{QStringLiteral("mediaContainerRelations")};
    if (excludeKeys.contains(QStringLiteral("baseMedia.super")))
        mediaExcludeKeys.append(QStringLiteral("super"));
    QString html = media->descriptionOfConflictWithObject(object, conflictKey, {}, mediaExcludeKeys, nested,
                                                          SyncedObjectConflictIndention::NotFound);
    const QString assignmentKey = QStringLiteral("mediaRelationAssignment");
    if (allowed(assignmentKey, exclusiveKeys, excludeKeys) && object == this && conflictKey == assignmentKey)
        html += block(SyncMerge::text(QStringLiteral("_ConflictState_MediaRelation_AssignmentChanged")));
    return indent(html, indentLevel);
}
