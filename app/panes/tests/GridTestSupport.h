#pragma once

#include "panes/BaseFunctionPaneContainerSubViewController.h"
#include "panes/BaseFunctionPaneController.h"
#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"
#include "panes/FunctionPaneContainerView.h"

#include <QLineEdit>
#include <QStringList>
#include <QVariantMap>

// A pane whose style, saving name and sub-view defaults a test sets.
class GridTestPane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    explicit GridTestPane(const FunctionPaneDescriptionPtr& description = nullptr) : BaseFunctionPaneController(description) {}

    int style = 0;
    QString savingName = QStringLiteral("GridTestPane");
    QVariantMap classDefaults;
    int rebuilds = 0;

    int functionPaneContainerViewStyle() override { return style; }
    bool showAvailableSubViewsPopUpButtonIfAvailable() override { return true; }
    QString nameForSavingPreferences() const override { return savingName; }
    QVariant classDefaultValueForKey(const QString& key) const override { return classDefaults.value(key); }
    void didRebuildFunctionPanes() override { ++rebuilds; }
};

// A sub-view with a line edit as content (its first and last key view) and, when asked, bar buttons.
class GridTestPart : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    using BaseFunctionPaneContainerSubViewController::BaseFunctionPaneContainerSubViewController;

    static QString subViewDisplayName() { return QStringLiteral("Test Part"); }
    static bool assignShortcutToBringToFront() { return true; }

    // Buttons of the next parts made: true enabled, false disabled.
    static QList<bool>& nextButtons()
    {
        static QList<bool> buttons;
        return buttons;
    }
    QList<int> pressed;

    void populateBottomButtonBar() override
    {
        const QList<bool> buttons = nextButtons();
        for (int i = 0; i < buttons.size(); ++i) {
            auto* button = new ButtonBarButton(QStringLiteral("OptionsButton.png"), QStringLiteral("Button %1").arg(i + 1),
                                               [this, i](ButtonBarButton*) { pressed.append(i); }, 32);
            button->setEnabled(buttons[i]);
            bottomButtonBar()->addView(button, true, false);
        }
    }

protected:
    QWidget* buildContentViewInCode() override
    {
        auto* edit = new QLineEdit;
        edit->setObjectName(QStringLiteral("contentView"));
        setFirstKeyView(edit);
        setLastKeyView(edit);
        return edit;
    }
};

class GridPartA : public GridTestPart
{
    Q_OBJECT
public:
    using GridTestPart::GridTestPart;
    static QString subViewDisplayName() { return QStringLiteral("Events"); }
};

class GridPartB : public GridTestPart
{
    Q_OBJECT
public:
    using GridTestPart::GridTestPart;
    static QString subViewDisplayName() { return QStringLiteral("Notes"); }
};

class GridPartC : public GridTestPart
{
    Q_OBJECT
public:
    using GridTestPart::GridTestPart;
    static QString subViewDisplayName() { return QStringLiteral("Media"); }
};

class GridPartD : public GridTestPart
{
    Q_OBJECT
public:
    using GridTestPart::GridTestPart;
    static QString subViewDisplayName() { return QStringLiteral("Sources"); }
    static bool assignShortcutToBringToFront() { return false; }
};

// Registers the parts above once.
void registerGridTestParts();
