#pragma once

#include "panes/BaseFunctionPaneContainerSubViewController.h"
#include "panes/FunctionPaneContainerView.h"

#include <QPointer>

#include <functional>
#include <memory>

class Family;
class Person;
class QWidget;

// What the sub-view uses of the family view of the tree part: levels, generation around a root
// person, and clicks on person cards and family nodes.
class PersonContextViewInterface
{
public:
    virtual ~PersonContextViewInterface() = default;
    // The view; the sub-view's frame takes it over as its Qt parent.
    [[nodiscard]] virtual QWidget* widget() = 0;
    virtual void setMaxChildLevel(int levels) = 0;
    virtual void setMaxParentLevel(int levels) = 0;
    virtual void generateForRootPerson(Person* person) = 0;
    // A click on a local person's card (placeholders and online-only cards report none) and on a
    // family node.
    virtual void setClickCallbacks(std::function<void(Person* person)> onPerson, std::function<void(Family* family)> onFamily) = 0;
};

// The family view around the pane's person, two generations up and down; a click on another
// person or on a family opens its pane. Registered only once the tree part provides the view.
class SharedSubView_PersonContext : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    using ViewFactory = std::function<std::unique_ptr<PersonContextViewInterface>()>;
    // Registers the sub-view with the view's maker; an empty factory unregisters it.
    static void setViewFactory(ViewFactory factory);
    [[nodiscard]] static bool hasViewFactory();

    explicit SharedSubView_PersonContext(FunctionPaneContainerView* containerView);
    ~SharedSubView_PersonContext() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    void subViewDidAddToContainerView() override;
    void didClickOnPerson(Person* person);
    void didClickOnFamilyConnection(Family* family);

    [[nodiscard]] Person* rootPerson() const;
    [[nodiscard]] PersonContextViewInterface* personContextView() const { return m_personContextView.get(); }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;
    void subViewWillBeRemoved() override;

private:
    std::unique_ptr<PersonContextViewInterface> m_personContextView;
};
