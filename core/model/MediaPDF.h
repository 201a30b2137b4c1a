#pragma once

#include "model/BaseMedia.h"

#include <QSizeF>

// A PDF document kept as a file of the package, with its first page as thumbnail.
class MediaPDF : public BaseMedia
{
public:
    using BaseMedia::BaseMedia;
    using BaseMedia::fileNameForName;

    QSet<QString> syncedAttributeNames() const override;
    QStringList fileIdentifiersToRemoveAfterDeleteObject() const override;

    QImage picture() override;
    QImage thumbnail() override;
    QImage icon() override;
    QString fileNameForName(const QString& name) const override;
    bool saveToPath(const QString& path) override;

    [[nodiscard]] QString pdfFileIdentifier() const;
    [[nodiscard]] QString thumbnailFileIdentifier() const;
    void setPdfFileIdentifier(const QVariant& identifier);
    void setThumbnailFileIdentifier(const QVariant& identifier);
    [[nodiscard]] QUrl pdfFilePath() const;
    [[nodiscard]] QUrl thumbnailFilePath() const;
    [[nodiscard]] QByteArray pdfData() const;
    [[nodiscard]] QByteArray thumbnailData() const;

    bool importPDFFromData(const QByteArray& data);
    bool importPDFFromFilePath(const QString& path, Error* error = nullptr);
    void removeOldFileIdentifiers();
    void createThumbnailForPath(const QString& path);

    [[nodiscard]] QImage createCGImageForThumbnail();
    [[nodiscard]] QImage createCGImageForThumbnailFittingInSize(const QSizeF& size);

    static void registerAccessors();

    // Merge rules (core/sync/MediaPDF_Merge.cpp).
    QSet<QString> requiredAttributesAfterSyncing() const override;
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;

protected:
    QString objectDescriptionKey() const override;
    QStringList fileIdentifierKeys() const override;

private:
    bool storePDFIdentifier(const QString& identifier, const QString& thumbnailSource);
    QString m_cachedForDelete_PDFFileIdentifier;
    QString m_cachedForDelete_ThumbnailFileIdentifier;
};
