#pragma once

#include "publishing/WebGenerationPane.h"

#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>
#include <QVariantMap>

#include <functional>
#include <vector>

class WebGenerationPane_ThemePropertiesInspectorView;

// The layouts with their themes (picked from pictures), the theme's colour presets or the user's
// own colours, and an inspector over the theme's colour parameters. Choices and own colours are kept
// per layout and theme in the pane's dictionary.
class WebGenerationPane_Themes : public WebGenerationPane_SubView
{
    Q_OBJECT
public:
    static const QString CustomPresetID; // "Custom"

    explicit WebGenerationPane_Themes(FunctionPaneContainerView* containerView);
    ~WebGenerationPane_Themes() override;

    [[nodiscard]] QString nibName() const override { return QStringLiteral("WebGenerationPane_Themes"); }
    [[nodiscard]] static QString subViewDisplayName();

    // Where the layouts come from (the generator's, unless a test gives its own).
    using LayoutsProvider = std::function<QVariantList()>;
    static void setLayoutsProviderForTesting(LayoutsProvider provider);

    [[nodiscard]] const QVariantList& availableLayouts() const { return m_availableLayouts; }
    [[nodiscard]] QVariantMap layoutForID(const QString& identifier) const;
    [[nodiscard]] static QVariantMap themeForPath(const QStringList& path, const QVariantMap& layout);
    [[nodiscard]] const QVariantMap& selectedTheme() const { return m_selectedTheme; }
    [[nodiscard]] const QVariantMap& selectedLayout() const { return m_selectedLayout; }
    [[nodiscard]] const QVariantMap& selectedPreset() const { return m_selectedPreset; }

    // The two per-theme keys: "selectedPresetID_<theme path>_<layout>" and "customPresetValues_...".
    // Folder names are joined with "/"; "%", "." and "_" inside a name are percent-encoded.
    [[nodiscard]] static QString presetKey(const QStringList& themePath, const QString& layoutID);
    [[nodiscard]] static QString customValuesKey(const QStringList& themePath, const QString& layoutID);
    [[nodiscard]] QVariantMap customPresetValuesForLayoutAndTheme() const;
    // Every parameter of the selected theme with its preset, custom or default value; with
    // `forGeneration` colours as QColor (an unreadable text gives the default colour).
    [[nodiscard]] QVariantMap themePropertiesReplacingValuesForWebGeneration(bool forGeneration) const;

    // Selects the theme's row (as a click would); false when there is no such theme.
    bool selectTheme(const QString& layoutID, const QStringList& themePath);
    void updatePresetsPopup();
    void presetPopUpDidChange();
    // The inspector's report of an edited parameter.
    void inspectorChangedPropertyValue(const QString& key);

    [[nodiscard]] QTreeView* layoutsOutlineView() const { return m_layoutsOutlineView.data(); }
    [[nodiscard]] QStandardItemModel* layoutsModel() const { return m_model.data(); }
    [[nodiscard]] QComboBox* presetsPopUpButton() const { return m_presetsPopUpButton.data(); }
    [[nodiscard]] WebGenerationPane_ThemePropertiesInspectorView* inspectorView() const { return m_inspectorView.data(); }
    // The open overwrite question, if any.
    [[nodiscard]] QMessageBox* overwriteQuestion() const { return m_overwriteQuestion.data(); }

Q_SIGNALS:
    void themeSelectionChanged();

protected:
    void contentDidLoad() override;

private:
    void buildOutline();
    void outlineViewSelectionDidChange();
    void shouldOverwriteCustomPresetAlertDidEnd(int returnCode, const QVariantMap& values);
    void showParameterValues();
    void storeWebSiteProperty(const QVariant& value, const QString& key);
    [[nodiscard]] QString storedPresetID() const;

    QVariantList m_availableLayouts;
    QVariantMap m_selectedTheme;
    QVariantMap m_selectedLayout;
    QVariantMap m_selectedPreset;
    QPointer<QTreeView> m_layoutsOutlineView;
    QPointer<QStandardItemModel> m_model;
    QPointer<QComboBox> m_presetsPopUpButton;
    QPointer<WebGenerationPane_ThemePropertiesInspectorView> m_inspectorView;
    QPointer<QMessageBox> m_overwriteQuestion;
};

class WebGenerationPane_ThemePropertiesInspectorViewBasePropertyView;

// The theme's colour parameters as rows of title and colour well; rows 4 points apart.
class WebGenerationPane_ThemePropertiesInspectorView : public QWidget
{
    Q_OBJECT
public:
    explicit WebGenerationPane_ThemePropertiesInspectorView(QWidget* parent = nullptr);
    ~WebGenerationPane_ThemePropertiesInspectorView() override;

    void setDelegate(WebGenerationPane_Themes* delegate) { m_delegate = delegate; }
    void generateForPropertyValues(const QVariantMap& values, const QVariantMap& theme);
    [[nodiscard]] const QVariantMap& propertyValues() const { return m_propertyValues; }
    [[nodiscard]] const QVariantMap& theme() const { return m_theme; }
    // A colour parameter as a colour, anything else as stored.
    [[nodiscard]] QVariant valueForKey(const QString& key) const;
    // Stores (a colour as its text) and tells the delegate.
    void setValueForKey(const QVariant& value, const QString& key);
    [[nodiscard]] const std::vector<QPointer<WebGenerationPane_ThemePropertiesInspectorViewBasePropertyView>>& views() const
    {
        return m_views;
    }
    void boundsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] bool isColorParameter(const QString& key) const;

    QVariantMap m_propertyValues;
    QVariantMap m_theme;
    QPointer<WebGenerationPane_Themes> m_delegate;
    std::vector<QPointer<WebGenerationPane_ThemePropertiesInspectorViewBasePropertyView>> m_views;
    bool m_layingOut = false;
};

class WebGenerationPane_ThemePropertiesInspectorViewBasePropertyView : public QWidget
{
    Q_OBJECT
public:
    WebGenerationPane_ThemePropertiesInspectorViewBasePropertyView(const QString& key, const QString& title,
                                                                   WebGenerationPane_ThemePropertiesInspectorView* inspectorView);
    ~WebGenerationPane_ThemePropertiesInspectorViewBasePropertyView() override;

    [[nodiscard]] const QString& key() const { return m_key; }
    [[nodiscard]] QLabel* titleTextField() const { return m_titleTextField.data(); }
    [[nodiscard]] QRect rectForTitleTextField() const;
    [[nodiscard]] QRect rectForControl() const;
    virtual void boundsDidChange();
    virtual void createAndBindControls() {}
    virtual void unbindControls() {}
    [[nodiscard]] virtual int preferedHeightForWidth(int) const { return 32; }

protected:
    [[nodiscard]] WebGenerationPane_ThemePropertiesInspectorView* inspectorView() const { return m_inspectorView.data(); }

private:
    QString m_key;
    QPointer<QLabel> m_titleTextField;
    QPointer<WebGenerationPane_ThemePropertiesInspectorView> m_inspectorView;
};

// A swatch that opens the colour chooser.
class WebGenerationPane_ColorWell : public QToolButton
{
    Q_OBJECT
public:
    explicit WebGenerationPane_ColorWell(QWidget* parent = nullptr);
    [[nodiscard]] QColor color() const { return m_color; }
    // Shows the colour without reporting it.
    void setColor(const QColor& color);
    // As if the user had picked it: shows and reports it.
    void chooseColor(const QColor& color);

Q_SIGNALS:
    void colorChosen(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openChooser();
    QColor m_color;
};

class WebGenerationPane_ThemePropertiesInspectorViewColorPropertyView
    : public WebGenerationPane_ThemePropertiesInspectorViewBasePropertyView
{
    Q_OBJECT
public:
    using WebGenerationPane_ThemePropertiesInspectorViewBasePropertyView::WebGenerationPane_ThemePropertiesInspectorViewBasePropertyView;
    void boundsDidChange() override;
    void createAndBindControls() override;
    void unbindControls() override;
    [[nodiscard]] WebGenerationPane_ColorWell* colorWell() const { return m_colorWell.data(); }

private:
    QPointer<WebGenerationPane_ColorWell> m_colorWell;
    QMetaObject::Connection m_binding;
};
