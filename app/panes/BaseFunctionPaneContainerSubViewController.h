#pragma once

#include "panes/FunctionPaneDescription.h"
#include "panes/PreferenceSavingPaneController.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <functional>
#include <memory>

class BaseFunctionPaneController;
class ButtonBar;
class FunctionPaneContainerView;
class FunctionPaneLayoutGridLeafNode;
class FunctionPaneSubViewContainerView;
class ManagedObjectContext;
class PathPaneContainerController;
class QEvent;
class QMimeData;
class QPainter;
class QWidget;

// The base of every named part of a function pane: loads its content view, builds the frame view and
// its own bottom bar around it, keeps its settings under the pane's and its own name, and writes its
// place in the pane's layout grid.
//
// Sub-view classes are made by name through SubViewClass; a class "overrides" a class-level hook by
// declaring a static function of the same name.
class BaseFunctionPaneContainerSubViewController : public PreferenceSavingPaneController
{
    Q_OBJECT
public:
    explicit BaseFunctionPaneContainerSubViewController(FunctionPaneContainerView* containerView);
    ~BaseFunctionPaneContainerSubViewController() override;

    // Loads the content and builds the frame and bar; the registry's factory calls it right after
    // construction, when the subclass's hooks are reachable.
    void initWithFunctionPaneContainerView();
    void loadContentViewNib();
    void buildContainerViewsAndAddContentView();

    // The registered class name (the C++ class name unless registered under another).
    [[nodiscard]] QString className() const;
    void setClassName(const QString& name) { m_className = name; }

    void hideContentView(bool hide, bool andOrderFront, bool andMakeFirstResponder);
    [[nodiscard]] FunctionPaneSubViewContainerView* view() const;
    [[nodiscard]] QWidget* containerView() const { return contentView(); }
    [[nodiscard]] QWidget* contentView() const { return m_contentView.data(); }
    [[nodiscard]] FunctionPaneContainerView* functionPaneContainerView() const { return m_functionPaneContainerView.data(); }
    [[nodiscard]] BaseFunctionPaneController* functionPane() const;
    [[nodiscard]] FunctionPaneDescriptionPtr functionPaneDescription() const;
    [[nodiscard]] ManagedObjectContext* managedObjectContext() const;
    [[nodiscard]] PathPaneContainerController* pathPaneContainerController() const;
    [[nodiscard]] ButtonBar* bottomButtonBar() const { return m_bottomButtonBar.get(); }
    void closeButton();
    void setContainerFrame(const QRectF& frame);
    [[nodiscard]] QRectF containerFrame() const;
    [[nodiscard]] QWidget* firstKeyView() const { return m_firstKeyView.data(); }
    [[nodiscard]] QWidget* lastKeyView() const { return m_lastKeyView.data(); }
    void setFirstKeyView(QWidget* view) { m_firstKeyView = view; }
    void setLastKeyView(QWidget* view) { m_lastKeyView = view; }
    // Where the content goes in the frame view, y-up.
    [[nodiscard]] QRectF contentRect() const;
    void minOrMaxFrameSizeHaveBeenChanged();
    // Negative: this before other; positive: after; 0 the same place.
    [[nodiscard]] int compareViewOrdering(const BaseFunctionPaneContainerSubViewController* other) const;
    [[nodiscard]] QVariant defaultValueForKeyFromFunctionPane(const QString& key) const;
    [[nodiscard]] QVariant valueForUndefinedKey(const QString& key) const override;
    [[nodiscard]] int numberOfItemsForDisplayName() const { return m_numberOfItemsForDisplayName; }
    void setNumberOfItemsForDisplayName(int number);
    [[nodiscard]] FunctionPaneLayoutGridLeafNode* layoutGridLeafNode() const { return m_leafNode; }
    void setLayoutGridLeafNode(FunctionPaneLayoutGridLeafNode* leaf) { m_leafNode = leaf; }
    void saveLayoutGridPath();
    void resetLayoutGridPath();
    // The settings "minFrameSize" and "maxFrameSize" as sizes.
    [[nodiscard]] QSizeF minFrameSize() const;
    [[nodiscard]] QSizeF maxFrameSize() const;
    // The pane's style: 0 tabbed, 1 condensed.
    [[nodiscard]] int functionPaneContainerViewStyle() const;

    // Hooks for subclasses.
    [[nodiscard]] virtual QString nibName() const;
    [[nodiscard]] static QString subViewDisplayName();
    // The instance's title; the class-level answer unless overridden.
    [[nodiscard]] virtual QString instanceSubViewDisplayName() const;
    virtual void populateBottomButtonBar();
    virtual void subViewDidAddToContainerView();
    virtual void subViewWillBeRemoved();
    [[nodiscard]] static bool canClose() { return true; }
    [[nodiscard]] static bool canBeMoved() { return true; }
    [[nodiscard]] static bool assignShortcutToBringToFront() { return false; }
    [[nodiscard]] virtual QStringList typesForRecievingDrop() const;
    [[nodiscard]] virtual bool validateDrop(const QMimeData* pasteboard);
    [[nodiscard]] virtual bool acceptDrop(const QMimeData* pasteboard);
    [[nodiscard]] virtual QString dropInformativeString() const;
    virtual void dropAnimationStarted();
    virtual void dropAnimationEnded();
    [[nodiscard]] virtual int backgroundMode() const;
    [[nodiscard]] virtual bool showHeaderTab() const;
    [[nodiscard]] virtual int marginsForContent() const;
    // Extra drawing into the top bar (rectangle y-up in the frame view).
    virtual void customDrawingForFunctionPaneSubViewContainerViewInRect(QPainter* painter, const QRectF& rect);
    virtual bool handleEvent(QEvent* event);
    [[nodiscard]] QString globalKeyForKey(const QString& key) const override;
    // Class defaults: "minFrameSize" {100, 100}, "maxFrameSize" the largest float both ways.
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;

protected:
    // The content of a sub-view without interface file; none in the base. The controller owns it.
    [[nodiscard]] virtual QWidget* buildContentViewInCode();

private:
    QPointer<FunctionPaneContainerView> m_functionPaneContainerView;
    std::unique_ptr<FunctionPaneSubViewContainerView> m_subView;
    std::unique_ptr<ButtonBar> m_bottomButtonBar;
    QPointer<QWidget> m_contentView;
    QPointer<QWidget> m_firstKeyView;
    QPointer<QWidget> m_lastKeyView;
    FunctionPaneLayoutGridLeafNode* m_leafNode = nullptr;
    int m_numberOfItemsForDisplayName = -1;
    QList<QPointer<QObject>> m_contentTopLevelObjects;
    QString m_className;
};

// A sub-view class as the registry knows it.
class SubViewClass
{
public:
    using Factory = std::function<std::unique_ptr<BaseFunctionPaneContainerSubViewController>(FunctionPaneContainerView*)>;
    QString name;
    // May answer none: the sub-view is then left out.
    Factory create;
    std::function<QString()> subViewDisplayName;
    std::function<bool()> canClose;
    std::function<bool()> canBeMoved;
    std::function<bool()> assignShortcutToBringToFront;
    std::function<QVariant(const QString&)> defaultValueForKey;

    static void registerClass(SubViewClass subViewClass);
    template <class T>
    static void registerClass(const QString& className = QString::fromLatin1(T::staticMetaObject.className()))
    {
        SubViewClass c;
        c.name = className;
        c.create = [className](FunctionPaneContainerView* view) -> std::unique_ptr<BaseFunctionPaneContainerSubViewController> {
            auto controller = std::make_unique<T>(view);
            controller->setClassName(className);
            controller->initWithFunctionPaneContainerView();
            return controller;
        };
        c.subViewDisplayName = &T::subViewDisplayName;
        c.canClose = &T::canClose;
        c.canBeMoved = &T::canBeMoved;
        c.assignShortcutToBringToFront = &T::assignShortcutToBringToFront;
        c.defaultValueForKey = &T::defaultValueForKeyOfClass;
        registerClass(std::move(c));
    }
    [[nodiscard]] static const SubViewClass* classNamed(const QString& name);
    static void unregisterClass(const QString& name);
};
