#include "model/MediaAudio.h"

#include "foundation/AtomicFileWriter.h"

#include "model/CoreDataPackageController.h"
#include "model/MediaFiles_p.h"
#include "model/RecordSupport_p.h"

#include <QFileInfo>

namespace {
const QString kAudioFileIdentifier = QStringLiteral("audioFileIdentifier");
}

QSet<QString> MediaAudio::syncedAttributeNames() const
{
    return BaseMedia::syncedAttributeNames() + QSet<QString>{kAudioFileIdentifier};
}

QStringList MediaAudio::fileIdentifierKeys() const
{
    return {kAudioFileIdentifier};
}

QStringList MediaAudio::fileIdentifiersToRemoveAfterDeleteObject() const
{
    const QString current = audioFileIdentifier();
    const QString id = current.isEmpty() ? m_cachedForDelete_AudioFileIdentifier : current;
    return id.isEmpty() ? QStringList() : QStringList{id};
}

QString MediaAudio::audioFileIdentifier() const
{
    return identifierForKey(kAudioFileIdentifier);
}

void MediaAudio::setAudioFileIdentifier(const QVariant& identifier)
{
    setFileIdentifier(identifier, kAudioFileIdentifier, m_cachedForDelete_AudioFileIdentifier);
}

QUrl MediaAudio::audioFilePath() const
{
    const QString path = filePathForIdentifierKey(kAudioFileIdentifier);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QByteArray MediaAudio::audioData() const
{
    return dataForIdentifierKey(kAudioFileIdentifier);
}

bool MediaAudio::setAudioData(const QByteArray& data)
{
    return setAudioData(data, QStringLiteral("m4a"));
}

bool MediaAudio::setAudioData(const QByteArray& data, const QString& withSuffix)
{
    return storeAudioIdentifier(
        MediaFiles::addData(coreDataPackageController(), data, withSuffix, MediaFiles::Audio, nullptr));
}

bool MediaAudio::importAudioFromFilePath(const QString& path, Error* error)
{
    return storeAudioIdentifier(MediaFiles::addFileFromPath(coreDataPackageController(), path,
                                                            MediaFiles::typeForPath(path), MediaFiles::Audio, error));
}

bool MediaAudio::storeAudioIdentifier(const QString& identifier)
{
    if (identifier.isEmpty())
        return false;
    removeCurrentFileIdentifiers();
    setAudioFileIdentifier(identifier);
    keepFilesUntilSaved({identifier});
    return true;
}

void MediaAudio::removeCurrentFileIdentifiers()
{
    keepFilesUntilSaved({audioFileIdentifier()});
}

QImage MediaAudio::picture()
{
    return RecordSupport::coreImage(QStringLiteral("MediaAudioLargeIcon.png"));
}

QImage MediaAudio::createPictureImageRef()
{
    return picture();
}

QImage MediaAudio::thumbnail()
{
    return picture();
}

QImage MediaAudio::icon()
{
    return RecordSupport::coreImage(QStringLiteral("MediaAddAudioIcon.png"));
}

QString MediaAudio::fileNameForName(const QString& name) const
{
    return name + QLatin1Char('.') + QFileInfo(audioFileIdentifier()).suffix();
}

bool MediaAudio::saveToPath(const QString& path)
{
    const QByteArray data = audioData();
    if (data.isNull())
        return false;
    return !AtomicFileWriter::writeFile(path, data);
}

bool MediaAudio::isEmpty() const
{
    return !fileHasContentForIdentifierKey(kAudioFileIdentifier);
}

QString MediaAudio::objectIconFileName() const
{
    return QStringLiteral("MediaAddAudioIcon.png");
}

QString MediaAudio::objectDescriptionKey() const
{
    return QStringLiteral("_ObjectDescription_MediaAudio");
}

void MediaAudio::registerAccessors()
{
    const QString c = QStringLiteral("MediaAudio");
    RecordAccessors::setter(c, kAudioFileIdentifier, &MediaAudio::setAudioFileIdentifier);
    ManagedObject::registerGetter(c, QStringLiteral("audioData"), &MediaAudio::audioData);
}
