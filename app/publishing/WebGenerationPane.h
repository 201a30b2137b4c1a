#pragma once

#include "panes/BaseFunctionPaneContainerSubViewController.h"
#include "panes/BaseFunctionPaneController.h"
#include "panes/FunctionPaneContainerView.h"

#include <QPointer>
#include <QPushButton>
#include <QVariantMap>
#include <QWidget>

class FunctionPaneContainerView;
class UIBindingsController;
class WebGenerationPane_Themes;

// The template site generator's settings: title, description, list length, layout and theme with its
// colours. All of it lives in one dictionary that each database keeps on its own; the bottom bar writes
// the site to a folder or opens a live preview of it.
class WebGenerationPane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    static const QString SavingName;          // "WebGenerationPaneV5"
    static const QString PreviewPaneClassName; // "WebGenerationPreviewPane"

    explicit WebGenerationPane(const FunctionPaneDescriptionPtr& description);
    ~WebGenerationPane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);

    [[nodiscard]] QString nameForSavingPreferences() const override { return SavingName; }
    [[nodiscard]] QString globalKeyForKey(const QString& key) const override;
    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;
    [[nodiscard]] int functionPaneContainerViewStyle() override { return 1; }
    [[nodiscard]] int pathPaneBackgroundMode() override { return 2; }
    [[nodiscard]] bool outerScrollViewForPane() override { return true; }
    [[nodiscard]] bool automaticallyHideScrollBarsOnOuterScrollViewForPane() override { return true; }
    [[nodiscard]] bool showAvailableSubViewsPopUpButtonIfAvailable() override { return false; }
    void preferenceValueForKeyHasBeenChanged(const QString&) override {}
    void didAssignPathPaneContainerController() override;
    void contentViewWillBeRemovedFromSuperView() override;

    // The settings being edited; sub-views write into them through setWebSiteProperty.
    [[nodiscard]] const QVariantMap& webSiteProperties() const { return m_webSiteProperties; }
    void setWebSiteProperty(const QVariant& value, const QString& key);
    // Stores the settings now (they are stored anyway when the pane goes away).
    void saveWebSiteProperties();
    [[nodiscard]] const QString& databaseIdentifier() const { return m_databaseIdentifier; }

    // The dictionary the generator gets; `themes` supplies the parameter values (none: no parameters).
    [[nodiscard]] static QVariantMap webGenerationPropertiesFromPaneProperties(const QVariantMap& properties,
                                                                              const WebGenerationPane_Themes* themes);
    [[nodiscard]] QVariantMap webGenerationProperties() const;

    [[nodiscard]] FunctionPaneContainerView* functionPaneContainerView() const { return m_containerView.data(); }
    [[nodiscard]] BaseFunctionPaneContainerSubViewController* subView(const QString& name) const;
    [[nodiscard]] WebGenerationPane_Themes* themesSubView() const;
    // False without a chosen theme: there is nothing to generate then.
    [[nodiscard]] bool hasTheme() const;

Q_SIGNALS:
    void webSitePropertyChanged(const QString& key);

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    QVariantMap m_webSiteProperties;
    QString m_databaseIdentifier;
    bool m_loaded = false;
    QPointer<FunctionPaneContainerView> m_containerView;
};

// Base of the pane's parts: the frame sizes and the settings controller over the pane's dictionary.
class WebGenerationPane_SubView : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    explicit WebGenerationPane_SubView(FunctionPaneContainerView* containerView);
    ~WebGenerationPane_SubView() override;

    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] WebGenerationPane* webGenerationPane() const;
    // Binds the form's widgets (dynamic property "bindValue") to keys of the pane's dictionary.
    void bindToWebSiteProperties();
    [[nodiscard]] UIBindingsController* webSitePropertiesController() const { return m_webSitePropertiesController.data(); }
    void subViewDidAddToContainerView() override;

protected:
    // Once, when the form is loaded and the part sits in the pane: binds the form.
    virtual void contentDidLoad();

private:
    QPointer<UIBindingsController> m_webSitePropertiesController;
    bool m_contentDidLoad = false;
};

class WebGenerationPane_General : public WebGenerationPane_SubView
{
    Q_OBJECT
public:
    explicit WebGenerationPane_General(FunctionPaneContainerView* containerView);
    [[nodiscard]] QString nibName() const override { return QStringLiteral("WebGenerationPane_General"); }
    [[nodiscard]] static QString subViewDisplayName();
};

class WebGenerationPane_StartPage : public WebGenerationPane_SubView
{
    Q_OBJECT
public:
    explicit WebGenerationPane_StartPage(FunctionPaneContainerView* containerView);
    [[nodiscard]] QString nibName() const override { return QStringLiteral("WebGenerationPane_StartPage"); }
    [[nodiscard]] static QString subViewDisplayName();
};

// Which saved charts the site carries (all of them: the generator takes every saved chart).
class WebGenerationPane_Diagrams : public WebGenerationPane_SubView
{
    Q_OBJECT
public:
    explicit WebGenerationPane_Diagrams(FunctionPaneContainerView* containerView);
    [[nodiscard]] QString nibName() const override { return QStringLiteral("WebGenerationPane_Diagrams"); }
    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] QStringList chartTitles() const;

protected:
    void contentDidLoad() override;
};

class WebGenerationPane_Other : public WebGenerationPane_SubView
{
    Q_OBJECT
public:
    explicit WebGenerationPane_Other(FunctionPaneContainerView* containerView);
    [[nodiscard]] QString nibName() const override { return QStringLiteral("WebGenerationPane_Other"); }
    [[nodiscard]] static QString subViewDisplayName();
};

// Export and Preview, on the grey band at the bottom of the pane.
class WebGenerationPane_BottomBar : public WebGenerationPane_SubView
{
    Q_OBJECT
public:
    explicit WebGenerationPane_BottomBar(FunctionPaneContainerView* containerView);
    [[nodiscard]] QString nibName() const override { return QStringLiteral("WebGenerationPane_BottomBar"); }
    [[nodiscard]] static QString subViewDisplayName() { return {}; }
    [[nodiscard]] bool showHeaderTab() const override { return false; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    // Opens the folder export sheet; the sheet, or none when there is no theme or no window.
    QObject* exportToHardDisk();
    // Appends the preview pane with the generator properties as they are now.
    bool preview();
    void updateButtons();
    [[nodiscard]] QPushButton* exportButton() const { return m_exportButton.data(); }
    [[nodiscard]] QPushButton* previewButton() const { return m_previewButton.data(); }

protected:
    void contentDidLoad() override;

private:
    QPointer<QPushButton> m_exportButton;
    QPointer<QPushButton> m_previewButton;
};

// The band's background: a grey gradient, a shadow under the top edge and darker side edges.
class WebGenerationPane_BottomBarBackgroundView : public QWidget
{
    Q_OBJECT
public:
    explicit WebGenerationPane_BottomBarBackgroundView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
