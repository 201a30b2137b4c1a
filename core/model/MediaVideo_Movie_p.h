#pragma once

#include <QImage>
#include <QString>

#include <memory>

// What the movie kind needs of a movie: open a file and know whether it holds a picture stream, give
// a poster frame, and write the movie as MPEG-4 video (".m4v": H.264 and AAC where the codec
// library offers them) for portable players. Backed by the FFmpeg libraries.
class VideoMovie
{
public:
    // Null when the file cannot be opened or holds no decodable picture stream.
    static std::unique_ptr<VideoMovie> open(const QString& path);
    ~VideoMovie();
    VideoMovie(const VideoMovie&) = delete;
    VideoMovie& operator=(const VideoMovie&) = delete;

    // The first picture of the movie at its display size (square pixels); null when none decodes.
    [[nodiscard]] QImage posterImage() const;
    // Whether the movie states the shape of its pixels; the export draws square pixels either way.
    [[nodiscard]] bool hasApertureModeDimensions() const;
    // Writes the movie to `path` (replacing nothing on failure); false when it could not be written.
    [[nodiscard]] bool writeM4V(const QString& path) const;

    // The encoders the export uses, for reports and tests ("libx264"/"mpeg4", "aac").
    [[nodiscard]] static QString videoEncoderName();
    [[nodiscard]] static QString audioEncoderName();

private:
    VideoMovie();
    struct Private;
    std::unique_ptr<Private> d;
};
