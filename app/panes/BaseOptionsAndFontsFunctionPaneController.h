#pragma once

#include "panes/BaseFunctionPaneController.h"
#include "panes/ButtonsOptionsWidget.h"

#include <QFont>
#include <QPointer>
#include <QTextCharFormat>

#include <memory>
#include <optional>

class EventSelectorView;
class FontSelectorView;

// What the history-category selector of the edit panes offers the options base.
class HistoryCategorySelectorInterface
{
public:
    virtual ~HistoryCategorySelectorInterface() = default;
    virtual void setKeyForPreferenceSaving(const QString& key) = 0;
    virtual void setChangedAction(std::function<void()> action) = 0;
    // The identifiers of the enabled history categories.
    [[nodiscard]] virtual QStringList enabledCategories() const { return {}; }
};

// The base of panes that show generated content with options and a base font: it wires the event,
// history-category and font selectors of its interface, puts an options button at the right end of the
// bottom bar (when the interface has an "optionsView") that opens the options in a floating widget, and
// offers the base font in its normal, bold, italic, larger and headline forms.
class BaseOptionsAndFontsFunctionPaneController : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    explicit BaseOptionsAndFontsFunctionPaneController(const FunctionPaneDescriptionPtr& description);
    ~BaseOptionsAndFontsFunctionPaneController() override;

    void nibDidLoad() override;
    void populateBottomButtonBar(ButtonBar* bar) override;
    void openOptionsWidget();
    virtual void eventSelectorChanged();
    virtual void historyCategorySelectorChanged();

    [[nodiscard]] QWidget* optionsView() const;
    [[nodiscard]] EventSelectorView* eventSelectorView() const;
    [[nodiscard]] FontSelectorView* fontSelectorView() const;
    [[nodiscard]] HistoryCategorySelectorInterface* historyCategorySelectorView() const;
    [[nodiscard]] ChartOptionWidget* optionWidget() const { return m_optionWidget.get(); }
    [[nodiscard]] ButtonBarButton* optionsButton() const { return m_optionsButton.data(); }

    // "Helvetica", 10 points.
    [[nodiscard]] static QFont baseFont();
    [[nodiscard]] QFont normalFont() const;
    [[nodiscard]] QString normalFontName() const;
    [[nodiscard]] float relativeFontScaleFactor() const;
    [[nodiscard]] QFont normalFontOfSize(double size) const;
    [[nodiscard]] QFont boldFontOfSize(double size) const;
    [[nodiscard]] QFont italicFontOfSize(double size) const;
    [[nodiscard]] QFont boldFont() const;
    [[nodiscard]] QFont italicFont() const;

    const QTextCharFormat& normalFontAttributes();
    const QTextCharFormat& boldFontAttributes();
    const QTextCharFormat& italicFontAttributes();
    const QTextCharFormat& largerBoldFontAttributes();
    const QTextCharFormat& headlineFontAttributes();
    [[nodiscard]] QTextCharFormat normalFontAttributesOfSize(double size) const;
    [[nodiscard]] QTextCharFormat boldFontAttributesOfSize(double size) const;
    [[nodiscard]] QTextCharFormat italicFrontAttributesWithSize(double size) const;
    [[nodiscard]] virtual QTextCharFormat additionalAttributesForFontAttributes() const;
    void resetCachedFontAttributes();
    [[nodiscard]] static QString createStringWithNumberOfTabs(int count);

private:
    static QTextCharFormat formatWithFont(const QFont& font);

    std::unique_ptr<ChartOptionWidget> m_optionWidget;
    QPointer<ButtonBarButton> m_optionsButton;
    std::optional<QTextCharFormat> m_cachedNormalFontAttributes;
    std::optional<QTextCharFormat> m_cachedBoldFontAttributes;
    std::optional<QTextCharFormat> m_cachedLargerBoldFontAttributes;
    std::optional<QTextCharFormat> m_cachedHeadlineFontAttributes;
    std::optional<QTextCharFormat> m_cachedItalicFontAttributes;
};
