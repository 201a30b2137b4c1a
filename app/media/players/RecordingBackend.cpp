/*
 * Drives the camera and microphone through Qt Multimedia behind the RecordingBackend interface.
 * startSession() joins the devices, the preview and a recorder in one capture session, and has to
 * come before startRecording(), which does nothing without a recorder. The end of a recording is
 * reported through `finished` from the recorder's state change, not from stopRecording() itself.
 * Stills and levels are taken on the side: the preview's sink keeps the latest frame, and
 * audioLevels() reads a separate audio source.
 */
#include "media/players/RecordingBackend.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QAudioSource>
#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QPointer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <cmath>

namespace {

// Qt Multimedia: a capture session with the default camera and microphone, a recorder, and a
// separate audio source whose samples give the level.
class QtRecordingBackend : public RecordingBackend
{
public:
    ~QtRecordingBackend() override { stopSession(); }

    bool hasCamera() const override { return !QMediaDevices::defaultVideoInput().isNull(); }
    bool hasMicrophone() const override { return !QMediaDevices::defaultAudioInput().isNull(); }

    // Builds new session objects on each call. A false answer leaves the parts made so far in
    // place until stopSession() releases them.
    bool startSession(bool video, bool audio, QWidget* preview) override
    {
        m_session = std::make_unique<QMediaCaptureSession>();
        if (video) {
            m_camera = std::make_unique<QCamera>(QMediaDevices::defaultVideoInput());
            m_session->setCamera(m_camera.get());
            // Frames for latestFrame() come from the preview's sink, so without a QVideoWidget the
            // session still runs but no still can be taken.
            if (auto* widget = qobject_cast<QVideoWidget*>(preview)) {
                m_session->setVideoOutput(widget);
                QObject::connect(widget->videoSink(), &QVideoSink::videoFrameChanged, widget,
                                 [this](const QVideoFrame& frame) { m_latest = frame; });
            }
            m_camera->start();
            if (m_camera->error() != QCamera::NoError)
                return false;
        }
        if (audio && hasMicrophone()) {
            m_input = std::make_unique<QAudioInput>(QMediaDevices::defaultAudioInput());
            m_session->setAudioInput(m_input.get());
            // audioLevels() relies on this format: with one channel of Int16, each two bytes are
            // one sample. Change both together.
            QAudioFormat format;
            format.setSampleRate(22050);
            format.setChannelCount(1);
            format.setSampleFormat(QAudioFormat::Int16);
            m_levelSource = std::make_unique<QAudioSource>(QMediaDevices::defaultAudioInput(), format);
            m_levelDevice = m_levelSource->start();
        } else if (audio) {
            return false;
        }
        m_recorder = std::make_unique<QMediaRecorder>();
        m_session->setRecorder(m_recorder.get());
        QMediaFormat container(QMediaFormat::MPEG4);
        if (video)
            container.setVideoCodec(QMediaFormat::VideoCodec::H264);
        container.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        m_recorder->setMediaFormat(container);
        if (video)
            m_recorder->setVideoResolution(320, 240);
        QObject::connect(m_recorder.get(), &QMediaRecorder::recorderStateChanged, m_recorder.get(),
                         [this](QMediaRecorder::RecorderState state) {
                             // The flag limits reports to recordings begun by startRecording(). It
                             // is cleared before the callback, so another stop from inside it does
                             // not report the same recording again.
                             if (state == QMediaRecorder::StoppedState && m_recording) {
                                 m_recording = false;
                                 if (finished)
                                     finished(m_path, m_recorder->error() == QMediaRecorder::NoError ? QString() : m_recorder->errorString());
                             }
                         });
        return true;
    }

    void stopSession() override
    {
        if (m_levelSource)
            m_levelSource->stop();
        if (m_camera)
            m_camera->stop();
        // The parts are released before the session that refers to them, and m_levelDevice is
        // cleared because it belongs to the level source. m_latest is kept, so the last frame can
        // still be read. Null checks make a second call harmless.
        m_levelSource.reset();
        m_levelDevice = nullptr;
        m_recorder.reset();
        m_input.reset();
        m_camera.reset();
        m_session.reset();
    }

    void startRecording(const QString& path) override
    {
        if (!m_recorder)
            return;
        // The path and flag are set before record(), since the state handler reads both when the
        // recording ends.
        m_path = path;
        m_recording = true;
        m_recorder->setOutputLocation(QUrl::fromLocalFile(path));
        m_recorder->record();
    }

    void stopRecording() override
    {
        if (m_recorder)
            m_recorder->stop();
    }

    QImage latestFrame() const override { return m_latest.isValid() ? m_latest.toImage() : QImage(); }

    // Reads the samples gathered since the last call and uses them up, so the list is empty when
    // nothing new has arrived. The level is the root mean square against full scale: samples all
    // at 16384 give 0.5, or about -6 dB.
    QList<float> audioLevels() const override
    {
        if (!m_levelDevice)
            return {};
        const QByteArray bytes = m_levelDevice->readAll();
        const auto* samples = reinterpret_cast<const qint16*>(bytes.constData());
        const qsizetype count = bytes.size() / 2;
        if (count == 0)
            return {};
        double sum = 0;
        for (qsizetype i = 0; i < count; ++i)
            sum += double(samples[i]) * samples[i];
        const double rms = std::sqrt(sum / double(count)) / 32768.0;
        // The logarithm of zero is not finite, so pure silence is given as -160 dB.
        return {float(rms > 0 ? 20.0 * std::log10(rms) : -160.0)};
    }

private:
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QAudioInput> m_input;
    std::unique_ptr<QMediaRecorder> m_recorder;
    std::unique_ptr<QAudioSource> m_levelSource;
    // Owned by m_levelSource and valid only while that exists.
    QIODevice* m_levelDevice = nullptr;
    QVideoFrame m_latest;
    QString m_path;
    bool m_recording = false;
};

RecordingBackend::Factory& factory()
{
    // Created on first use, so a factory can be installed even during static initialisation.
    static RecordingBackend::Factory value;
    return value;
}

} // namespace

void RecordingBackend::setFactory(Factory f)
{
    // Affects later create() calls only. An empty function brings back the Qt backend.
    factory() = std::move(f);
}

std::unique_ptr<RecordingBackend> RecordingBackend::create()
{
    if (factory())
        return factory()();
    return std::make_unique<QtRecordingBackend>();
}
