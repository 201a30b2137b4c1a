#pragma once

#include "model/SavedView.h"

// A chart kept as the chart code's archive with a thumbnail picture.
class SavedChart : public SavedView
{
public:
    using SavedView::SavedView;

    QSet<QString> syncedAttributeNames() const override;
    // The application reads the thumbnail under the key "thumbnail".
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;
};
