#pragma once

#include "publishing/WebSiteChart.h"
#include "publishing/WebSiteTheme.h"

#include "panes/BaseFunctionPaneController.h"

#include <QComboBox>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVariantMap>

#include <vector>

class UIBindingsController;

// The settings of one publish run of the classic site: options, theme, output language and the
// saved charts to include. Next hands a copy (the site description) to the follow-up pane named by
// the attribute "followUpPaneClassName". Each database file keeps its own settings.
class WebSitePane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    static const QString WebSiteDescriptionKey; // "webSiteDescription"
    static const QString FollowUpPaneClassNameKey; // "followUpPaneClassName"

    explicit WebSitePane(const FunctionPaneDescriptionPtr& description);
    ~WebSitePane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);

    [[nodiscard]] QString nibName() const override { return QStringLiteral("WebSitePane"); }
    void nibDidLoad() override;
    void contentViewDidAddToSuperView() override;
    void populateBottomButtonBar(ButtonBar* bar) override;
    [[nodiscard]] QString globalKeyForKey(const QString& key) const override;
    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;
    [[nodiscard]] bool outerScrollViewForPane() override { return true; }
    [[nodiscard]] bool automaticallyHideScrollBarsOnOuterScrollViewForPane() override { return true; }
    [[nodiscard]] int pathPaneBackgroundMode() override { return 5; }

    // The defaults filled into a stored description.
    [[nodiscard]] static QVariantMap defaultWebSiteProperties();
    // The output languages the application has, in order.
    [[nodiscard]] static QStringList applicationLocalizations();

    // The description being edited.
    [[nodiscard]] const QVariantMap& webSiteProperties() const { return m_webSiteProperties; }
    void setWebSitePropertyValue(const QVariant& value, const QString& key);
    [[nodiscard]] const std::vector<WebSiteTheme>& themes() const { return m_themes; }
    [[nodiscard]] std::vector<WebSiteChart>& charts() { return m_charts; }
    [[nodiscard]] const QString& documentFileName() const { return m_documentFileName; }

    [[nodiscard]] QListWidget* themesView() const { return m_themesView.data(); }
    [[nodiscard]] QListWidget* chartsView() const { return m_chartsView.data(); }
    [[nodiscard]] QComboBox* languagesButton() const { return m_languagesButton.data(); }
    [[nodiscard]] QPushButton* saveButton() const { return m_saveButton.data(); }

    // Next: hands the description on to the follow-up pane.
    void openSavePane();

private:
    void loadThemes();
    void loadCharts();
    void loadLanguages();
    void updateSaveButton();
    [[nodiscard]] QString selectedThemePath() const;

    QString m_documentFileName;
    bool m_hasPropertiesController = false;
    QVariantMap m_webSiteProperties;
    std::vector<WebSiteTheme> m_themes;
    std::vector<WebSiteChart> m_charts;
    QPointer<QListWidget> m_themesView;
    QPointer<QListWidget> m_chartsView;
    QPointer<QComboBox> m_languagesButton;
    QPointer<QPushButton> m_saveButton; // in the bottom bar
    QPointer<UIBindingsController> m_bindings;
};
