#include "panes/BaseOptionsAndFontsFunctionPaneController.h"

#include "panes/ButtonBar.h"
#include "panes/EventSelectorView.h"
#include "panes/FontSelectorView.h"

#include "foundation/StringTables.h"

BaseOptionsAndFontsFunctionPaneController::BaseOptionsAndFontsFunctionPaneController(
    const FunctionPaneDescriptionPtr& description)
    : BaseFunctionPaneController(description)
{
}

BaseOptionsAndFontsFunctionPaneController::~BaseOptionsAndFontsFunctionPaneController()
{
    // The options view goes back to the pane's interface before the widget's window goes.
    m_optionWidget.reset();
    if (QWidget* options = optionsView(); options && !options->parentWidget())
        delete options;
}

QWidget* BaseOptionsAndFontsFunctionPaneController::optionsView() const
{
    return outlet<QWidget>(QStringLiteral("optionsView"));
}

EventSelectorView* BaseOptionsAndFontsFunctionPaneController::eventSelectorView() const
{
    return outlet<EventSelectorView>(QStringLiteral("eventSelectorView"));
}

FontSelectorView* BaseOptionsAndFontsFunctionPaneController::fontSelectorView() const
{
    return outlet<FontSelectorView>(QStringLiteral("fontSelectorView"));
}

HistoryCategorySelectorInterface* BaseOptionsAndFontsFunctionPaneController::historyCategorySelectorView() const
{
    return dynamic_cast<HistoryCategorySelectorInterface*>(outlet<QWidget>(QStringLiteral("historyCategorySelectorView")));
}

void BaseOptionsAndFontsFunctionPaneController::nibDidLoad()
{
    const QString savingName = nameForSavingPreferences();
    if (EventSelectorView* events = eventSelectorView()) {
        events->setIdentifier(savingName + QStringLiteral("_EventSelector"));
        events->setChangeAction([this] { eventSelectorChanged(); });
    }
    if (HistoryCategorySelectorInterface* history = historyCategorySelectorView()) {
        history->setKeyForPreferenceSaving(savingName + QStringLiteral("_HistoryCategorySelector"));
        history->setChangedAction([this] { historyCategorySelectorChanged(); });
    }
    if (FontSelectorView* fonts = fontSelectorView()) {
        fonts->setFunctionPaneController(this);
        fonts->awakeFromNib();
    }
    BaseFunctionPaneController::nibDidLoad();
}

void BaseOptionsAndFontsFunctionPaneController::populateBottomButtonBar(ButtonBar* bar)
{
    BaseFunctionPaneController::populateBottomButtonBar(bar);
    QWidget* options = optionsView();
    if (!options || !bar)
        return;
    auto* button = new ButtonBarButton(QStringLiteral("OptionsButton.png"), QString(),
                                       [this](ButtonBarButton*) { openOptionsWidget(); }, 40);
    button->setObjectName(QStringLiteral("optionsButton"));
    button->setButtonToolTip(StringTables::localizedString(
        QStringLiteral("_BaseOptionsAndFontsFunctionPaneController_OptionsButtonToolTip"), QStringLiteral("Localizable")));
    bar->addView(button, true, true);
    m_optionsButton = button;
    m_optionWidget.reset();
    m_optionWidget = std::make_unique<ChartOptionWidget>(options);
}

void BaseOptionsAndFontsFunctionPaneController::openOptionsWidget()
{
    if (m_optionWidget && m_optionsButton)
        m_optionWidget->showAttachedToView(m_optionsButton, QSizeF(-1, -1), FloatingWidgetAlignmentAboveLeft);
}

void BaseOptionsAndFontsFunctionPaneController::eventSelectorChanged() {}
void BaseOptionsAndFontsFunctionPaneController::historyCategorySelectorChanged() {}

QFont BaseOptionsAndFontsFunctionPaneController::baseFont()
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSizeF(10);
    return font;
}

QFont BaseOptionsAndFontsFunctionPaneController::normalFont() const
{
    if (fontSelectorView()) {
        const QString stored = valueForKey(QStringLiteral("baseFontData")).toString();
        QFont font;
        // Only the full form QFont::toString() writes.
        if (stored.count(QLatin1Char(',')) >= 9 && font.fromString(stored) && font.pointSizeF() > 0)
            return font;
    }
    return baseFont();
}

QString BaseOptionsAndFontsFunctionPaneController::normalFontName() const
{
    return normalFont().family();
}

float BaseOptionsAndFontsFunctionPaneController::relativeFontScaleFactor() const
{
    return float(normalFont().pointSizeF()) / 10.0f;
}

QFont BaseOptionsAndFontsFunctionPaneController::normalFontOfSize(double size) const
{
    QFont font = normalFont();
    font.setPointSizeF(size);
    return font;
}

QFont BaseOptionsAndFontsFunctionPaneController::boldFontOfSize(double size) const
{
    QFont font = normalFontOfSize(size);
    font.setBold(true);
    return font;
}

QFont BaseOptionsAndFontsFunctionPaneController::italicFontOfSize(double size) const
{
    QFont font = normalFontOfSize(size);
    font.setItalic(true);
    return font;
}

QFont BaseOptionsAndFontsFunctionPaneController::boldFont() const
{
    QFont font = normalFont();
    font.setBold(true);
    return font;
}

QFont BaseOptionsAndFontsFunctionPaneController::italicFont() const
{
    QFont font = normalFont();
    font.setItalic(true);
    return font;
}

QTextCharFormat BaseOptionsAndFontsFunctionPaneController::formatWithFont(const QFont& font)
{
    QTextCharFormat format;
    format.setFont(font);
    return format;
}

const QTextCharFormat& BaseOptionsAndFontsFunctionPaneController::normalFontAttributes()
{
    if (!m_cachedNormalFontAttributes)
        m_cachedNormalFontAttributes = formatWithFont(normalFont());
    return *m_cachedNormalFontAttributes;
}

const QTextCharFormat& BaseOptionsAndFontsFunctionPaneController::boldFontAttributes()
{
    if (!m_cachedBoldFontAttributes)
        m_cachedBoldFontAttributes = formatWithFont(boldFont());
    return *m_cachedBoldFontAttributes;
}

const QTextCharFormat& BaseOptionsAndFontsFunctionPaneController::italicFontAttributes()
{
    if (!m_cachedItalicFontAttributes)
        m_cachedItalicFontAttributes = formatWithFont(italicFont());
    return *m_cachedItalicFontAttributes;
}

const QTextCharFormat& BaseOptionsAndFontsFunctionPaneController::largerBoldFontAttributes()
{
    if (!m_cachedLargerBoldFontAttributes) {
        QFont font = boldFont();
        font.setPointSizeF(font.pointSizeF() * 1.2);
        m_cachedLargerBoldFontAttributes = formatWithFont(font);
    }
    return *m_cachedLargerBoldFontAttributes;
}

const QTextCharFormat& BaseOptionsAndFontsFunctionPaneController::headlineFontAttributes()
{
    if (!m_cachedHeadlineFontAttributes) {
        QFont font = boldFont();
        font.setPointSizeF(font.pointSizeF() * 1.5);
        m_cachedHeadlineFontAttributes = formatWithFont(font);
    }
    return *m_cachedHeadlineFontAttributes;
}

QTextCharFormat BaseOptionsAndFontsFunctionPaneController::normalFontAttributesOfSize(double size) const
{
    return formatWithFont(normalFontOfSize(size));
}

QTextCharFormat BaseOptionsAndFontsFunctionPaneController::boldFontAttributesOfSize(double size) const
{
    return formatWithFont(boldFontOfSize(size));
}

QTextCharFormat BaseOptionsAndFontsFunctionPaneController::italicFrontAttributesWithSize(double size) const
{
    return formatWithFont(italicFontOfSize(size));
}

QTextCharFormat BaseOptionsAndFontsFunctionPaneController::additionalAttributesForFontAttributes() const
{
    return {};
}

void BaseOptionsAndFontsFunctionPaneController::resetCachedFontAttributes()
{
    m_cachedNormalFontAttributes.reset();
    m_cachedBoldFontAttributes.reset();
    m_cachedLargerBoldFontAttributes.reset();
    m_cachedHeadlineFontAttributes.reset();
    m_cachedItalicFontAttributes.reset();
}

QString BaseOptionsAndFontsFunctionPaneController::createStringWithNumberOfTabs(int count)
{
    return count > 0 ? QString(count, QLatin1Char('\t')) : QString();
}
