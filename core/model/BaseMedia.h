#pragma once

#include "model/SourceContainer.h"

#include <QDateTime>
#include <QImage>
#include <QStringList>

class MediaContainer;
class MediaRelation;

// A picture, recording, movie, PDF document or web link that any number of records show through
// MediaRelations. The kinds answer the image and file operations; the base answers for none.
class BaseMedia : public SourceContainer
{
public:
    using SourceContainer::SourceContainer;
    using SourceContainer::didChangeValueForKey;
    ~BaseMedia() override;

    QSet<QString> syncedAttributeNames() const override;
    QSet<QString> syncedToManyRelationNames() const override;
    QSet<QString> requiredAttributesAfterSyncing() const override;

    [[nodiscard]] virtual QImage picture();
    // A new full-size image; null when the kind has none.
    [[nodiscard]] virtual QImage createPictureImageRef();
    [[nodiscard]] virtual QImage thumbnail();
    [[nodiscard]] virtual QImage icon();
    [[nodiscard]] virtual QString fileNameForName(const QString& name) const;
    [[nodiscard]] virtual QString fileNameForName(const QString& name, const QString& withFormat) const;
    [[nodiscard]] virtual bool saveToPath(const QString& path);
    bool isBookmarked() const override;
    bool isEmpty() const override;
    [[nodiscard]] virtual QString entityNameForMediaRelationAssignment() const;
    QString dateStringForSearching() const override;
    QString objectDescription() const override;

    [[nodiscard]] QString title() const;
    void setTitle(const QString& title);
    [[nodiscard]] QList<MediaRelation*> mediaContainerRelations() const;
    [[nodiscard]] MediaRelation* findRelationToMediaContainer(const MediaContainer* container) const;
    [[nodiscard]] QString objectDescriptionsForAllRelatedMediaContainers() const;
    // The mean date of the relations that have one; null when none has.
    [[nodiscard]] QDateTime dateForSorting() const;

    // A medium never outlives its last link.
    void didChangeValueForKey(const QString& key, SetMutation mutation, const QList<ManagedObject*>& objects) override;

    static void registerAccessors();

    // Merge rules (core/sync/BaseMedia_Merge.cpp).
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;
    // The thumbnail block of a conflict page (kinds with a thumbnail), or the missing-file text.
    [[nodiscard]] QString conflictThumbnailBlock(const QString& missingFileKey);

protected:
    // The strings-table key of objectDescription.
    [[nodiscard]] virtual QString objectDescriptionKey() const;
    // The names of the attributes that hold this kind's file identifiers.
    [[nodiscard]] virtual QStringList fileIdentifierKeys() const { return {}; }

    // Replacing content keeps the old files until the change is saved: undo, revert and closing
    // without saving still find every file the stored records name. The identifiers given here (old
    // and new) are removed after the next successful save unless the medium names them then.
    void keepFilesUntilSaved(const QStringList& identifiers);
    // Stores a file identifier attribute, remembering the last file for removal after deletion.
    void setFileIdentifier(const QVariant& value, const QString& key, QString& remembered);

    // The file's location, or an empty string without package or identifier.
    [[nodiscard]] QString filePathForIdentifierKey(const QString& key) const;
    [[nodiscard]] QByteArray dataForIdentifierKey(const QString& key) const;
    // The file exists and holds at least one byte (without reading it).
    [[nodiscard]] bool fileHasContentForIdentifierKey(const QString& key) const;
    [[nodiscard]] QString identifierForKey(const QString& key) const;

    // Thumbnail images shared by the kinds with a thumbnail file.
    [[nodiscard]] QImage cachedThumbnail(bool addToCache);
    [[nodiscard]] QImage createCGImageForThumbnailFromCache();
    [[nodiscard]] QImage fittedThumbnail(const QSizeF& size, bool imageCache);

private:
    friend struct MediaFileKeeper;
    void removeUnreferencedKeptFiles();
    QStringList m_keptFileIdentifiers;
};
