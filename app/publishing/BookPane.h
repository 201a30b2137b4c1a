/*
 * Declares a pane controller and the controllers of its two parts, which mostly answer fixed
 * questions about layout and behaviour. The pane's defaults refer to the parts by name, as
 * strings, and each part gives its own title and size limits through static methods.
 */
#pragma once

#include "panes/BaseFunctionPaneContainerSubViewController.h"
#include "panes/BaseFunctionPaneController.h"

#include <QPointer>

class FunctionPaneContainerView;

// An empty pane of two fixed parts, a page list and a preview. It opens only when a pane
// description names it.
class BookPane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    explicit BookPane(const FunctionPaneDescriptionPtr& description);
    ~BookPane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static bool displayLoadingScreenPriorToOpen() { return false; }

    [[nodiscard]] QString nibName() const override { return QStringLiteral("BookPane"); }
    [[nodiscard]] bool outerScrollViewForPane() override { return false; }
    [[nodiscard]] bool showAvailableSubViewsPopUpButtonIfAvailable() override { return false; }
    [[nodiscard]] int functionPaneContainerViewStyle() override { return 1; }
    // Deliberately does nothing, and does not call the base class either, so a changed preference
    // has no effect through this hook.
    void preferenceValueForKeyHasBeenChanged(const QString&) override {}
    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;

    [[nodiscard]] FunctionPaneContainerView* containerView() const { return m_containerView.data(); }
    // Stores the view without taking ownership; whoever created it still has to destroy it.
    void setContainerView(FunctionPaneContainerView* view) { m_containerView = view; }

private:
    // QPointer turns null when the view is destroyed, so containerView() can return null both
    // before a view is set and after it has gone.
    QPointer<FunctionPaneContainerView> m_containerView;
};

class BookPane_Pages : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    using BaseFunctionPaneContainerSubViewController::BaseFunctionPaneContainerSubViewController;
    // The same string stands in the name lists of BookPane::classDefaultValueForKey, so a rename
    // has to cover both places.
    [[nodiscard]] QString nibName() const override { return QStringLiteral("BookPane_Pages"); }
    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] int backgroundMode() const override { return 11; }
    // Static, so it is chosen by the class named in the call and not by the object's runtime type;
    // the same goes for the title and the two flags above.
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
};

class BookPane_Preview : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    using BaseFunctionPaneContainerSubViewController::BaseFunctionPaneContainerSubViewController;
    [[nodiscard]] QString nibName() const override { return QStringLiteral("BookPane_Preview"); }
    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] int backgroundMode() const override { return 0; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
};
