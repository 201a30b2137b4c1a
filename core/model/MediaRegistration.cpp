#include "model/BaseMedia.h"
#include "model/BaseMediaRelationAssignment.h"
#include "model/MediaAudio.h"
#include "model/MediaPDF.h"
#include "model/MediaPicture.h"
#include "model/MediaRelation.h"
#include "model/MediaRelationAssignmentPicture.h"
#include "model/MediaURL.h"
#include "model/MediaVideo.h"

namespace {

// The media entity classes, registered when the library loads.
void registerMediaClasses()
{
    ManagedObject::registerClass<BaseMedia>(QStringLiteral("BaseMedia"));
    ManagedObject::registerClass<MediaPicture>(QStringLiteral("MediaPicture"));
    ManagedObject::registerClass<MediaVideo>(QStringLiteral("MediaVideo"));
    ManagedObject::registerClass<MediaAudio>(QStringLiteral("MediaAudio"));
    ManagedObject::registerClass<MediaPDF>(QStringLiteral("MediaPDF"));
    ManagedObject::registerClass<MediaURL>(QStringLiteral("MediaURL"));
    ManagedObject::registerClass<MediaRelation>(QStringLiteral("MediaRelation"));
    ManagedObject::registerClass<BaseMediaRelationAssignment>(QStringLiteral("BaseMediaRelationAssignment"));
    ManagedObject::registerClass<MediaRelationAssignmentPicture>(QStringLiteral("MediaRelationAssignmentPicture"));

    BaseMedia::registerAccessors();
    MediaPicture::registerAccessors();
    MediaVideo::registerAccessors();
    MediaAudio::registerAccessors();
    MediaPDF::registerAccessors();
}

const bool s_registered = (registerMediaClasses(), true);

} // namespace
