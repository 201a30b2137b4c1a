#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

// The camera and microphone as the recording sheets use them. The real one is Qt Multimedia; tests
// install a fake through setFactory.
class RecordingBackend
{
public:
    virtual ~RecordingBackend() = default;

    [[nodiscard]] virtual bool hasCamera() const = 0;
    [[nodiscard]] virtual bool hasMicrophone() const = 0;
    // Starts the live picture (into `preview` when given) and sound; false when a device does not open.
    virtual bool startSession(bool video, bool audio, QWidget* preview) = 0;
    virtual void stopSession() = 0;
    // Records to `path` (H.264 320 x 240 with AAC sound, or sound only); `finished` follows stop.
    virtual void startRecording(const QString& path) = 0;
    virtual void stopRecording() = 0;
    [[nodiscard]] virtual QImage latestFrame() const = 0;
    // Average levels of the sound channels in decibels (0 full scale).
    [[nodiscard]] virtual QList<float> audioLevels() const = 0;

    // Called once a recording ended: its file, and an error text (empty on success).
    std::function<void(const QString& path, const QString& error)> finished;

    using Factory = std::function<std::unique_ptr<RecordingBackend>()>;
    static void setFactory(Factory factory);
    [[nodiscard]] static std::unique_ptr<RecordingBackend> create();
};
