#pragma once

#include "panes/PreferenceSavingPaneController.h"

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>


// A settings controller that loads its own interface file once (NibCache), owns the file's top-level
// objects, and places its content view into a container view or as the widget of a scroll area.
//
// A controller that builds its content in code has no nib name: loadNib then asks
// buildContentViewInCode() instead and logs nothing.
class NibLoadingPaneController : public PreferenceSavingPaneController
{
    Q_OBJECT
public:
    explicit NibLoadingPaneController(QObject* parent = nullptr);
    ~NibLoadingPaneController() override;

    [[nodiscard]] virtual QString nibName() const;
    // Once. A missing interface file logs "Nib named '<name>' failed loading from Class <class>", leaves
    // the controller without content view and is tried again on the next call.
    bool loadNib();
    virtual void nibDidLoad();

    void addAsSubViewToContainerView(QWidget* view);
    void addAsSubViewToScrollView(QScrollArea* scrollView);
    // Place the content view when there is one and it has no superview yet.
    bool addAsSubViewToContainerView();
    bool addAsSubViewToScrollContainerView();
    // For a controller that sits inside another interface file, with its container set beforehand.
    void awakeFromNib() override;
    void removeFromSuperView();
    virtual void contentViewDidAddToSuperView();
    virtual void contentViewWillBeRemovedFromSuperView();

    [[nodiscard]] QWidget* containerView() const { return m_containerView.data(); }
    void setContainerView(QWidget* view) { m_containerView = view; }
    [[nodiscard]] QScrollArea* scrollContainerView() const { return m_scrollContainerView.data(); }
    void setScrollContainerView(QScrollArea* view) { m_scrollContainerView = view; }
    [[nodiscard]] QWidget* contentView() const { return m_contentView.data(); }
    // An optional bar removed (and deleted) together with the content view.
    [[nodiscard]] QWidget* topBar() const { return m_topBar.data(); }
    void setTopBar(QWidget* bar) { m_topBar = bar; }
    [[nodiscard]] bool nibHasBeenLoaded() const { return m_nibHasBeenLoaded; }
    [[nodiscard]] bool awakeFromNibCalled() const { return m_awakeFromNibCalled; }
    [[nodiscard]] QList<QObject*> topLevelObjectsFromNib() const;

    // An object of the interface file by objectName (outlets).
    template <class T>
    [[nodiscard]] T* outlet(const QString& name) const
    {
        for (const QPointer<QObject>& o : m_topLevelObjectsFromNib) {
            if (!o)
                continue;
            if (o->objectName() == name)
                if (T* t = qobject_cast<T*>(o.data()))
                    return t;
            if (T* t = o->findChild<T*>(name))
                return t;
        }
        return nullptr;
    }

protected:
    // The content of a controller without interface file; none in the base. The controller owns it.
    [[nodiscard]] virtual QWidget* buildContentViewInCode();

private:
    QPointer<QWidget> m_containerView;
    QPointer<QScrollArea> m_scrollContainerView;
    QPointer<QWidget> m_contentView;
    QList<QPointer<QObject>> m_topLevelObjectsFromNib;
    QPointer<QWidget> m_topBar;
    bool m_nibHasBeenLoaded = false;
    bool m_awakeFromNibCalled = false;
};
