/*
 * Supplies the display texts, icon and default settings of a two-part book pane: a page list kept
 * to a narrow width and a preview that may grow freely. Both kinds of default lookup work the same
 * way: a few keys are answered here and the rest go to the base class.
 */
#include "publishing/BookPane.h"

#include "publishing/PublishingSupport.h"

#include "panes/AppImages.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/GeometryText.h"

#include <cfloat>

BookPane::BookPane(const FunctionPaneDescriptionPtr& description) : BaseFunctionPaneController(description)
{
}

BookPane::~BookPane() = default;

QString BookPane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return PublishingSupport::localized(QStringLiteral("_TopLevelList_BookPanePaneName"));
}

QImage BookPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    const QIcon icon = AppImages::iconNamed(QStringLiteral("BookPaneListIcon.png"));
    // An icon that could not be found gives a null QImage, so callers have to allow for one.
    return icon.isNull() ? QImage() : icon.pixmap(QSize(32, 32)).toImage();
}

QVariant BookPane::classDefaultValueForKey(const QString& key) const
{
    // Both keys get the same list, so by default each available part is also open. The two names
    // recur as prefixes of the layout keys below; change them together.
    if (key == QLatin1String("openFunctionPaneNames") || key == QLatin1String("availableFunctionPaneNames"))
        return QStringList{QStringLiteral("BookPane_Pages"), QStringLiteral("BookPane_Preview")};
    if (key == QLatin1String("BookPane_Preview_layoutGridPath"))
        return QStringLiteral("L");
    if (key == QLatin1String("BookPane_Pages_layoutGridPath"))
        return QStringLiteral("R;0.25;V");
    return BaseFunctionPaneController::classDefaultValueForKey(key);
}

QString BookPane_Pages::subViewDisplayName()
{
    return PublishingSupport::localized(QStringLiteral("BookPane_PagesName"));
}

QVariant BookPane_Pages::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(150, 200));
    // With the minimum above, the width stays between 150 and 250, while FLT_MAX leaves the height
    // without a practical upper limit.
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(250, double(FLT_MAX)));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

QString BookPane_Preview::subViewDisplayName()
{
    return PublishingSupport::localized(QStringLiteral("BookPane_PreviewName"));
}

QVariant BookPane_Preview::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(200, 200));
    // Unlike the page list, the preview is bounded only from below, at 200 by 200.
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(double(FLT_MAX), double(FLT_MAX)));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}
