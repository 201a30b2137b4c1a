#include "model/MediaRelationAssignmentPicture.h"

#include "VTGeometryHelper.h"

namespace {
const QString kRectString = QStringLiteral("rectString");
}

QSet<QString> MediaRelationAssignmentPicture::syncedAttributeNames() const
{
    return BaseMediaRelationAssignment::syncedAttributeNames() + QSet<QString>{kRectString};
}

void MediaRelationAssignmentPicture::awakeFromInsert()
{
    BaseMediaRelationAssignment::awakeFromInsert();
    setRect(QRectF(0.4, 0.4, 0.2, 0.2));
}

QRectF MediaRelationAssignmentPicture::rect() const
{
    return VTGeometryHelper::rectFromString(modelValue(kRectString).toString());
}

void MediaRelationAssignmentPicture::setRect(const QRectF& rect)
{
    setValue(VTGeometryHelper::stringFromRect(rect), kRectString);
}
