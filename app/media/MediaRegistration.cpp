// The registries of the media part: the five media edit panes, their sub-views, the picture sheet's
// interface and the add-media controller behind the media sub-view's add button.
#include "media/AddMediaController.h"
#include "media/EditMediaPanes.h"
#include "media/EditMediaPicturePane_Picture.h"
#include "media/EditPictureSheet.h"
#include "media/MediaSubViewImagesViewer.h"
#include "media/Slideshow.h"

#include "panes/AppRegistration.h"

namespace {

void registerMediaClasses()
{
    SubViewClass::registerClass<EditMediaPicturePane_StandardInfo>();
    SubViewClass::registerClass<EditMediaAudioPane_StandardInfo>();
    SubViewClass::registerClass<EditMediaVideoPane_StandardInfo>();
    SubViewClass::registerClass<EditMediaPDFPane_StandardInfo>();
    SubViewClass::registerClass<EditMediaURLPane_StandardInfo>();
    SubViewClass::registerClass<EditMediaPicturePane_Picture>();

    FunctionPaneClass::registerClass<EditMediaPicturePane>();
    FunctionPaneClass::registerClass<EditMediaAudioPane>();
    FunctionPaneClass::registerClass<EditMediaVideoPane>();
    FunctionPaneClass::registerClass<EditMediaPDFPane>();
    FunctionPaneClass::registerClass<EditMediaURLPane>();

    EditPictureSheet::registerNib();
    AddMediaController::installAsAddMediaHandler();
    MediaSubViewImagesViewer::install();
    SlideshowConfigurationSheet::install();
}

} // namespace

GENORRA_APP_REGISTRATION("media", registerMediaClasses)
