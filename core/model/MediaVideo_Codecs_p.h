#pragma once

#include <QImage>
#include <QString>

// The movie work, done by the FFmpeg libraries in a module of its own ("libGenorraVideoCodecs.so", beside
// the core library) that the core loads at the first movie. Linked into the core, those libraries and the
// hundred codec libraries they bring would load with every program that links it, movie or not.
class VideoCodecs
{
public:
    virtual ~VideoCodecs() = default;

    // Whether the file opens and holds a decodable picture stream; `hasSampleAspect` is set to whether
    // the movie states the shape of its pixels.
    virtual bool probe(const QString& path, bool& hasSampleAspect) const = 0;
    // The first picture at its display size (square pixels); null when none decodes.
    virtual QImage posterImage(const QString& path) const = 0;
    // Converts the movie to MPEG-4 video at `outputPath`; false when it could not be written.
    virtual bool writeM4V(const QString& inputPath, const QString& outputPath) const = 0;
    virtual QString videoEncoderName() const = 0;
    virtual QString audioEncoderName() const = 0;

    // The module's codecs, loaded on the first call; null when the module cannot be loaded, which is
    // logged once (movies then neither open nor convert).
    static const VideoCodecs* instance();
};

// What the module exports: `extern "C" const VideoCodecs* genorraVideoCodecs()`.
inline constexpr char kVideoCodecsEntry[] = "genorraVideoCodecs";
inline constexpr char kVideoCodecsModule[] = "libGenorraVideoCodecs.so";
