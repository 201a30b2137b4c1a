#pragma once

#include "shell/BaseSheet.h"

#include "objectstore/ManagedObjectID.h"

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <memory>

class BaseMedia;
class ManagedObjectContext;
class MediaContainer;
class RecordingBackend;

#include "media/players/RecordingViews.h"

// The three capture sheets: a snapshot from the camera (kind Picture), a movie with sound (Video)
// or sound only (Audio). Each recording goes to a new file in the private temporary folder that is
// removed after save, cancel or error.
class RecordSheet : public BaseSheet
{
    Q_OBJECT
public:
    enum Kind { Picture, Video, Audio };

    explicit RecordSheet(Kind kind);
    ~RecordSheet() override;

    void setDelegate(std::function<void(BaseMedia* media)> delegate) { m_delegate = std::move(delegate); }
    // Opens on the window for the record, or shows the no-device alert and answers false.
    bool openSheetWithSheetWindow(QWidget* window, MediaContainer* mediaContainer);

    [[nodiscard]] QString nibName() const override;
    [[nodiscard]] QString titleForHeader() const override;
    [[nodiscard]] int headerStyle() const override { return m_kind == Audio ? 0 : 1; }

    void record();          // video and sound: countdown, then recording
    void takeSnapshot();    // picture: countdown, then the snapshot
    void discardSnapshot(); // picture: back to the live picture
    void save();
    void timeElapsed();
    void close() override;

    // The recording ended (the backend calls it): the medium is made from the file unless an error
    // came with it.
    void recordingFinished(const QString& path, const QString& error);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const QString& recordingPath() const { return m_recordingPath; }
    [[nodiscard]] RecordStatusView* statusView() const { return m_statusView.data(); }
    [[nodiscard]] RecordLevelMeter* levelMeter() const { return m_levelMeter.data(); }
    [[nodiscard]] QPushButton* saveButton() const { return m_saveButton.data(); }
    [[nodiscard]] QPushButton* recordButton() const { return m_recordButton.data(); }
    [[nodiscard]] QLabel* timeField() const { return m_timeField.data(); }
    [[nodiscard]] bool hasSnapshot() const { return !m_snapshot.isNull(); }

    static void registerNibs();

private:
    void takePictureNow();
    void showSnapshotState(bool snapshot);
    void removeRecordingFile();
    [[nodiscard]] MediaContainer* mediaContainer() const;
    void finish();

    Kind m_kind;
    std::unique_ptr<RecordingBackend> m_backend;
    std::function<void(BaseMedia*)> m_delegate;
    QPointer<ManagedObjectContext> m_context;
    ManagedObjectID m_mediaContainerID;
    QString m_recordingPath;
    QImage m_snapshot;
    QPointer<QWidget> m_captureView;
    QPointer<QLabel> m_imageView;
    QPointer<RecordStatusView> m_statusView;
    QPointer<RecordLevelMeter> m_levelMeter;
    QPointer<QPushButton> m_recordButton;
    QPointer<QPushButton> m_saveButton;
    QPointer<QPushButton> m_discardButton;
    QPointer<QPushButton> m_cancelButton;
    QPointer<QLabel> m_timeField;
    bool m_recording = false;
    bool m_finishing = false;
};
