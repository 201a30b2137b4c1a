// The registries of the players, the Pictures-folder picker and the capture sheets, and the sheets
// behind the add-media widget's Pictures-folder, snapshot and recording buttons.
#include "media/AddMediaController.h"
#include "media/players/ApertureIPhotoSheet.h"
#include "media/players/EditMediaPlayers.h"
#include "media/players/RecordSheets.h"

#include "panes/AppRegistration.h"

#include <QPointer>

namespace {

// Registers the four sub-view classes and the sheets' nibs, then gives AddMediaController one
// opener per kind of sheet, so that it can open them through plain callbacks.
void registerMediaPlayerClasses()
{
    SubViewClass::registerClass<EditMediaAudioPane_Audio>();
    SubViewClass::registerClass<EditMediaVideoPane_Video>();
    SubViewClass::registerClass<EditMediaPDFPane_PDF>();
    SubViewClass::registerClass<EditMediaURLPane_WebView>();
    ApertureIPhotoSheet::registerNib();
    RecordSheet::registerNibs();

    // An open sheet keeps itself alive; one that did not open goes at once.
    AddMediaController::SheetOpeners openers;
    openers.picturesFolder = [](AddMediaController* controller) {
        auto* sheet = new ApertureIPhotoSheet(0);
        // The sheet may deliver its pictures after the controller is gone, so the delegate holds a
        // QPointer and drops them when it reads null.
        QPointer<AddMediaController> owner(controller);
        sheet->setDelegate([owner](const QList<QVariantMap>& photos) {
            if (owner)
                owner->apertureIPhotoSheetImportPhotos(photos);
        });
        if (!sheet->openAsSheetModalForWindow(controller->windowForSheet()))
            delete sheet;
    };
    // Makes the opener for one kind. The inner lambda copies kind, because the parameter no longer
    // exists when the opener is called.
    auto recorder = [](RecordSheet::Kind kind) {
        return [kind](AddMediaController* controller) {
            auto* sheet = new RecordSheet(kind);
            QPointer<AddMediaController> owner(controller);
            // A Picture sheet gets no delegate, so among the three kinds made here the else branch
            // below is reached only for Video.
            if (kind != RecordSheet::Picture)
                sheet->setDelegate([owner, kind](BaseMedia* media) {
                    if (!owner)
                        return;
                    if (kind == RecordSheet::Audio)
                        owner->recordAudioSheetDidAddMedia(media);
                    else
                        owner->recordVideoSheetDidAddMedia(media);
                });
            if (!sheet->openSheetWithSheetWindow(controller->windowForSheet(), controller->mediaContainer()))
                delete sheet;
        };
    };
    openers.recordPicture = recorder(RecordSheet::Picture);
    openers.recordAudio = recorder(RecordSheet::Audio);
    openers.recordVideo = recorder(RecordSheet::Video);
    // Handed over in one call once all four openers are filled in; the local struct is not used
    // again, so it is moved.
    AddMediaController::setSheetOpeners(std::move(openers));
}

} // namespace

GENORRA_APP_REGISTRATION("media_players", registerMediaPlayerClasses)
