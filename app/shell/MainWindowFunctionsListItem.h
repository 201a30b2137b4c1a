#pragma once

#include "foundation/NotificationCenter.h"

#include <QIcon>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class FamilySearchCoordinator;
class FunctionPaneDescriptionsContainer;
class ImageLayer;
class Layer;
class MainWindowFunctionsListCategory;
class MainWindowFunctionsListItemLayer;

// One function of the list: its name, icon and identifier, the pane path the user walked in it (kept
// for the window's life), and the number in its count pill (negative: no pill).
class MainWindowFunctionsListItem
{
public:
    explicit MainWindowFunctionsListItem(MainWindowFunctionsListCategory* category);
    virtual ~MainWindowFunctionsListItem();
    MainWindowFunctionsListItem(const MainWindowFunctionsListItem&) = delete;
    MainWindowFunctionsListItem& operator=(const MainWindowFunctionsListItem&) = delete;

    [[nodiscard]] QString displayName() const { return m_displayName; }
    void setDisplayName(const QString& name) { m_displayName = name; }
    [[nodiscard]] QIcon icon() const { return m_icon; }
    void setIcon(const QIcon& icon) { m_icon = icon; }
    [[nodiscard]] QString functionIdentifier() const { return m_functionIdentifier; }
    void setFunctionIdentifier(const QString& identifier) { m_functionIdentifier = identifier; }
    [[nodiscard]] const std::shared_ptr<FunctionPaneDescriptionsContainer>& functionPaneDescriptionsContainer() const
    {
        return m_container;
    }
    void setFunctionPaneDescriptionsContainer(std::shared_ptr<FunctionPaneDescriptionsContainer> container);
    [[nodiscard]] int proposedHeight() const { return m_proposedHeight; }
    void setProposedHeight(int height) { m_proposedHeight = height; }
    [[nodiscard]] int countDisplayNumber() const { return m_countDisplayNumber; }
    [[nodiscard]] MainWindowFunctionsListCategory* category() const { return m_category; }

    // Drawn as selected while it is its category's remembered item, also in a category not shown.
    [[nodiscard]] bool isSelected() const;
    void didBecomeSelectedItem();
    // Stores the number; a row on screen redraws, and flashes when `animated` and the number changed.
    void setNewCountDisplayNumber(int count, bool animated);

    // The row, made on first use.
    virtual std::shared_ptr<MainWindowFunctionsListItemLayer> layer();
    [[nodiscard]] bool hasLayer() const { return bool(m_layer); }

protected:
    std::shared_ptr<MainWindowFunctionsListItemLayer> m_layer;

private:
    MainWindowFunctionsListCategory* m_category;
    QString m_displayName;
    QIcon m_icon;
    QString m_functionIdentifier;
    std::shared_ptr<FunctionPaneDescriptionsContainer> m_container;
    int m_proposedHeight = 42;
    int m_countDisplayNumber = -1;
};

// The FamilySearch function: a bubble at the row's right side shows whether the document is logged in
// (red: no; green: yes; exclamation mark: background searches found something).
class FamilySearchMainWindowFunctionsListItem : public MainWindowFunctionsListItem
{
public:
    using MainWindowFunctionsListItem::MainWindowFunctionsListItem;
    ~FamilySearchMainWindowFunctionsListItem() override;

    [[nodiscard]] FamilySearchCoordinator* familySearchCoordinator() const;
    void setFamilySearchCoordinator(FamilySearchCoordinator* coordinator);
    void familySearchLoginChanged();
    void updateStatusDisplay();
    // The picture the bubble shows now.
    [[nodiscard]] QString statusImageName() const;

    std::shared_ptr<MainWindowFunctionsListItemLayer> layer() override;

private:
    QPointer<FamilySearchCoordinator> m_familySearchCoordinator; // the document's
    std::shared_ptr<Layer> m_customLayerForStatusDisplay;
    std::shared_ptr<ImageLayer> m_statusBubbleLayer;
    std::vector<ObserverToken> m_observers;
};
