#pragma once

#include "foundation/Error.h"
#include "objectstore/ManagedObjectID.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class BaseMedia;
class ButtonsOptionsWidget;
class ManagedObjectContext;
class MediaContainer;
class MediaSelectionWidget;
class QWidget;

// The one way the user adds media to a record: a floating column of buttons below the host's add
// button; each starts one way (files, the Pictures folder, camera, microphone, a web link or a medium
// that exists already). Every way links the medium to the record, orders it last and tells the
// delegate (the snapshot excepted).
class AddMediaController : public QObject
{
    Q_OBJECT
public:
    using Delegate = std::function<void(const QList<BaseMedia*>& media)>;

    AddMediaController(MediaContainer* mediaContainer, QWidget* windowForSheet, ManagedObjectContext* context,
                       QWidget* widgetRelationView, QObject* parent = nullptr);
    ~AddMediaController() override;

    void setDelegate(Delegate delegate) { m_delegate = std::move(delegate); }
    void open();

    // Button actions.
    void addPicture();
    void addFromPicturesFolder();
    void recordPicture();
    void addPDF();
    void addAudio();
    void recordAudio();
    void addVideo();
    void recordVideo();
    void addURL();
    void addExistingMedia();

    // Answers of the sheets and the list.
    void apertureIPhotoSheetImportPhotos(const QList<QVariantMap>& photos);
    void recordAudioSheetDidAddMedia(BaseMedia* media);
    void recordVideoSheetDidAddMedia(BaseMedia* media);
    void selectMediaDidCommit();

    // The record, or null once it is deleted or its database closed.
    [[nodiscard]] MediaContainer* mediaContainer() const;
    [[nodiscard]] QWidget* windowForSheet() const { return m_windowForSheet.data(); }
    [[nodiscard]] ButtonsOptionsWidget* createWidget() const { return m_createWidget.get(); }
    [[nodiscard]] MediaSelectionWidget* mediaSelectionWidget() const { return m_mediaSelectionWidget.get(); }

    // The sheets of the capture and picker part open through these (unset: their buttons are left out).
    struct SheetOpeners
    {
        std::function<void(AddMediaController* controller)> picturesFolder;
        std::function<void(AddMediaController* controller)> recordPicture;
        std::function<void(AddMediaController* controller)> recordAudio;
        std::function<void(AddMediaController* controller)> recordVideo;
    };
    static void setSheetOpeners(SheetOpeners openers);
    [[nodiscard]] static const SheetOpeners& sheetOpeners();

    // Installs the controller behind the media sub-view's add button.
    static void installAsAddMediaHandler();

private:
    void buildCreateWidget();
    void closeCreateWidget();
    // Adds the files in order through `create`; files that give no medium are named in one alert
    // after the others are added.
    void addFiles(const QStringList& paths, const std::function<BaseMedia*(MediaContainer*, const QString&, Error*)>& create);
    [[nodiscard]] static QString reasonNotAdded(const QString& path, const Error& error);
    void orderLastAndCollect(MediaContainer* record, BaseMedia* media, QList<BaseMedia*>& collected);
    void notify(const QList<BaseMedia*>& media);

    ManagedObjectID m_mediaContainerID;
    QPointer<QWidget> m_windowForSheet;
    QPointer<ManagedObjectContext> m_context;
    QPointer<QWidget> m_widgetRelationView;
    Delegate m_delegate;
    std::shared_ptr<ButtonsOptionsWidget> m_createWidget;
    std::shared_ptr<MediaSelectionWidget> m_mediaSelectionWidget;
};
