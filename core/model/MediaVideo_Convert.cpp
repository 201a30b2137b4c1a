#include "model/MediaVideo.h"
#include "model/MediaVideo_Codecs_p.h"
#include "model/MediaVideo_Movie_p.h"

#include "foundation/AtomicFileWriter.h"
#include "foundation/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QUuid>
#include <QtDebug>

#include <dlfcn.h>

namespace {

QString temporaryFilePath(const QString& suffix)
{
    const QString folder = Paths::runTemporaryFolder();
    if (folder.isEmpty())
        return {};
    const QString name = Paths::safeFileName(QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('.') + suffix);
    return name.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

// The module lies beside the core library, in the build tree as where it is installed.
QString moduleFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&VideoCodecs::instance), &info) || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

} // namespace

const VideoCodecs* VideoCodecs::instance()
{
    static const VideoCodecs* const codecs = []() -> const VideoCodecs* {
        const QString folder = moduleFolder();
        if (folder.isEmpty()) {
            qWarning("Movies cannot be read: the folder of the core library is not known");
            return nullptr;
        }
        QLibrary module(folder + QLatin1Char('/') + QLatin1String(kVideoCodecsModule));
        using Entry = const VideoCodecs* (*)();
        const auto entry = reinterpret_cast<Entry>(module.resolve(kVideoCodecsEntry));
        if (!entry) {
            qWarning().noquote() << "Movies cannot be read:" << module.errorString();
            return nullptr;
        }
        return entry();
    }();
    return codecs;
}

struct VideoMovie::Private
{
    QString path;
    bool hasSampleAspect = false;
};

VideoMovie::VideoMovie() : d(std::make_unique<Private>()) {}
VideoMovie::~VideoMovie() = default;

std::unique_ptr<VideoMovie> VideoMovie::open(const QString& path)
{
    // The libraries would wait for ever on a pipe, and read a device without end.
    if (!Paths::isRegularFile(path))
        return nullptr;
    const VideoCodecs* codecs = VideoCodecs::instance();
    bool hasSampleAspect = false;
    if (!codecs || !codecs->probe(path, hasSampleAspect))
        return nullptr;
    std::unique_ptr<VideoMovie> movie(new VideoMovie());
    movie->d->path = path;
    movie->d->hasSampleAspect = hasSampleAspect;
    return movie;
}

bool VideoMovie::hasApertureModeDimensions() const
{
    return d->hasSampleAspect;
}

QImage VideoMovie::posterImage() const
{
    const VideoCodecs* codecs = VideoCodecs::instance();
    return codecs ? codecs->posterImage(d->path) : QImage();
}

bool VideoMovie::writeM4V(const QString& path) const
{
    const VideoCodecs* codecs = VideoCodecs::instance();
    const bool ok = codecs && codecs->writeM4V(d->path, path);
    if (!ok)
        QFile::remove(path);
    return ok;
}

QString VideoMovie::videoEncoderName()
{
    const VideoCodecs* codecs = VideoCodecs::instance();
    return codecs ? codecs->videoEncoderName() : QString();
}

QString VideoMovie::audioEncoderName()
{
    const VideoCodecs* codecs = VideoCodecs::instance();
    return codecs ? codecs->audioEncoderName() : QString();
}

QUrl MediaVideo::convertVideoFromURL(const QUrl& url)
{
    std::unique_ptr<VideoMovie> movie = VideoMovie::open(url.toLocalFile());
    if (!movie)
        return {};
    return exportMovie(*movie);
}

QUrl MediaVideo::convertVideoFromData(const QByteArray& data, const QString& withSuffix)
{
    const QString input = temporaryFilePath(withSuffix);
    if (input.isEmpty())
        return {};
    if (AtomicFileWriter::writeFile(input, data))
        return {};
    QUrl result;
    if (std::unique_ptr<VideoMovie> movie = VideoMovie::open(input))
        result = exportMovie(*movie);
    QFile::remove(input);
    return result;
}

QUrl MediaVideo::exportMovie(VideoMovie& movie)
{
    const QString output = temporaryFilePath(QStringLiteral("m4v"));
    if (output.isEmpty() || !movie.writeM4V(output))
        return {};
    return QUrl::fromLocalFile(output);
}
