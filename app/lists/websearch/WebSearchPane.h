#pragma once

#include "panes/BaseFunctionPaneContainerSubViewController.h"
#include "panes/BaseFunctionPaneController.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/SharedSubView_PersonListProtocol.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QUrl>
#include <QProgressBar>
#include <QToolButton>
#include <QWebEngineView>

class BaseSearchEngine;
class Person;
class WebSearchPane_SearchParameters;
class WebSearchPane_WebView;

// Searches outside genealogy sites for a person of the database and takes facts from the found pages
// back into that person: the person list, the search parameters and a browser, in the layout grid.
class WebSearchPane : public BaseFunctionPaneController, public SharedSubView_PersonListProtocol
{
    Q_OBJECT
public:
    explicit WebSearchPane(const FunctionPaneDescriptionPtr& description);
    ~WebSearchPane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static bool displayLoadingScreenPriorToOpen() { return false; }
    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;
    [[nodiscard]] int pathPaneBackgroundMode() override { return 11; }
    [[nodiscard]] int functionPaneContainerViewStyle() override { return 1; }
    [[nodiscard]] bool outerScrollViewForPane() override { return false; }
    [[nodiscard]] bool showAvailableSubViewsPopUpButtonIfAvailable() override { return false; }
    void preferenceValueForKeyHasBeenChanged(const QString&) override {}

    // The engines' class names sorted; the position is the tag.
    [[nodiscard]] static QStringList searchEngineClassNames();

    [[nodiscard]] Person* personToSelectInitiallyForPersonList(QObject* personList) override;
    void personListDidSelectPerson(Person* person) override;
    [[nodiscard]] bool shouldShowEditButtonInPersonsList() override { return true; }
    void personListDidClickEditButtonForPerson(Person* person) override;

    [[nodiscard]] FunctionPaneContainerView* functionPaneContainerView() const { return m_containerView.data(); }
    [[nodiscard]] WebSearchPane_SearchParameters* searchParameters() const;
    [[nodiscard]] WebSearchPane_WebView* webViewSubView() const;
    [[nodiscard]] QObject* personList() const;

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    QPointer<FunctionPaneContainerView> m_containerView;
};

// The names, dates and places searched for, and the engine.
class WebSearchPane_SearchParameters : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    explicit WebSearchPane_SearchParameters(FunctionPaneContainerView* containerView);
    ~WebSearchPane_SearchParameters() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] int backgroundMode() const override { return 11; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    [[nodiscard]] const BaseSearchEngine* currentSearchEngineClass() const;
    void searchEngineChanged();
    // All seven keys; "" for an empty field.
    [[nodiscard]] QVariantMap searchDictionary() const;
    void searchNow();
    void fillInfoFromPerson(Person* person);

    [[nodiscard]] QComboBox* searchEnginesPopUpButton() const { return m_searchEnginesPopUpButton.data(); }
    // By search-information key ("firstName", "nameMiddle", ... "deathPlace").
    [[nodiscard]] QLineEdit* field(const QString& key) const;

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    QPointer<QComboBox> m_searchEnginesPopUpButton;
    QList<std::pair<QString, QPointer<QLineEdit>>> m_fields;
};

// The browser: shows the site and, on selected text, offers to write it into the selected person.
class WebSearchPane_WebView : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    enum class Action { None, FirstName, MiddleName, LastName, BirthDate, DeathDate, BirthPlace, DeathPlace, Note };
    struct MenuItem
    {
        QString titleKey; // empty: a separator
        Action action = Action::None;
        QString text;
    };

    explicit WebSearchPane_WebView(FunctionPaneContainerView* containerView);
    ~WebSearchPane_WebView() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    // Loads an address as the engines write it (already escaped); only http and https.
    bool loadURL(const QString& address);
    // The web address `loadURL` loads for a text: an escaped address as it stands; blanks and letters
    // beyond ASCII escaped as UTF-8, with "#" left as the fragment mark. Invalid, or not http or https
    // with a host: an empty address.
    [[nodiscard]] static QUrl urlForAddress(const QString& address);
    [[nodiscard]] Person* currentlySelectedPerson() const;
    // The menu for a selection: none without text; the date items only when it is a date.
    [[nodiscard]] static QList<MenuItem> menuItemsForSelection(const QString& selection);
    // Writes the text into the selected person (one undo step) and refills the parameters.
    void performAction(Action action, const QString& text);

    [[nodiscard]] QWebEngineView* webView() const { return m_webView.data(); }
    [[nodiscard]] QLineEdit* addressTextField() const { return m_addressTextField.data(); }
    [[nodiscard]] QProgressBar* progressIndicator() const { return m_progressIndicator.data(); }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    void webViewDidStartLoad();
    void webViewDidFinishLoad();

    QPointer<QWebEngineView> m_webView;
    QPointer<QToolButton> m_backButton;
    QPointer<QToolButton> m_forwardButton;
    QPointer<QProgressBar> m_progressIndicator;
    QPointer<QLineEdit> m_addressTextField;
};
