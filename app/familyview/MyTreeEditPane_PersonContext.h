/*
 * Declares the controller that puts a PersonContextView into a function pane container, together
 * with a set of layers (headline, text, picture, button) for a database without persons. The
 * container drives it through the subView hooks and buildContentViewInCode, while the layers come
 * back to it as their LayerDelegate for actions and layout.
 */
#pragma once

#include "panes/BaseFunctionPaneContainerSubViewController.h"

#include "layers/LayerDelegate.h"

#include <QPointer>

#include <memory>

class AdvancedTextLayer;
class ImageLayer;
class Layer;
class MyTreeEditPane;
class PersonContextView;
class TextButtonLayer;

// The family view of the tree edit pane, with the invitation to add the first person while the
// database is empty.
class MyTreeEditPane_PersonContext : public BaseFunctionPaneContainerSubViewController, public LayerDelegate
{
    Q_OBJECT
public:
    explicit MyTreeEditPane_PersonContext(FunctionPaneContainerView* containerView);
    ~MyTreeEditPane_PersonContext() override;

    [[nodiscard]] static QString subViewDisplayName();
    // Static, so it is chosen by the class named at compile time; a call through a base pointer
    // does not reach it, unlike showHeaderTab.
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] bool showHeaderTab() const override { return false; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    void subViewDidAddToContainerView() override;
    void subViewWillBeRemoved() override;

    [[nodiscard]] PersonContextView* personContextView() const { return m_personContextView.data(); }
    [[nodiscard]] std::shared_ptr<Layer> noPersonsOverlayLayer();
    // A borrowed pointer, null while the member is empty; the caller must not delete it.
    [[nodiscard]] TextButtonLayer* addStartPersonButtonLayer() const { return m_addStartPersonButtonLayer.get(); }
    [[nodiscard]] AdvancedTextLayer* headlineLayer() const { return m_headlineLayer.get(); }
    // Makes the first person the start person and opens its panel shortly after.
    void addStartPerson();

    // LayerDelegate
    std::shared_ptr<LayerAction> actionForLayer(Layer* layer, const QString& key) override;
    void layoutSublayersOfLayer(Layer* layer) override;

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    [[nodiscard]] MyTreeEditPane* pane() const;

    // Does not own the view: it turns null by itself once the widget is destroyed, so check it
    // before use.
    QPointer<PersonContextView> m_personContextView;
    // The view's overlay slot is a shared_ptr too, so a layer held in both places lives until both
    // let go.
    std::shared_ptr<Layer> m_noPersonsPresentOverlayLayer;
    std::shared_ptr<AdvancedTextLayer> m_headlineLayer;
    std::shared_ptr<AdvancedTextLayer> m_informativeLayer;
    std::shared_ptr<ImageLayer> m_imageLayer;
    std::shared_ptr<TextButtonLayer> m_addStartPersonButtonLayer;
};
