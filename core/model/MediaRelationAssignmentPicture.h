#pragma once

#include "model/BaseMediaRelationAssignment.h"

#include <QRectF>

// The region of a picture that shows the linked record: fractions of the picture's width and
// height, origin at the lower left; the whole picture is {{0, 0}, {1, 1}}.
class MediaRelationAssignmentPicture : public BaseMediaRelationAssignment
{
public:
    using BaseMediaRelationAssignment::BaseMediaRelationAssignment;

    QSet<QString> syncedAttributeNames() const override;
    void awakeFromInsert() override;

    [[nodiscard]] QRectF rect() const;
    void setRect(const QRectF& rect);
};
