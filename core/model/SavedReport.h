#pragma once

#include "model/SavedView.h"

// A report kept as its HTML page with the archived data provider that serves its images.
class SavedReport : public SavedView
{
public:
    using SavedView::SavedView;

    QSet<QString> syncedAttributeNames() const override;

    [[nodiscard]] QString htmlString() const;
    void setHTMLString(const QString& html);
};
