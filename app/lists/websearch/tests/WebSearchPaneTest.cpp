/*
 * Checks the web search pane from the outside: how the chosen engine enables search fields, how
 * text selected on a page becomes menu items and person data, how typed addresses become URLs, and
 * what remains usable when the web engine cannot start. The fixture tests open the pane through
 * openWebSearch, which hands the person over in the pane description, and then drive the search
 * parameters and the web view directly. The address test needs no fixture, because it calls only a
 * static function.
 */
#include "ListsTestSupport.h"

#include "lists/BaseSearchEngine.h"
#include "websearch/WebSearchPane.h"

#include "panes/SharedSubView_PersonListProtocol.h"
#include "editing/EditingSupport.h"
#include "reportpanes/WebEngineStartCheck.h"

#include "model/Person.h"

#include <QLabel>
#include <QWebEngineView>

namespace {

class WebSearchPaneTest : public ListsTest
{
protected:
    WebSearchPane* openWebSearch(Person* person)
    {
        // Processed first, so that a person the test has just created or edited is settled in the
        // context before the pane is built from it.
        context()->processPendingChanges();
        auto description = FunctionPaneDescription::create(QStringLiteral("WebSearchPane"), context());
        // Without a person the attribute is left out altogether, and the pane opens with no preset
        // record.
        if (person)
            description->localFunctionPaneAttributes().insert(QStringLiteral("personObject"), person->variant());
        m_controller.appendFunctionPaneWithFunctionPaneDescription(description);
        settle();
        // The cast gives null when the current pane is of another type, so the tests assert the
        // result before they use it.
        return dynamic_cast<WebSearchPane*>(m_controller.currentPaneController());
    }
};

TEST_F(WebSearchPaneTest, EnginesEnableTheFieldsTheyUse)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    birth(anna, QStringLiteral("12 MAR 1890"));
    anna->setBirthPlace(QStringLiteral("Oslo"));
    WebSearchPane* pane = openWebSearch(anna);
    ASSERT_TRUE(pane);
    WebSearchPane_SearchParameters* parameters = pane->searchParameters();
    ASSERT_TRUE(parameters);
    ASSERT_TRUE(pane->webViewSubView());
    // The list selects the person first, which fills the fields.
    EXPECT_EQ(parameters->field(QStringLiteral("firstName"))->text(), QStringLiteral("Anna"));
    EXPECT_EQ(parameters->field(QStringLiteral("birthPlace"))->text(), QStringLiteral("Oslo"));
    // No engine has been chosen yet, so this is the one the pane starts with. It is checked by
    // position and by class, and a reordered engine list therefore fails here.
    EXPECT_EQ(parameters->searchEnginesPopUpButton()->currentIndex(), 5);
    EXPECT_EQ(parameters->currentSearchEngineClass()->className(), QStringLiteral("FindAGraveSearchEngine"));
    EXPECT_TRUE(parameters->field(QStringLiteral("birthDate"))->isEnabled());
    // The field holds "Oslo" and is still disabled: enabling follows what the engine uses, not
    // whether there is text.
    EXPECT_FALSE(parameters->field(QStringLiteral("birthPlace"))->isEnabled());
    EXPECT_FALSE(parameters->field(QStringLiteral("deathPlace"))->isEnabled());

    parameters->searchEnginesPopUpButton()->setCurrentIndex(8);
    // The index is set from code, so the change is also reported explicitly; the states checked
    // below belong to the new engine.
    parameters->searchEngineChanged();
    for (const char* key : {"birthDate", "birthPlace", "deathDate", "deathPlace"})
        EXPECT_FALSE(parameters->field(QString::fromLatin1(key))->isEnabled()) << key;
    EXPECT_TRUE(parameters->field(QStringLiteral("firstName"))->isEnabled());
    EXPECT_EQ(parameters->field(QStringLiteral("birthPlace"))->text(), QStringLiteral("Oslo")); // kept
    EXPECT_EQ(parameters->searchDictionary().value(QStringLiteral("birthPlace")).toString(), QStringLiteral("Oslo"));
    // Four fields are disabled at this point, yet the dictionary still has seven entries:
    // switching engines drops neither text nor keys.
    EXPECT_EQ(parameters->searchDictionary().size(), 7);
    EXPECT_EQ(parameters->valueForKey(QStringLiteral("selectedSearchEngineIndex")).toInt(), 8);
}

TEST_F(WebSearchPaneTest, SelectionMenuAndActions)
{
    // Reduces each item to the part of its title key after the last underscore, so a key ending in
    // "_AddAsNote" gives "AddAsNote". An item without a key shows as "-" and marks the break
    // between two groups.
    const auto titles = [](const QString& selection) {
        QStringList keys;
        for (const WebSearchPane_WebView::MenuItem& item : WebSearchPane_WebView::menuItemsForSelection(selection))
            keys.append(item.titleKey.isEmpty() ? QStringLiteral("-") : item.titleKey.section(QLatin1Char('_'), -1));
        return keys;
    };
    EXPECT_TRUE(titles(QString()).isEmpty());
    EXPECT_EQ(titles(QStringLiteral("abc")).join(QLatin1Char(' ')),
              QStringLiteral("SetAsFirstName SetAsMiddleName SetAsLastName - SetAsBirthPlace SetAsDeathPlace - AddAsNote"));
    // A selection that reads as a date gains a group of its own with the two date items; "abc"
    // above does not.
    EXPECT_EQ(titles(QStringLiteral("12 MAR 1890")).join(QLatin1Char(' ')),
              QStringLiteral("SetAsFirstName SetAsMiddleName SetAsLastName - SetAsBirthDate SetAsDeathDate - SetAsBirthPlace "
                             "SetAsDeathPlace - AddAsNote"));

    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    WebSearchPane* pane = openWebSearch(anna);
    ASSERT_TRUE(pane);
    WebSearchPane_WebView* browser = pane->webViewSubView();
    // Actions write to the currently selected person, so the checks below mean something only if
    // that is Anna.
    ASSERT_EQ(browser->currentlySelectedPerson(), anna);
    browser->performAction(WebSearchPane_WebView::Action::MiddleName, QStringLiteral("Sofie"));
    EXPECT_EQ(anna->value(QStringLiteral("nameMiddle")).toString(), QStringLiteral("Sofie"));
    // The action wrote to the person, not to the field, so this covers the way back from the
    // record to the search parameters.
    EXPECT_EQ(pane->searchParameters()->field(QStringLiteral("nameMiddle"))->text(), QStringLiteral("Sofie"));
    browser->performAction(WebSearchPane_WebView::Action::DeathPlace, QStringLiteral("Bergen"));
    EXPECT_EQ(anna->deathPlace(), QStringLiteral("Bergen"));

    // Addresses other than http and https are refused.
    EXPECT_FALSE(browser->loadURL(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(browser->loadURL(QStringLiteral("javascript:alert(1)")));

    // Without a selected person nothing changes and the fields empty.
    dynamic_cast<SharedSubView_PersonListInterface*>(pane->personList())->setSelectedPerson(nullptr);
    // The deselection has to reach the web view and the fields before the action runs, otherwise
    // "X" could still go to Anna.
    settle();
    browser->performAction(WebSearchPane_WebView::Action::LastName, QStringLiteral("X"));
    EXPECT_EQ(anna->lastName(), QStringLiteral("Berg"));
    EXPECT_TRUE(pane->searchParameters()->field(QStringLiteral("lastName"))->text().isEmpty());
}

TEST(WebSearchAddress, TypedTextIsEscapedAndOnlyWebAddressesLoad)
{
    const struct
    {
        const char* typed;
        const char* loaded; // empty: refused
    } cases[] = {
        // What the engines write is taken as it stands, escaped "#" included.
        {"https://www.findagrave.com/cgi-bin/fg.cgi?GSfn=Anna%20Maria&GSln=O%27Brien",
         "https://www.findagrave.com/cgi-bin/fg.cgi?GSfn=Anna%20Maria&GSln=O%27Brien"},
        {"https://example.org/?q=%231", "https://example.org/?q=%231"},
        // Typed blanks, letters and lone "%" are escaped; "#" stays the fragment mark.
        {"https://example.org/search?q=Anna Berg", "https://example.org/search?q=Anna%20Berg"},
        {"https://example.org/wiki/Müller Straße", "https://example.org/wiki/M%C3%BCller%20Stra%C3%9Fe"},
        {"https://example.org/a b#top", "https://example.org/a%20b#top"},
        {"https://example.org/?q=100% sure", "https://example.org/?q=100%25%20sure"},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"https:///no host", ""},
        {"not an address", ""},
    };
    for (const auto& c : cases) {
        // The literals are read as UTF-8, so "ü" arrives as one character and leaves as its two
        // bytes, %C3%BC. In "100% sure" no two hex digits follow the "%", so it becomes %25 and
        // the blank %20.
        const QUrl url = WebSearchPane_WebView::urlForAddress(QString::fromUtf8(c.typed));
        // Compares encoded bytes, so the exact escaping counts: "%231" must not turn into "#1",
        // which would start a fragment. A refused address gives an empty URL, whose encoding
        // equals "".
        EXPECT_EQ(url.toEncoded(), QByteArray(c.loaded)) << c.typed;
    }
}

TEST_F(WebSearchPaneTest, WhereTheWebEngineRefusesThePaneSaysWhyAndKeepsItsFields)
{
    const QString reason = EditingSupport::appString(QStringLiteral("_WebView_WebEngineRefusesRoot"));
    // Text keys begin with an underscore, so this stops the test if the lookup handed back the key
    // instead of a text.
    ASSERT_FALSE(reason.startsWith(u'_'));
    WebEngineStartCheck::setReasonForTesting(reason);
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    WebSearchPane* pane = openWebSearch(anna);
    // The forced reason is needed only while the pane is built. It is cleared before the next
    // assertion can leave the test, so a failure does not carry it over into later tests.
    WebEngineStartCheck::setReasonForTesting(std::nullopt);
    ASSERT_TRUE(pane);
    WebSearchPane_WebView* browser = pane->webViewSubView();
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->webView(), nullptr);
    // Searches the whole window, so a web view that was created but not handed out by webView()
    // would be noticed too.
    EXPECT_TRUE(m_window.findChildren<QWebEngineView*>().isEmpty());
    auto* label = m_window.findChild<QLabel*>(QStringLiteral("webEngineRefusedReason"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), reason);
    EXPECT_TRUE(label->isVisible());
    EXPECT_FALSE(browser->addressTextField()->isEnabled());
    // Searching reaches no engine; the fields and the person's data still work.
    EXPECT_EQ(pane->searchParameters()->field(QStringLiteral("firstName"))->text(), QStringLiteral("Anna"));
    // There is no web view to load into, so the call only has to return; the action after it shows
    // that writing to the person does not depend on the engine.
    pane->searchParameters()->searchNow();
    browser->performAction(WebSearchPane_WebView::Action::DeathPlace, QStringLiteral("Bergen"));
    EXPECT_EQ(anna->deathPlace(), QStringLiteral("Bergen"));
    shoot(QStringLiteral("web-search-engine-refused"));
}

} // namespace
