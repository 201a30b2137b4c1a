#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

#include <memory>
#include <vector>

class MainWindowFunctionsList;
class MainWindowFunctionsListCategoryLayer;
class MainWindowFunctionsListItem;

// One of the four groups of the functions list: its button in the category bar and its rows in order.
// The category remembers the item last chosen in it while the window lives.
class MainWindowFunctionsListCategory
{
public:
    explicit MainWindowFunctionsListCategory(MainWindowFunctionsList* functionsList);
    ~MainWindowFunctionsListCategory();
    MainWindowFunctionsListCategory(const MainWindowFunctionsListCategory&) = delete;
    MainWindowFunctionsListCategory& operator=(const MainWindowFunctionsListCategory&) = delete;

    [[nodiscard]] QString displayName() const { return m_displayName; }
    void setDisplayName(const QString& name) { m_displayName = name; }
    [[nodiscard]] QIcon icon() const { return m_icon; }
    void setIcon(const QIcon& icon) { m_icon = icon; }
    [[nodiscard]] QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor& color) { m_color = color; }

    [[nodiscard]] const std::vector<std::unique_ptr<MainWindowFunctionsListItem>>& items() const { return m_items; }
    // Takes the item (which must belong to this category) as the last one.
    MainWindowFunctionsListItem* addItem(std::unique_ptr<MainWindowFunctionsListItem> item);
    // The first item in display order with that identifier, or null.
    [[nodiscard]] MainWindowFunctionsListItem* itemForFunctionIdentifier(const QString& identifier) const;

    [[nodiscard]] MainWindowFunctionsListItem* selectedItem() const { return m_selectedItem; }
    void setSelectedItem(MainWindowFunctionsListItem* item) { m_selectedItem = item; }
    [[nodiscard]] bool isSelected() const { return m_isSelected; }
    // Slides the button's backdrop in or out.
    void setIsSelected(bool selected);

    [[nodiscard]] MainWindowFunctionsList* functionsList() const { return m_functionsList; }
    // The category's button in the bar, made on first use.
    [[nodiscard]] std::shared_ptr<MainWindowFunctionsListCategoryLayer> categoryLayer();
    [[nodiscard]] bool hasCategoryLayer() const { return bool(m_categoryLayer); }

    // The two colours of the row area's gradient, from "mainWindowFunctionsListColorMode".
    [[nodiscard]] QColor listStartColor() const;
    [[nodiscard]] QColor listEndColor() const;
    // The same for a given mode, category colour and pane tab header colour; invalid colours for an
    // unknown mode.
    [[nodiscard]] static std::pair<QColor, QColor> listColors(int mode, const QColor& categoryColor, const QColor& headerColor);

private:
    MainWindowFunctionsList* m_functionsList; // owns this category
    QString m_displayName;
    QIcon m_icon;
    QString m_identifier;
    QColor m_color;
    std::vector<std::unique_ptr<MainWindowFunctionsListItem>> m_items;
    MainWindowFunctionsListItem* m_selectedItem = nullptr;
    bool m_isSelected = false;
    std::shared_ptr<MainWindowFunctionsListCategoryLayer> m_categoryLayer;
};
