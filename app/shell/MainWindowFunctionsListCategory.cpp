/*
 * Keeps one category's rows in the order they were added, holds its bar button and picks the
 * gradient behind the rows. Items are owned here and handed out as raw pointers, which must not be
 * used once the category is gone. The button layer is made on demand and gets a pointer back to
 * the category; until then, selecting only stores a flag. Gradient colours are worked out from the
 * user defaults on each request.
 */
#include "shell/MainWindowFunctionsListCategory.h"

#include "charts/CommonColorsHelper.h"
#include "panes/Drawing_Additions.h"
#include "foundation/UserDefaults.h"
#include "VTColorsHelper.h"
#include "shell/MainWindowFunctionsListItem.h"
#include "shell/MainWindowFunctionsListLayers.h"

MainWindowFunctionsListCategory::MainWindowFunctionsListCategory(MainWindowFunctionsList* functionsList)
    : m_functionsList(functionsList)
{
}

MainWindowFunctionsListCategory::~MainWindowFunctionsListCategory()
{
    // The layer is shared and was given a pointer to this category, so it is detached before that
    // pointer dangles.
    if (m_categoryLayer)
        m_categoryLayer->removeFromSuperlayer();
}

MainWindowFunctionsListItem* MainWindowFunctionsListCategory::addItem(std::unique_ptr<MainWindowFunctionsListItem> item)
{
    m_items.push_back(std::move(item));
    // Growth of the vector moves only the owning pointers, so this address stays valid through
    // later additions.
    return m_items.back().get();
}

MainWindowFunctionsListItem* MainWindowFunctionsListCategory::itemForFunctionIdentifier(const QString& identifier) const
{
    for (const auto& item : m_items)
        if (item->functionIdentifier() == identifier)
            return item.get();
    return nullptr;
}

void MainWindowFunctionsListCategory::setIsSelected(bool selected)
{
    // Set before the update, so a layer reading isSelected() sees the new state.
    m_isSelected = selected;
    if (m_categoryLayer)
        m_categoryLayer->update();
}

std::shared_ptr<MainWindowFunctionsListCategoryLayer> MainWindowFunctionsListCategory::categoryLayer()
{
    if (!m_categoryLayer) {
        m_categoryLayer = std::make_shared<MainWindowFunctionsListCategoryLayer>(this);
        m_categoryLayer->setUp();
    }
    return m_categoryLayer;
}

std::pair<QColor, QColor> MainWindowFunctionsListCategory::listColors(int mode, const QColor& categoryColor,
                                                                       const QColor& headerColor)
{
    const QColor white = Qt::white;
    const QColor blue = QColor::fromRgbF(0, 0, 1);
    // Only mode 0 uses the category's colour and only mode 2 the header's; modes 1, 3 and 4 ignore
    // both.
    switch (mode) {
    case 0:
        return {VTColorsHelper::plattformColor(categoryColor, white, 0.95f), VTColorsHelper::plattformColor(categoryColor, white, 0.7f)};
    case 1:
        return {QColor::fromRgbF(0.9f, 0.9f, 0.9f), QColor::fromRgbF(0.9f, 0.9f, 0.9f)};
    case 2:
        return {VTColorsHelper::plattformColor(headerColor, white, 0.7f), headerColor};
    case 3:
        return {VTColorsHelper::plattformColor(blue, white, 0.9f), VTColorsHelper::plattformColor(blue, white, 0.7f)};
    case 4:
        return {VTColorsHelper::plattformColor(QColor(Qt::black), white, 0.8f), VTColorsHelper::plattformColor(blue, white, 0.6f)};
    default:
        return {QColor(), QColor()};
    }
}

QColor MainWindowFunctionsListCategory::listStartColor() const
{
    return listColors(int(UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("mainWindowFunctionsListColorMode"))),
                      m_color, DrawingAdditions::paneTabHeaderColor())
        .first;
}

QColor MainWindowFunctionsListCategory::listEndColor() const
{
    // Must read the same key as listStartColor(), or the two ends would come from different modes.
    return listColors(int(UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("mainWindowFunctionsListColorMode"))),
                      m_color, DrawingAdditions::paneTabHeaderColor())
        .second;
}
