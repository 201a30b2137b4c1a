// What the windows of the lists show the user: never a string table key in place of its text, and
// the person merge speaks of persons, not of synchronised databases.
#include "ListsTestSupport.h"

#include "DatabaseMaintenanceDialogs.h"
#include "DatabaseMaintenancePane.h"
#include "MergePersonsController.h"
#include "MergePersonsSheet.h"
#include "SearchPane.h"

#include "foundation/StringTables.h"
#include "model/ManagedObjectContext_ContextSources.h"
#include "model/ManagedObjectContext_ToDos.h"
#include "model/Person.h"
#include "model/SyncedObject.h"
#include "sync/SyncProtocols.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabBar>
#include <QTextBrowser>
#include <QTextCursor>

#include <algorithm>
#include <string>

namespace {

// Every text the visible windows show: titles, labels, buttons, fields, lists and their headers.
QStringList visibleTexts()
{
    QStringList texts;
    // Skips empty texts but keeps repeated ones; rawKeys() removes duplicates later.
    const auto add = [&texts](const QString& text) {
        if (!text.isEmpty())
            texts.append(text);
    };
    // Reads the column headers with their tool tips, then the cells. A view may have no model yet,
    // so null is accepted.
    const auto addModel = [&add](const QAbstractItemModel* model) {
        if (!model)
            return;
        for (int c = 0; c < model->columnCount(); ++c) {
            add(model->headerData(c, Qt::Horizontal).toString());
            add(model->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString());
        }
        // Long lists are read up to row 30. Without a parent index, only the top level of a tree
        // is reached.
        for (int r = 0; r < std::min(model->rowCount(), 30); ++r)
            for (int c = 0; c < model->columnCount(); ++c)
                add(model->index(r, c).data().toString());
    };
    // Qt also lists windows that are hidden or already closed, so each is checked for visibility
    // first.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        add(window->windowTitle());
        // The search is recursive and finds widgets at any depth, so layouts and containers need
        // no handling of their own.
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        for (QWidget* w : std::as_const(widgets)) {
            // Asks about visibility within this window, which leaves out widgets on pages that are
            // not in front.
            if (!w->isVisibleTo(window))
                continue;
            add(w->toolTip());
            if (auto* label = qobject_cast<QLabel*>(w))
                add(label->text());
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                add(button->text());
            else if (auto* field = qobject_cast<QLineEdit*>(w)) {
                add(field->text());
                add(field->placeholderText());
            } else if (auto* box = qobject_cast<QGroupBox*>(w))
                add(box->title());
            else if (auto* combo = qobject_cast<QComboBox*>(w)) {
                // Takes every entry and not just the current one, because the user sees them all
                // on opening the popup.
                for (int i = 0; i < combo->count(); ++i)
                    add(combo->itemText(i));
            } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
                for (int i = 0; i < tabs->count(); ++i)
                    add(tabs->tabText(i));
            } else if (auto* browser = qobject_cast<QTextBrowser*>(w))
                add(browser->toPlainText());
            else if (auto* view = qobject_cast<QAbstractItemView*>(w))
                addModel(view->model());
        }
    }
    return texts;
}

// A key of the string tables ("_Common_CloseButton") shown as it stands.
QStringList rawKeys(const QStringList& texts)
{
    // The underscore must stand at the start or after a character that is neither letter nor
    // digit, and a capital must follow. "Save (_MyDocument_Save)" gives "_MyDocument_Save", while
    // "my_file_name" and "Berg_Anna" give nothing, as a letter precedes each underscore. Only the
    // group is captured, without the character before it.
    static const QRegularExpression key(QStringLiteral("(?:^|[^A-Za-z0-9])(_[A-Z][A-Za-z0-9]*_[A-Za-z0-9_]+)"));
    QStringList found;
    for (const QString& text : texts)
        for (auto it = key.globalMatch(text); it.hasNext();)
            found.append(it.next().captured(1));
    // A key shown by several widgets is reported once. The order of first appearance stays, and
    // the test below compares in that order.
    found.removeDuplicates();
    return found;
}

// Fills the database with persons, a family, a source and a to-do, so that the lists have rows
// whose texts can be read.
class VisibleTextsTest : public ListsTest
{
protected:
    void SetUp() override
    {
        // Has to run first: the context and the helpers used below come from the base fixture.
        ListsTest::SetUp();
        Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
        Person* nils = person(QStringLiteral("Nils"), QStringLiteral("Berg"));
        family(nils, anna, {person(QStringLiteral("Karl"), QStringLiteral("Berg"))});
        ContextSources::createNewSource(context())->setValue(QStringLiteral("Parish register"), QStringLiteral("title"));
        ToDos::createNewToDo(context())->setValue(QStringLiteral("Find the will"), QStringLiteral("title"));
        context()->processPendingChanges();
        settle();
    }

    // The windows on screen now, with a note of where they came from.
    void expectNoRawKeys(const char* where)
    {
        settle();
        const QStringList texts = visibleTexts();
        // Without any text the next check would pass while proving nothing.
        EXPECT_FALSE(texts.isEmpty()) << where;
        EXPECT_EQ(rawKeys(texts), QStringList()) << where;
    }
};

TEST_F(VisibleTextsTest, NoWindowOfTheListsShowsAKeyInPlaceOfItsText)
{
    // What counts as a key shown raw.
    EXPECT_EQ(rawKeys({QStringLiteral("_Common_CloseButton"), QStringLiteral("Save (_MyDocument_Save)"), QStringLiteral("Close"),
                       QStringLiteral("my_file_name"), QStringLiteral("Berg_Anna")}),
              (QStringList{QStringLiteral("_Common_CloseButton"), QStringLiteral("_MyDocument_Save")}));

    for (const char* name : {"PersonListPane", "FamilyListPane", "PlacesListPane", "SourcesListPane", "ToDosListPane"}) {
        FunctionPaneDescriptionPtr description = FunctionPaneDescription::create(QString::fromLatin1(name), context());
        // Set before the pane is appended, so that the pane finds it in its description from the
        // start.
        description->localFunctionPaneAttributes().insert(QStringLiteral("followUpPaneClassName"), QStringLiteral("EditPersonPane"));
        m_controller.appendFunctionPaneWithFunctionPaneDescription(description);
        settle();
        // If no pane had opened, the texts of the rest of the window could still pass the check.
        ASSERT_NE(m_controller.currentPaneController(), nullptr) << name;
        expectNoRawKeys(name);
    }

    m_controller.appendFunctionPaneWithFunctionPaneDescription(FunctionPaneDescription::create(QStringLiteral("SearchPane"), context()));
    settle();
    auto* search = dynamic_cast<SearchPane*>(m_controller.currentPaneController());
    ASSERT_NE(search, nullptr);
    for (int mode = 0; mode < 4; ++mode) {
        search->setSearchMode(mode);
        search->searchModeChanged();
        // The temporary string lives until the end of the whole statement, so the pointer stays
        // valid during the call.
        expectNoRawKeys(("search mode " + std::to_string(mode)).c_str());
    }

    m_controller.appendFunctionPaneWithFunctionPaneDescription(
        FunctionPaneDescription::create(QStringLiteral("DatabaseMaintenancePane"), context()));
    settle();
    auto* maintenance = dynamic_cast<DatabaseMaintenancePane*>(m_controller.currentPaneController());
    ASSERT_NE(maintenance, nullptr);
    expectNoRawKeys("maintenance");
    DatabaseMaintenanceBaseDialog* opened = nullptr;
    // The open methods return nothing, so this observer is how the test gets hold of the dialog.
    // It captures a local variable by reference and must be removed before the test ends.
    DatabaseMaintenancePane::setDialogObserver([&](DatabaseMaintenanceBaseDialog* d) { opened = d; });
    const std::pair<const char*, void (DatabaseMaintenancePane::*)()> tools[] = {
        {"dates", &DatabaseMaintenancePane::openDateFormats},
        {"empty entries", &DatabaseMaintenancePane::openEmptyEntries},
        {"partners", &DatabaseMaintenancePane::openFamilyGenderSwitch},
        {"names", &DatabaseMaintenancePane::openNameFormats},
    };
    for (const auto& [tool, open] : tools) {
        // Cleared for each tool, or the pointer to the dialog closed before would satisfy the
        // assertion below.
        opened = nullptr;
        (maintenance->*open)();
        ASSERT_NE(opened, nullptr) << tool;
        expectNoRawKeys(tool);
        // Closed before the next tool opens, so that a key found later is reported under the right
        // tool.
        opened->close();
        settle();
    }
    // The observer is static and would outlive the variable it refers to.
    DatabaseMaintenancePane::setDialogObserver({});

    auto* merge = new MergePersonsSheet(context());
    // Asserted because the window behind has texts of its own, and the check would pass on those
    // alone.
    ASSERT_TRUE(merge->openAsSheetModalForWindow(&m_window));
    expectNoRawKeys("merge persons");
    merge->close();
    settle();
}

TEST_F(VisibleTextsTest, AMergeConflictSpeaksOfPersonsAndShowsWhatDiffersAtOnce)
{
    const QString syncWording = StringTables::localizedString(QStringLiteral("_ConflictDescriptionForPersonEventOnAssignedPlace"),
                                                              QStringLiteral("LocalizedGNRCoreSync"), QStringLiteral("GenorraCore"));
    // Makes sure the original wording does speak of a database; otherwise its absence from the
    // window would prove nothing.
    ASSERT_TRUE(syncWording.contains(QLatin1String("database")));
    // A state page as long as a person's, with the place to choose far down.
    QString page;
    // Sixty lines push the differing word below the visible part, so it can only be seen once the
    // view has scrolled.
    for (int i = 0; i < 60; ++i)
        page += QStringLiteral("<div class=\"p\">Line %1 of what both persons share</div>").arg(i);
    const QVariantMap conflict{
        {SyncedObject::TypeConflictInfoKey, QStringLiteral("Select")},
        {SyncedObject::DescriptionConflictInfoKey, syncWording},
        {SyncedObject::ServerStateConflictInfoKey,
         SyncedObject::encapsulateHtmlAroundConflictState(page + QStringLiteral("<b>Haworth</b>"))},
        {SyncedObject::ClientStateConflictInfoKey,
         SyncedObject::encapsulateHtmlAroundConflictState(page + QStringLiteral("<b>Thornton</b>"))},
    };
    // Keeps the answer it is given; an empty one at the end means that nothing was decided.
    // Declared before the chooser, it is also destroyed after it.
    struct Target : SyncConflictSolvedProtocol
    {
        void conflictSolve(const QString& result) override { answer = result; }
        QString answer;
    } target;
    MergeConflictChooser chooser(&m_window);
    chooser.displayConflict(conflict, &target);
    settle();
    const QStringList texts = visibleTexts();
    EXPECT_EQ(rawKeys(texts), QStringList());
    for (const QString& text : texts) {
        EXPECT_FALSE(text.contains(QLatin1String("database"), Qt::CaseInsensitive)) << text.toStdString();
        // Ignoring case, "sync" also catches longer forms such as "Synchronised".
        EXPECT_FALSE(text.contains(QLatin1String("sync"), Qt::CaseInsensitive)) << text.toStdString();
    }
    auto* description = m_window.findChild<QLabel*>(QStringLiteral("conflictDescription"));
    ASSERT_NE(description, nullptr);
    // The text must be reworded and not just emptied: it still has to say that the place is what
    // differs.
    EXPECT_TRUE(description->text().contains(QLatin1String("place")));

    // Each side is scrolled to its place: the marked text is inside the view.
    for (const char* side : {"serverState", "clientState"}) {
        auto* view = m_window.findChild<QTextBrowser*>(QString::fromLatin1(side));
        ASSERT_NE(view, nullptr) << side;
        // The std::string makes this a comparison of characters; two plain pointers would be
        // compared by address. The index found in the plain text then serves as the cursor
        // position in the document.
        const int at = view->toPlainText().indexOf(QLatin1String(side == std::string("serverState") ? "Haworth" : "Thornton"));
        ASSERT_GE(at, 0);
        QTextCursor cursor(view->document());
        cursor.setPosition(at);
        // A value above 0 shows that the view did scroll, and that the word was not simply in
        // sight from the start.
        EXPECT_GT(view->verticalScrollBar()->value(), 0) << side;
        // cursorRect() is given in viewport coordinates, so it is compared with the viewport's
        // rectangle and not with that of the whole widget.
        EXPECT_TRUE(view->viewport()->rect().contains(view->cursorRect(cursor).center())) << side;
    }
    // Taking the conflict away without a choice must not pass any result on to the target.
    chooser.stopDisplayingConflictWithoutSolve();
    EXPECT_TRUE(target.answer.isEmpty());
}

} // namespace
