#pragma once

#include "foundation/NotificationCenter.h"

#include <QFont>
#include <QFontDialog>
#include <QLabel>
#include <QPointer>
#include <QWidget>

class BaseOptionsAndFontsFunctionPaneController;

// The font row of a pane's options: the pane's base font by name and size, a button that opens the
// font panel (non-modal) and one that resets the font to the default. A chosen font is stored in the
// pane's setting "baseFontData" (QFont::toString()).
class FontSelectorView : public QWidget
{
    Q_OBJECT
public:
    explicit FontSelectorView(QWidget* parent = nullptr);
    ~FontSelectorView() override;

    void setFunctionPaneController(BaseOptionsAndFontsFunctionPaneController* controller);
    [[nodiscard]] BaseOptionsAndFontsFunctionPaneController* functionPaneController() const
    {
        return m_functionPaneController.data();
    }
    // Observes "fontChangedForView" of the pane's main content view (once it has one).
    void awakeFromNib();
    void openFontPanel();
    void resetFont();
    // A font the user chose (from the panel, or posted with "fontChangedForView" as user-info "font").
    void fontChanged(const QFont& font);
    void updateFontName();
    [[nodiscard]] QLabel* fontNameTextField() const { return m_fontNameTextField; }
    [[nodiscard]] QFontDialog* fontPanel() const { return m_fontPanel.data(); }

private:
    QPointer<BaseOptionsAndFontsFunctionPaneController> m_functionPaneController;
    QLabel* m_fontNameTextField;
    QPointer<QFontDialog> m_fontPanel;
    ObserverToken m_fontChangedObserver;
    bool m_awake = false;
};
