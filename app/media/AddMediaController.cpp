/*
 * Lets the user add media to one record from a floating column of buttons. A button closes the
 * column and starts one way of getting media: a file panel, a sheet reached through the shared
 * openers, a new web link or the list of existing media. Panels, sheets and the list answer later
 * through callbacks, so the record is looked up by its ID when the answer arrives, and a null
 * record ends the action. New media are ordered last and passed to notify, which processes pending
 * changes before it calls the delegate.
 */
#include "media/AddMediaController.h"

#include "media/MediaPanels.h"
#include "media/MediaSelectionWidget.h"

#include "editing/EditingSupport.h"
#include "editing/SharedSubView_Media.h"

#include "panes/AppImages.h"
#include "panes/ButtonsOptionsWidget.h"

#include "model/BaseMedia.h"
#include "model/MediaAudio.h"
#include "model/MediaContainer.h"
#include "model/MediaPDF.h"
#include "model/MediaPicture.h"
#include "model/MediaURL.h"
#include "model/MediaVideo.h"
#include "objectstore/ManagedObjectContext.h"

#include <QFileInfo>
#include <QWidget>

namespace {

// Holds the one set of openers that all controllers share. The local static is created on the
// first call, so the set can be installed whatever the order in which other files initialize their
// statics.
AddMediaController::SheetOpeners& openers()
{
    static AddMediaController::SheetOpeners value;
    return value;
}

QString text(const char* key)
{
    return EditingSupport::appString(QString::fromLatin1(key));
}

} // namespace

// Keeps the record's ID instead of its pointer, so that mediaContainer() can notice when the
// record has gone. A null container leaves a default ID.
AddMediaController::AddMediaController(MediaContainer* mediaContainer, QWidget* windowForSheet, ManagedObjectContext* context,
                                       QWidget* widgetRelationView, QObject* parent)
    : QObject(parent), m_mediaContainerID(mediaContainer ? mediaContainer->objectID() : ManagedObjectID()),
      m_windowForSheet(windowForSheet), m_context(context), m_widgetRelationView(widgetRelationView)
{
}

// Closes both floating widgets, so that neither stays on screen with buttons whose controller is
// gone. Either pointer is null if its widget was never needed.
AddMediaController::~AddMediaController()
{
    if (m_createWidget)
        m_createWidget->close();
    if (m_mediaSelectionWidget)
        m_mediaSelectionWidget->close();
}

// Replaces the set for all controllers. A column that is already built keeps its buttons, because
// buildCreateWidget reads the openers once; install them before the first open().
void AddMediaController::setSheetOpeners(SheetOpeners value)
{
    openers() = std::move(value);
}

const AddMediaController::SheetOpeners& AddMediaController::sheetOpeners()
{
    return openers();
}

// Gives null when the context is gone, the ID is null, the registered object is no MediaContainer
// or the record is no longer live. Callers ask again for each use and do not keep the pointer
// across callbacks.
MediaContainer* AddMediaController::mediaContainer() const
{
    if (!m_context || m_mediaContainerID.isNull())
        return nullptr;
    auto* record = dynamic_cast<MediaContainer*>(m_context->objectRegisteredForID(m_mediaContainerID));
    return EditingSupport::isLiveRecord(record) ? record : nullptr;
}

// Creates the buttons in the order they appear, with gaps between pictures, PDF, audio, video,
// links and existing media. Buttons that need a sheet are added only if its opener is set at this
// moment.
void AddMediaController::buildCreateWidget()
{
    m_createWidget = std::make_shared<ButtonsOptionsWidget>();
    m_createWidget->setTitle(text("_SharedSubView_Media_AddMediaWidgetTitle"));
    QPointer<AddMediaController> self(this);
    // The helper uses "this" only while the column is being built. The stored callback holds the
    // guarded pointer instead, so a press that arrives after the controller is gone does nothing.
    auto add = [this, self](const char* icon, const char* title, void (AddMediaController::*action)()) {
        QPushButton* button = m_createWidget->addButtonWithTitle(text(title), AppImages::iconNamed(QString::fromLatin1(icon)),
                                                                 [self, action] {
                                                                     if (self)
                                                                         (self.data()->*action)();
                                                                 });
        // The title key doubles as the object name, so a button can be found independently of the
        // language shown.
        button->setObjectName(QString::fromLatin1(title));
    };
    const SheetOpeners& sheets = openers();
    add("MediaAddPictureIcon.png", "_SharedSubView_Media_AddPictureButton", &AddMediaController::addPicture);
    if (sheets.picturesFolder)
        add("MediaAddPictureFromPicturesFolderIcon.png", "_SharedSubView_Media_AddPictureFromPicturesFolderButton",
            &AddMediaController::addFromPicturesFolder);
    if (sheets.recordPicture)
        add("MediaRecordPictureIcon.png", "_SharedSubView_Media_RecordPictureButton", &AddMediaController::recordPicture);
    m_createWidget->insertSpacing(8);
    add("MediaAddPDFIcon.png", "_SharedSubView_Media_AddPDFButton", &AddMediaController::addPDF);
    m_createWidget->insertSpacing(8);
    add("MediaAddAudioIcon.png", "_SharedSubView_Media_AddAudioButton", &AddMediaController::addAudio);
    if (sheets.recordAudio)
        add("MediaRecordAudioIcon.png", "_SharedSubView_Media_RecordAudioButton", &AddMediaController::recordAudio);
    m_createWidget->insertSpacing(8);
    add("MediaAddVideoIcon.png", "_SharedSubView_Media_AddVideoButton", &AddMediaController::addVideo);
    if (sheets.recordVideo)
        add("MediaRecordVideoIcon.png", "_SharedSubView_Media_RecordVideoButton", &AddMediaController::recordVideo);
    m_createWidget->insertSpacing(8);
    add("MediaAddURLIcon.png", "_SharedSubView_Media_AddURLButton", &AddMediaController::addURL);
    m_createWidget->insertSpacing(18);
    add("MediaAddExistingMediaIcon.png", "_SharedSubView_Media_AddExistingMedia", &AddMediaController::addExistingMedia);
}

// The first call builds the column and later calls show the same one again, attached to the anchor
// widget.
void AddMediaController::open()
{
    if (!m_createWidget)
        buildCreateWidget();
    m_createWidget->showAttachedToView(m_widgetRelationView, QSizeF(-1, -1), 0);
}

// Does nothing when no column is built or open, so the button actions can also be called directly.
void AddMediaController::closeCreateWidget()
{
    if (m_createWidget && m_createWidget->isOpen())
        m_createWidget->close();
}

QString AddMediaController::reasonNotAdded(const QString& path, const Error& error)
{
    // The error names the file; without one the name alone is all there is to say.
    const QString reason = error.localizedDescription();
    return reason.isEmpty() ? QFileInfo(path).fileName() : reason;
}

// Files are handled one after another, so a, b and c end up in that order behind the media the
// record already had.
void AddMediaController::orderLastAndCollect(MediaContainer* record, BaseMedia* media, QList<BaseMedia*>& collected)
{
    record->orderMediaToBack(media);
    collected.append(media);
}

// Changes are processed first, so that the delegate meets a settled record. It is also called with
// an empty list, for instance when none of the chosen files gave a medium.
void AddMediaController::notify(const QList<BaseMedia*>& media)
{
    if (m_context)
        m_context->processPendingChanges();
    if (m_delegate)
        m_delegate(media);
}

// `create` returns null and fills the error when a file gives no medium; the loop then goes on
// with the next file. If the second of three files fails, the delegate gets media one and three,
// and the alert then shows one line for file two.
void AddMediaController::addFiles(const QStringList& paths,
                                  const std::function<BaseMedia*(MediaContainer*, const QString&, Error*)>& create)
{
    QList<BaseMedia*> added;
    QStringList skipped;
    for (const QString& path : paths) {
        // Looked up again for each file, so that a record that goes away during the run is not
        // reached through an old pointer.
        MediaContainer* record = mediaContainer();
        if (!record)
            return;
        Error error;
        if (BaseMedia* media = create(record, path, &error))
            orderLastAndCollect(record, media, added);
        else
            skipped.append(reasonNotAdded(path, error));
    }
    notify(added);
    if (!skipped.isEmpty())
        EditingSupport::inform(m_windowForSheet, text("_AddMediaController_FilesNotAddedMessage"), skipped.join(QLatin1Char('\n')));
}

// Sets no file types, unlike the other panels here. Whether a file is a usable picture is decided
// when it is created, and addFiles reports the ones that fail.
void AddMediaController::addPicture()
{
    closeCreateWidget();
    MediaPanels::Request request;
    request.multiple = true;
    request.title = text("_SharedSubView_Media_AddPictureButton");
    QPointer<AddMediaController> self(this);
    MediaPanels::run(m_windowForSheet, request, [self](const MediaPanels::Answer& answer) {
        // The answer can arrive after the controller is gone, hence the guarded pointer. Only
        // return code 1 adds anything.
        if (!self || answer.returnCode != 1)
            return;
        self->addFiles(answer.paths, [](MediaContainer* record, const QString& path, Error* error) -> BaseMedia* {
            return record->createNewMediaPictureWithPath(path, error);
        });
    });
}

// Works like addPicture, several files included, but the panel is limited to one file type.
void AddMediaController::addPDF()
{
    closeCreateWidget();
    MediaPanels::Request request;
    request.multiple = true;
    request.fileTypes = {QStringLiteral("pdf")};
    request.title = text("_SharedSubView_Media_AddPDFButton");
    QPointer<AddMediaController> self(this);
    MediaPanels::run(m_windowForSheet, request, [self](const MediaPanels::Answer& answer) {
        if (!self || answer.returnCode != 1)
            return;
        self->addFiles(answer.paths, [](MediaContainer* record, const QString& path, Error* error) -> BaseMedia* {
            return record->createNewMediaPDFWithPath(path, error);
        });
    });
}

void AddMediaController::addAudio()
{
    closeCreateWidget();
    MediaPanels::Request request;
    request.fileTypes = {QStringLiteral("wav"), QStringLiteral("mp3"), QStringLiteral("mp4"), QStringLiteral("mpa"),
                         QStringLiteral("mov")};
    request.title = text("_SharedSubView_Media_AddAudioButton");
    QPointer<AddMediaController> self(this);
    MediaPanels::run(m_windowForSheet, request, [self](const MediaPanels::Answer& answer) {
        if (!self || answer.returnCode != 1)
            return;
        // Takes at most the first path, so one answer adds at most one medium; for an empty list
        // mid() gives an empty list.
        self->addFiles(answer.paths.mid(0, 1), [](MediaContainer* record, const QString& path, Error* error) -> BaseMedia* {
            return record->createNewMediaAudioWithPath(path, error);
        });
    });
}

// Differs from addAudio in the file types, the title and the create function only.
void AddMediaController::addVideo()
{
    closeCreateWidget();
    MediaPanels::Request request;
    request.fileTypes = {QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("avi"), QStringLiteral("m4v")};
    request.title = text("_SharedSubView_Media_AddVideoButton");
    QPointer<AddMediaController> self(this);
    MediaPanels::run(m_windowForSheet, request, [self](const MediaPanels::Answer& answer) {
        if (!self || answer.returnCode != 1)
            return;
        self->addFiles(answer.paths.mid(0, 1), [](MediaContainer* record, const QString& path, Error* error) -> BaseMedia* {
            return record->createNewMediaVideoWithPath(path, error);
        });
    });
}

void AddMediaController::addFromPicturesFolder()
{
    closeCreateWidget();
    // Tested again although the button is left out without an opener: the method is public and the
    // set can be replaced after the column was built. Calling an empty std::function would throw
    // std::bad_function_call. The three record methods below follow the same rule.
    if (openers().picturesFolder)
        openers().picturesFolder(this);
}

void AddMediaController::recordPicture()
{
    closeCreateWidget();
    if (openers().recordPicture)
        openers().recordPicture(this);
}

// Adds nothing itself; the finished recording comes back through recordAudioSheetDidAddMedia.
void AddMediaController::recordAudio()
{
    closeCreateWidget();
    if (openers().recordAudio)
        openers().recordAudio(this);
}

void AddMediaController::recordVideo()
{
    closeCreateWidget();
    if (openers().recordVideo)
        openers().recordVideo(this);
}

// Each map carries a file path under "imagePath" and a caption under "title". The loop follows
// addFiles but is written out, because the title has to be set between creating the picture and
// collecting it.
void AddMediaController::apertureIPhotoSheetImportPhotos(const QList<QVariantMap>& photos)
{
    QList<BaseMedia*> added;
    QStringList skipped;
    for (const QVariantMap& photo : photos) {
        MediaContainer* record = mediaContainer();
        if (!record)
            return;
        const QString path = photo.value(QStringLiteral("imagePath")).toString();
        Error error;
        MediaPicture* picture = record->createNewMediaPictureWithPath(path, &error);
        if (!picture) {
            skipped.append(reasonNotAdded(path, error));
            continue;
        }
        // The caption replaces the file name, also when it is empty.
        picture->setTitle(photo.value(QStringLiteral("title")).toString());
        orderLastAndCollect(record, picture, added);
    }
    notify(added);
    if (!skipped.isEmpty())
        EditingSupport::inform(m_windowForSheet, text("_AddMediaController_FilesNotAddedMessage"), skipped.join(QLatin1Char('\n')));
}

// The medium arrives ready made, so it is only ordered last and reported. With a null medium or a
// vanished record the delegate is not told.
void AddMediaController::recordAudioSheetDidAddMedia(BaseMedia* media)
{
    MediaContainer* record = mediaContainer();
    if (!record || !media)
        return;
    record->orderMediaToBack(media);
    notify({media});
}

// Nothing in the audio version depends on the kind of medium, so video shares it.
void AddMediaController::recordVideoSheetDidAddMedia(BaseMedia* media)
{
    recordAudioSheetDidAddMedia(media);
}

// Adds the link at once without asking for an address; the medium exists before it has one.
void AddMediaController::addURL()
{
    closeCreateWidget();
    MediaContainer* record = mediaContainer();
    if (!record)
        return;
    MediaURL* link = record->createNewMediaURL();
    if (!link)
        return;
    record->orderMediaToBack(link);
    notify({link});
}

void AddMediaController::addExistingMedia()
{
    closeCreateWidget();
    // The list is built on the first use and kept, so later calls show the same widget with the
    // same commit action.
    if (!m_mediaSelectionWidget) {
        m_mediaSelectionWidget = std::make_shared<MediaSelectionWidget>(m_context);
        m_mediaSelectionWidget->setCommitTarget(this);
        QPointer<AddMediaController> self(this);
        // The widget handed to the action is not needed, since selectMediaDidCommit reads the
        // choice from the member. The guarded pointer covers a commit that arrives when the
        // controller is gone.
        m_mediaSelectionWidget->setCommitAction([self](BaseFloatingWidget*) {
            if (self)
                self->selectMediaDidCommit();
        });
    }
    m_mediaSelectionWidget->showAttachedToView(m_widgetRelationView, QSizeF(300, 500), 0);
}

void AddMediaController::selectMediaDidCommit()
{
    BaseMedia* media = m_mediaSelectionWidget ? m_mediaSelectionWidget->selectedMedia() : nullptr;
    MediaContainer* record = mediaContainer();
    if (!media || !record)
        return;
    // When addMedia answers false, the order stays as it was and the delegate hears nothing.
    if (!record->addMedia(media))
        return;
    record->orderMediaToBack(media);
    notify({media});
}

void AddMediaController::installAsAddMediaHandler()
{
    SharedSubView_Media::setAddMediaHandler([](SharedSubView_Media* subView, MediaContainer* container, QWidget* anchor) {
        // One controller per sub-view and record, made on the first press.
        AddMediaController* controller = nullptr;
        // The sub-view's direct children serve as the register: controllers get the sub-view as
        // parent, so they are found here without a separate map and are deleted with it. Showing
        // record A, then B, then A again leaves two controllers, and the first one is reused.
        for (AddMediaController* c : subView->findChildren<AddMediaController*>(QString(), Qt::FindDirectChildrenOnly))
            if (c->mediaContainer() == container)
                controller = c;
        if (!controller) {
            QWidget* window = anchor ? anchor->window() : nullptr;
            controller = new AddMediaController(container, window, subView->managedObjectContext(), anchor, subView);
            // Guarded, so that a report arriving when the sub-view is gone is dropped.
            QPointer<SharedSubView_Media> host(subView);
            controller->setDelegate([host](const QList<BaseMedia*>& media) {
                if (host)
                    host->didAddMedia(media);
            });
        }
        controller->open();
    });
}
