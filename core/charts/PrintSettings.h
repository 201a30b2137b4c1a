#pragma once

#include <QRectF>
#include <QSizeF>

// What a chart keeps of the printer settings: the printable area of the page in points, the user's
// scaling factor, the paper and its orientation. The application fills it from a QPageLayout.
struct PrintSettings
{
    enum Orientation { Portrait = 0, Landscape = 1 };

    QRectF imageablePageBounds;
    float scalingFactor = 1.0f;
    QSizeF paperSize;
    int orientation = Portrait;

    friend bool operator==(const PrintSettings&, const PrintSettings&) = default;
};
