#pragma once

#include "model/BaseMedia.h"

// A sound recording kept as one file of the package, with the extension it came with.
class MediaAudio : public BaseMedia
{
public:
    using BaseMedia::BaseMedia;
    using BaseMedia::fileNameForName;

    QSet<QString> syncedAttributeNames() const override;
    QStringList fileIdentifiersToRemoveAfterDeleteObject() const override;

    QImage picture() override;
    QImage createPictureImageRef() override;
    QImage thumbnail() override;
    QImage icon() override;
    QString fileNameForName(const QString& name) const override;
    bool saveToPath(const QString& path) override;
    bool isEmpty() const override;
    QString objectIconFileName() const override;

    [[nodiscard]] QString audioFileIdentifier() const;
    void setAudioFileIdentifier(const QVariant& identifier);
    [[nodiscard]] QUrl audioFilePath() const;
    [[nodiscard]] QByteArray audioData() const;

    bool setAudioData(const QByteArray& data);
    bool setAudioData(const QByteArray& data, const QString& withSuffix);
    bool importAudioFromFilePath(const QString& path, Error* error = nullptr);
    void removeCurrentFileIdentifiers();

    static void registerAccessors();

    // Merge rules (core/sync/MediaAudio_Merge.cpp).
    QSet<QString> requiredAttributesAfterSyncing() const override;
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;

protected:
    QString objectDescriptionKey() const override;
    QStringList fileIdentifierKeys() const override;

private:
    bool storeAudioIdentifier(const QString& identifier);
    QString m_cachedForDelete_AudioFileIdentifier;
};
