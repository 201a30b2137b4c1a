/*
 * Builds the layouts of the three capture sheets in code and takes each capture from countdown to
 * a medium on the record. A button starts the status view's countdown, whose delegate call reaches
 * timeElapsed(); that either flashes and takes a still or starts the backend's recorder. A still
 * is stored directly in save(), while a movie or sound is only stopped there and becomes a medium
 * later, when the backend reports to recordingFinished(). The flags m_recording and m_finishing
 * separate a recording being saved from one that was cancelled.
 */
#include "media/players/RecordSheets.h"

#include "media/players/RecordingBackend.h"
#include "media/players/RecordingViews.h"

#include "editing/EditingSupport.h"

#include "panes/NibCache.h"

#include "foundation/Paths.h"
#include "model/MediaAudio.h"
#include "model/MediaContainer.h"
#include "model/MediaPicture.h"
#include "model/MediaVideo.h"
#include "objectstore/ManagedObjectContext.h"

#include <QBuffer>
#include <QFile>
#include <QHBoxLayout>
#include <QPixmap>
#include <QUuid>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace {

QString text(const char* key)
{
    return EditingSupport::appString(QString::fromLatin1(key));
}

// The object names set here are the contract with the constructor, which finds its outlets by
// them; renaming one leaves that outlet null. Widgets a kind does not need are left out, so code
// that uses an outlet checks it first.
QWidget* form(RecordSheet::Kind kind)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("contentView"));
    content->resize(kind == RecordSheet::Audio ? 420 : 480, kind == RecordSheet::Audio ? 150 : 400);
    auto* column = new QVBoxLayout(content);
    if (kind != RecordSheet::Audio) {
        auto* capture = new QVideoWidget;
        capture->setObjectName(QStringLiteral("captureView"));
        capture->setMinimumSize(320, 240);
        column->addWidget(capture, 1);
    }
    if (kind == RecordSheet::Picture) {
        auto* image = new QLabel;
        image->setObjectName(QStringLiteral("imageView"));
        image->setAlignment(Qt::AlignCenter);
        image->setMinimumSize(320, 240);
        // The still shares the column with the live picture; showSnapshotState() shows one and
        // hides the other.
        image->hide();
        column->addWidget(image, 1);
    }
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    auto* status = new RecordStatusView;
    status->setObjectName(QStringLiteral("statusView"));
    status->setFixedSize(48, 48);
    row->addWidget(status);
    auto* time = new QLabel;
    time->setObjectName(QStringLiteral("timeField"));
    time->setMinimumWidth(60);
    row->addWidget(time);
    if (kind != RecordSheet::Picture) {
        auto* meter = new RecordLevelMeter;
        meter->setObjectName(QStringLiteral("levelMeter"));
        meter->setMinimumSize(180, 24);
        row->addWidget(meter, 1);
    } else {
        // Without a meter to take up the spare width, a stretch keeps the buttons at the right end
        // of the row.
        row->addStretch(1);
    }
    auto add = [row](const char* name, const char* key) {
        auto* b = new QPushButton(text(key));
        b->setObjectName(QString::fromLatin1(name));
        row->addWidget(b);
        return b;
    };
    add("cancelButton", "_EditPictureSheet_Cancel");
    if (kind == RecordSheet::Picture) {
        add("discardButton", "_RecordPictureSheet_Discard");
        add("takeSnapshotButton", "_RecordPictureSheet_TakeSnapshot");
    } else {
        add("recordButton", "_RecordSheet_Record");
    }
    add("saveButton", "_RecordSheet_Save");
    return content;
}

} // namespace

void RecordSheet::registerNibs()
{
    // Each call of a lambda builds a new widget tree, so nothing is shared between two forms.
    NibCache::registerNib(QStringLiteral("RecordPictureSheet"), [](QObject*) { return QList<QObject*>{form(Picture)}; });
    NibCache::registerNib(QStringLiteral("RecordVideoSheet"), [](QObject*) { return QList<QObject*>{form(Video)}; });
    NibCache::registerNib(QStringLiteral("RecordAudioSheet"), [](QObject*) { return QList<QObject*>{form(Audio)}; });
}

// m_kind is set in the initialiser list because nibName() and the choice of controls below depend
// on it.
RecordSheet::RecordSheet(Kind kind) : m_kind(kind), m_backend(RecordingBackend::create())
{
    initSheet();
    m_captureView = outlet<QWidget>(QStringLiteral("captureView"));
    m_imageView = outlet<QLabel>(QStringLiteral("imageView"));
    m_statusView = outlet<RecordStatusView>(QStringLiteral("statusView"));
    m_levelMeter = outlet<RecordLevelMeter>(QStringLiteral("levelMeter"));
    m_recordButton = outlet<QPushButton>(QStringLiteral("recordButton"));
    m_saveButton = outlet<QPushButton>(QStringLiteral("saveButton"));
    m_discardButton = outlet<QPushButton>(QStringLiteral("discardButton"));
    m_cancelButton = outlet<QPushButton>(QStringLiteral("cancelButton"));
    m_timeField = outlet<QLabel>(QStringLiteral("timeField"));
    auto* snapshotButton = outlet<QPushButton>(QStringLiteral("takeSnapshotButton"));
    if (m_statusView) {
        m_statusView->setDelegate([this] { timeElapsed(); });
        // A picture has no recording time, so its status view gets no field and the label stays
        // blank.
        m_statusView->setTextFieldToShowRecordingTime(m_kind == Picture ? nullptr : m_timeField.data());
    }
    if (m_recordButton)
        connect(m_recordButton, &QPushButton::clicked, this, [this] { record(); });
    if (snapshotButton)
        connect(snapshotButton, &QPushButton::clicked, this, [this] { takeSnapshot(); });
    if (m_discardButton)
        connect(m_discardButton, &QPushButton::clicked, this, [this] { discardSnapshot(); });
    if (m_saveButton)
        connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    if (m_cancelButton)
        connect(m_cancelButton, &QPushButton::clicked, this, [this] { close(); });
    // A picture sheet starts with the live view. The other kinds hide Save until record() swaps it
    // in for the Record button.
    if (m_kind == Picture)
        showSnapshotState(false);
    else if (m_saveButton)
        m_saveButton->hide();
    if (m_kind != Picture) {
        // A new file for every recording, in the private temporary folder.
        m_recordingPath = Paths::privateTemporaryFolder() + QStringLiteral("/Recording-") +
                          QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".mov");
    }
    if (m_backend) {
        // The callback holds a guarded pointer, so a report that comes after the sheet is gone
        // does nothing.
        QPointer<RecordSheet> self(this);
        m_backend->finished = [self](const QString& path, const QString& error) {
            if (self)
                self->recordingFinished(path, error);
        };
    }
}

RecordSheet::~RecordSheet()
{
    if (m_backend) {
        // The guarded pointer is still set while this destructor runs, so the callback is cleared
        // first; otherwise a report during stopSession() would reach a sheet that is being torn
        // down.
        m_backend->finished = nullptr;
        m_backend->stopSession();
    }
    // Comes after the session has stopped, when the recorder no longer exists to write to the
    // file.
    removeRecordingFile();
}

QString RecordSheet::nibName() const
{
    switch (m_kind) {
    case Picture:
        return QStringLiteral("RecordPictureSheet.nib");
    case Video:
        return QStringLiteral("RecordVideoSheet.nib");
    case Audio:
        break;
    }
    return QStringLiteral("RecordAudioSheet.nib");
}

QString RecordSheet::titleForHeader() const
{
    switch (m_kind) {
    case Picture:
        return text("_RecordPictureSheet_Title");
    case Video:
        return text("_RecordVideoSheet_Title");
    case Audio:
        break;
    }
    return text("_RecordAudioSheet_Title");
}

// Looks the record up by ID on each call instead of keeping a pointer, since it may be deleted
// while the sheet is open. Answers null when the context is gone, no ID was set, the ID is not
// registered or the record is no longer live; callers must check.
MediaContainer* RecordSheet::mediaContainer() const
{
    if (!m_context || m_mediaContainerID.isNull())
        return nullptr;
    auto* record = dynamic_cast<MediaContainer*>(m_context->objectRegisteredForID(m_mediaContainerID));
    return EditingSupport::isLiveRecord(record) ? record : nullptr;
}

bool RecordSheet::openSheetWithSheetWindow(QWidget* window, MediaContainer* record)
{
    // A null record is accepted here: the sheet can still open, but saving then creates no medium.
    m_context = record ? record->managedObjectContext() : nullptr;
    m_mediaContainerID = record ? record->objectID() : ManagedObjectID();
    const bool needsCamera = m_kind != Audio;
    const bool devices = m_backend && (needsCamera ? m_backend->hasCamera() : m_backend->hasMicrophone());
    // The device check comes first, so startSession() is not called without the device this kind
    // requires. A microphone is optional for video: with a camera and no microphone the call is
    // startSession(true, false, view) and the movie has no sound. A picture asks for no sound in
    // any case.
    const bool started = devices && m_backend->startSession(needsCamera, m_kind != Picture && m_backend->hasMicrophone(), m_captureView);
    if (!started) {
        if (m_kind == Audio)
            EditingSupport::inform(window, text("_RecordAudioSheet_NoMicrophonFoundMessage"), text("_RecordAudioSheet_NoMicrophonFoundInformative"));
        else if (m_kind == Video)
            EditingSupport::inform(window, text("_RecordVideoSheet_NoCameraFoundMessage"), text("_RecordVideoSheet_NoCameraFoundInformative"));
        else
            EditingSupport::inform(window, text("_RecordPictureSheet_NoCameraFoundMessage"), text("_RecordPictureSheet_NoCameraFoundInformative"));
        return false;
    }
    if (m_levelMeter && m_kind != Picture && m_backend->hasMicrophone()) {
        // The lambda keeps a plain pointer that is valid only as long as m_backend; close() drops
        // the connection again.
        RecordingBackend* backend = m_backend.get();
        m_levelMeter->setConnectionToMonitor([backend] { return backend->audioLevels(); });
    }
    return openAsSheetModalForWindow(window);
}

// Switches between two faces. With false, the live picture, the snapshot button and Cancel show;
// with true, the still, Save and Discard take their place. Controls missing from the form are
// skipped.
void RecordSheet::showSnapshotState(bool snapshot)
{
    if (m_imageView)
        m_imageView->setVisible(snapshot);
    if (m_saveButton)
        m_saveButton->setVisible(snapshot);
    if (m_discardButton)
        m_discardButton->setVisible(snapshot);
    if (m_captureView)
        m_captureView->setVisible(!snapshot);
    if (auto* snap = outlet<QPushButton>(QStringLiteral("takeSnapshotButton")))
        snap->setVisible(!snapshot);
    if (m_cancelButton)
        m_cancelButton->setVisible(!snapshot);
}

void RecordSheet::record()
{
    if (m_recordButton)
        m_recordButton->hide();
    // Save appears at once but stays disabled during the countdown, because there is no recording
    // to finish until timeElapsed() has started one.
    if (m_saveButton) {
        m_saveButton->show();
        m_saveButton->setEnabled(false);
    }
    if (m_statusView)
        m_statusView->startTimerAndCallDelegateWhenReady();
}

void RecordSheet::takeSnapshot()
{
    if (m_statusView)
        m_statusView->startTimerAndCallDelegateWhenReady();
}

void RecordSheet::discardSnapshot()
{
    // The still is emptied first, so hasSnapshot() is false again. The session has to be started
    // anew because takePictureNow() stopped it.
    m_snapshot = QImage();
    showSnapshotState(false);
    if (m_backend)
        m_backend->startSession(true, false, m_captureView);
}

// Runs at the white point of the flash, or directly when there is no window to flash. The frame is
// fetched before the session stops, and m_snapshot keeps its full size; only the copy shown in the
// label is scaled.
void RecordSheet::takePictureNow()
{
    if (!m_backend)
        return;
    m_snapshot = m_backend->latestFrame();
    m_backend->stopSession();
    if (m_imageView)
        m_imageView->setPixmap(QPixmap::fromImage(m_snapshot.scaled(m_imageView->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    showSnapshotState(true);
    // If no frame had arrived the image is null and cannot be saved. Cancel is hidden in this
    // state, so Discard is the way back.
    if (m_saveButton)
        m_saveButton->setEnabled(!m_snapshot.isNull());
    // Left running, the status view would pass zero and go on to draw the recording light.
    if (m_statusView)
        m_statusView->stopTimer();
}

// Called by the status view when its countdown reaches zero, for each of the three kinds.
void RecordSheet::timeElapsed()
{
    if (!m_backend)
        return;
    if (m_kind == Picture) {
        // The picture is taken while the window is white, as a camera's flash.
        QPointer<RecordSheet> self(this);
        // A hidden or absent sheet passes null, which makes flash() call back at once without any
        // fade.
        ScreenFlash::flash(sheet() && sheet()->isVisible() ? sheet() : nullptr, [self] {
            if (self)
                self->takePictureNow();
        });
        return;
    }
    // From here on save() accepts a click and close() knows there is a recording to stop.
    m_recording = true;
    m_backend->startRecording(m_recordingPath);
    if (m_saveButton)
        m_saveButton->setEnabled(true);
}

void RecordSheet::save()
{
    if (m_kind == Picture) {
        MediaContainer* record = mediaContainer();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The tests run left to right, so the PNG is encoded only when there is a live record and
        // a real image to store.
        if (record && !m_snapshot.isNull() && m_snapshot.save(&buffer, "PNG")) {
            MediaPicture* picture = record->createNewMediaPicture();
            // A new picture that refuses its data is deleted again, so no medium without an image
            // stays on the record.
            if (picture && picture->setPictureData(png))
                record->orderMediaToBack(picture);
            else if (picture && m_context)
                m_context->deleteObject(picture);
        }
        close();
        return;
    }
    if (!m_recording || !m_backend)
        return;
    // Must be set before stopRecording(): a backend may report from within that call, and
    // recordingFinished() drops reports that arrive while this flag is false.
    m_finishing = true;
    if (m_statusView)
        m_statusView->stopAndDisplayIntermediateProgressIndicator();
    m_backend->stopRecording();
}

// Second half of save() for video and sound. Both flags are cleared first, so the close() at the
// end does not stop the recorder again. If the record has gone in the meantime and there was no
// error, nothing is created and no alert appears.
void RecordSheet::recordingFinished(const QString& path, const QString& error)
{
    if (!m_finishing)
        return; // a cancelled recording: dropped
    m_finishing = false;
    m_recording = false;
    if (m_statusView)
        m_statusView->hideIntermediateProgressIndicator();
    MediaContainer* record = mediaContainer();
    BaseMedia* media = nullptr;
    // A report for a path other than this sheet's own counts as a failure, even without an error
    // text.
    if (!error.isEmpty() || path != m_recordingPath) {
        EditingSupport::inform(windowForSheet(), text("_RecordSheet_RecordingFailedMessage"), error);
    } else if (record) {
        Error failure;
        if (m_kind == Video) {
            MediaVideo* video = record->createNewMediaVideoWithPath(m_recordingPath, &failure);
            if (video)
                video->setTitle(text("_RecordVideoSheet_NewRecordingTitle"));
            media = video;
        } else {
            MediaAudio* audio = record->createNewMediaAudioWithPath(m_recordingPath, &failure);
            if (audio)
                audio->setTitle(text("_RecordAudioSheet_NewRecordingTitle"));
            media = audio;
        }
        if (media) {
            record->orderMediaToBack(media);
            if (m_context)
                m_context->processPendingChanges();
        } else {
            EditingSupport::inform(windowForSheet(), text("_RecordSheet_RecordingFailedMessage"), failure.localizedDescription());
        }
    }
    // The file goes on success and failure alike, but only after the medium has been created from
    // it.
    removeRecordingFile();
    // The delegate hears only of a medium that was really created, and does so before the sheet
    // closes.
    if (media && m_delegate)
        m_delegate(media);
    close();
}

void RecordSheet::removeRecordingFile()
{
    // The path is empty for pictures. Removing a file that is already gone merely returns false,
    // so this may run both after saving and in the destructor.
    if (!m_recordingPath.isEmpty())
        QFile::remove(m_recordingPath);
}

void RecordSheet::close()
{
    // A recording still running is dropped: its report is ignored, its file removed with the sheet.
    if (m_backend && m_recording && !m_finishing)
        m_backend->stopRecording();
    // Clearing both flags also covers a cancel after Save: the recorder was already told to stop,
    // and its late report now finds m_finishing false and is dropped.
    m_recording = false;
    m_finishing = false;
    if (m_statusView)
        m_statusView->stopTimer();
    // Stops the meter's polling, and with it the use of the backend pointer it holds.
    if (m_levelMeter)
        m_levelMeter->setConnectionToMonitor(nullptr);
    BaseSheet::close();
}

#include "moc_RecordSheets.cpp"
