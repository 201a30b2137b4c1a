/*
 * Checks the bookmarks and labels menus that a document offers, first as a MenuModel and then as
 * the QMenu built from it. The fixture opens an untitled document through a controller of its own.
 * A test inserts records into that document's context, calls processPendingChanges and only then
 * asks for the model, whose entries it compares by position, title and attached object. Expected
 * wording comes from the string tables, so a reworded or translated entry does not break a test.
 * The shortening of titles is checked on its own, without a document.
 */
#include "ShellTestSupport.h"

#include "model/BaseObject.h"
#include "model/ManagedObjectContext_ContextLabels.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "panes/BaseFunctionPaneController.h"
#include "panes/FunctionPaneDescriptionsContainer.h"
#include "panes/PathPaneContainerController.h"
#include "shell/MenuModel.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"
#include "shell/QuickAccessController.h"
#include "foundation/StringTables.h"
#include "model/Label.h"
#include "panes/FunctionPaneDescription.h"
#include "panes/tests/ShownTextCost.h"
#include "foundation/DisplayText.h"

#include <QElapsedTimer>
#include <QMenu>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Gives the pane names used here a class with an empty widget, so a path can be built without real
// pane content. Q_OBJECT in a .cpp file is why the file has to end by including its own .moc.
class PlainPane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    using BaseFunctionPaneController::BaseFunctionPaneController;
    QWidget* buildContentViewInCode() override { return new QWidget; }
};

class QuickAccessTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Registrations are static and TearDown does not undo them, so from the second test on the
        // names are already taken. The check keeps a name from being registered twice, and leaves
        // a pane class already registered under it in place.
        for (const char* name : {"SearchPane", "EditPersonPane"})
            if (!FunctionPaneClass::classNamed(QString::fromLatin1(name)))
                FunctionPaneClass::registerClass<PlainPane>(QString::fromLatin1(name));
        m_controller = std::make_unique<MyDocumentController>();
        m_controller->awakeFromNib();
        // A close question asked while a test runs is answered at once instead of waiting for a
        // user. The setting is static, so TearDown has to take it back or it would reach later
        // tests.
        MyDocument::setCloseQuestionForTesting([](MyDocument*) { return MyDocument::CloseAnswer::DontSave; });
        m_document = m_controller->openUntitledDocumentAndDisplay();
        // A fatal failure in SetUp keeps the test body from running, which is why the tests use
        // m_document without checking it.
        ASSERT_NE(m_document, nullptr);
    }
    void TearDown() override
    {
        MyDocument::setCloseQuestionForTesting({});
        // The controller goes before the base class tears down, in the reverse order of SetUp.
        // m_document is not to be used after this.
        m_controller.reset();
        ShellTest::TearDown();
    }
    ManagedObjectContext* context() const { return m_document->managedObjectContext(); }
    // The map holds attribute name to value, while setValue takes the value first. Pending changes
    // are not processed here; the tests do that once, after their last insert.
    ManagedObject* insert(const char* entity, const QVariantMap& values = {})
    {
        ManagedObject* object = context()->insertNewObjectForEntityForName(QString::fromLatin1(entity));
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            object->setValue(it.value(), it.key());
        return object;
    }
    // Turns separators into "---" so that one comparison covers the order of entries as well as
    // their wording.
    static QStringList titles(const MenuModel& model)
    {
        QStringList list;
        for (const MenuModelItem& item : model)
            list.append(item.separator ? QStringLiteral("---") : item.title);
        return list;
    }

    std::unique_ptr<MyDocumentController> m_controller;
    MyDocument* m_document = nullptr;
};

QString text(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// Three groups of a headline and an edit entry, with a separator between groups: 3 * 2 + 2 = 8.
TEST_F(QuickAccessTest, BookmarksMenuOfAnEmptyDatabaseHasEightItems)
{
    const MenuModel model = m_document->quickAccessController()->menuModel();
    ASSERT_EQ(model.size(), 8u);
    EXPECT_EQ(titles(model), (QStringList{text("_QuickAccessController_PersonsHeadline") + u" (0)"_s,
                                          text("_QuickAccessController_EditBookmarkedPersons"), u"---"_s,
                                          text("_QuickAccessController_FamiliesHeadline") + u" (0)"_s,
                                          text("_QuickAccessController_EditBookmarkedFamilies"), u"---"_s,
                                          text("_QuickAccessController_MediasHeadline") + u" (0)"_s,
                                          text("_QuickAccessController_EditBookmarkedMedias")}));
    // Headline, edit entry and separator make a step of three, so the headlines sit at 0, 3 and 6.
    for (int headline : {0, 3, 6})
        EXPECT_FALSE(model[size_t(headline)].enabled);
    // The caller owns the returned menu. Separators are actions too, so the count matches the
    // model's 8.
    std::unique_ptr<QMenu> menu(m_document->quickAccessController()->menuForQuickAccessController());
    EXPECT_EQ(menu->actions().size(), 8);
}

TEST_F(QuickAccessTest, BookmarkedRecordsInOrderAndOpeningThem)
{
    insert("Person", {{u"firstName"_s, u"Zoe"_s}, {u"lastName"_s, u"Berg"_s}, {u"isBookmarked"_s, true}});
    insert("Person", {{u"firstName"_s, u"Anna"_s}, {u"lastName"_s, u"Berg"_s}, {u"isBookmarked"_s, true}});
    insert("Person", {{u"firstName"_s, u"Not"_s}, {u"lastName"_s, u"Marked"_s}});
    ManagedObject* family = insert("Family", {{u"isBookmarked"_s, true}});
    context()->processPendingChanges();
    const MenuModel model = m_document->quickAccessController()->menuModel();
    // The 8 entries of the empty menu plus two persons and one family; the person without a
    // bookmark adds none. Persons take 0 to 3, a separator 4, the families headline 5, and so the
    // family is at 6.
    ASSERT_EQ(model.size(), 11u);
    EXPECT_EQ(model[0].title, text("_QuickAccessController_PersonsHeadline") + u" (2)"_s);
    // Zoe was inserted first and the last names are equal, so Anna on top shows that names decide
    // the order, not insertion.
    EXPECT_TRUE(model[1].title.contains(QLatin1String("Anna"))) << model[1].title.toStdString();
    EXPECT_TRUE(model[2].title.contains(QLatin1String("Zoe")));
    EXPECT_EQ(model[1].indentation, 1);
    EXPECT_EQ(model[6].object.value<ManagedObject*>(), family);

    // Choosing a person appends its edit pane to the window's path.
    m_document->pathPaneContainerController()->setFunctionPaneDescriptionContainer(
        FunctionPaneDescriptionsContainer::containerWithRootFunctionPaneDescription(
            FunctionPaneDescription::create(QStringLiteral("SearchPane"), context())));
    // The model was made before the root pane was set, so the action has to work on the path as it
    // is when called. The root and the appended pane make the two entries expected below.
    model[1].action();
    const auto& path = m_document->pathPaneContainerController()->functionPaneDescriptionContainer()->functionPaneDescriptions();
    ASSERT_EQ(path.size(), 2);
    EXPECT_EQ(path.last()->functionPaneName(), QStringLiteral("EditPersonPane"));
    EXPECT_EQ(path.last()->localFunctionPaneAttributes().value(u"personObject"_s).value<ManagedObject*>(), model[1].object.value<ManagedObject*>());
}

// Names in a menu are plain text: no markup, shortcut marker, direction override or bell in them
// changes what shows, and a name of 200,000 characters is cut before the menu measures it.
TEST_F(QuickAccessTest, BookmarkedNamesShowInTheMenuAsTextAtOnce)
{
    const QString tables = ShownTextCost::nestedTablesName(30);
    insert("Person", {{u"firstName"_s, u"Karl & Co"_s}, {u"lastName"_s, tables}, {u"isBookmarked"_s, true}});
    // U+202E would turn the text after it right to left, U+202C ends that, and \a is the bell.
    // They have to vanish without leaving a gap, as "Anna Berg" is looked for below.
    insert("Person", {{u"firstName"_s, u"\u202EAnna\u202C"_s}, {u"lastName"_s, u"Berg\a"_s}, {u"isBookmarked"_s, true}});
    insert("Person", {{u"firstName"_s, QString(200000, QLatin1Char('x'))}, {u"lastName"_s, u"Long"_s}, {u"isBookmarked"_s, true}});
    context()->processPendingChanges();
    std::unique_ptr<QMenu> menu(MenuModelRendering::menuFromModel(m_document->quickAccessController()->menuModel(), nullptr));
    QElapsedTimer timer;
    // Started after the menu is built, so the time covers measuring and painting. It is printed
    // and not checked, which keeps a slow machine from failing the test.
    timer.start();
    (void)menu->sizeHint();
    (void)menu->grab();
    const qint64 ms = timer.elapsed();
    QStringList titles;
    for (QAction* action : menu->actions()) {
        titles << action->text();
        // The 200,000-character name passes this only if it was cut.
        EXPECT_LE(action->text().size(), DisplayText::LongestLine + 8);
        EXPECT_FALSE(action->text().contains(QChar(0x202E)) || action->text().contains(QLatin1Char('\a')));
    }
    const QString joined = titles.join(u'|');
    // QMenu takes a single & as the marker of a shortcut and draws && as one &, so the doubled
    // form is what shows the name unchanged. The tags have to arrive as literal text.
    EXPECT_TRUE(joined.contains(u"Karl && Co <table><tr><td>"_s)) << joined.left(200).toStdString();
    EXPECT_TRUE(joined.contains(u"Anna Berg"_s)) << joined.left(200).toStdString();
    std::printf("bookmarks menu with names of 30 nested tables and 200,000 characters: %lld ms\n", static_cast<long long>(ms));
}

// The limit counts UTF-16 units of the title and leaves out the ellipsis: 40 units stay as they
// are, while 41 become 40 and the ellipsis.
TEST(MenuModelTitles, CutAfterFortyCharactersOnAWholeCharacter)
{
    const QString forty(40, QLatin1Char('a'));
    EXPECT_EQ(MenuModelRendering::truncatedTitle(forty, 40), forty);
    EXPECT_EQ(MenuModelRendering::truncatedTitle(forty + u"b"_s, 40), forty + QChar(0x2026));
    // A surrogate pair across the cut stays whole (cut before it).
    const QString emoji = QString(39, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80") + u"tail"_s;
    // The emoji takes units 40 and 41. Cutting at 40 would leave half a pair, so the result keeps
    // 39 letters.
    EXPECT_EQ(MenuModelRendering::truncatedTitle(emoji, 40), QString(39, QLatin1Char('a')) + QChar(0x2026));
    // An accent after the 40th character goes with its letter.
    const QString accent = QString(39, QLatin1Char('a')) + QStringLiteral("e\u0301xyz");
    // The e is unit 40 and its combining accent unit 41. Keeping the e alone would change the
    // letter, so both go.
    EXPECT_EQ(MenuModelRendering::truncatedTitle(accent, 40), QString(39, QLatin1Char('a')) + QChar(0x2026));
}

TEST_F(QuickAccessTest, LabelsMenuListsEachLabelWithItsRecords)
{
    const QList<ManagedObject*> labels = ContextLabels::allLabelsInContext(context());
    // Two labels are needed: one that gets records and one that stays without.
    ASSERT_GE(labels.size(), 2);
    ManagedObject* used = labels[0];
    const QStringList names{QStringLiteral("Carl"), QStringLiteral("Anna"), QStringLiteral("Bert")};
    for (const QString& name : names) {
        ManagedObject* person = insert("Person", {{u"firstName"_s, name}, {u"lastName"_s, u"Berg"_s}});
        dynamic_cast<BaseObject*>(person)->addLabel(dynamic_cast<Label*>(used));
    }
    context()->processPendingChanges();
    const MenuModel model = m_document->labelsQuickAccessController()->menuModel();
    // One entry per label, then a separator and one last entry, hence the 2. The last line of the
    // test checks where the separator is.
    ASSERT_EQ(model.size(), size_t(labels.size()) + 2);
    // Found by its object, because the title also carries the number of records.
    const auto entry = std::find_if(model.begin(), model.end(), [&](const MenuModelItem& item) {
        return item.object.value<ManagedObject*>() == used;
    });
    ASSERT_NE(entry, model.end());
    EXPECT_TRUE(entry->title.endsWith(QLatin1String(" (3)"))) << entry->title.toStdString();
    ASSERT_TRUE(entry->submenu);
    // The submenu is a function that builds its entries when called. Carl, Anna and Bert were
    // added in that order and have to come back sorted by name.
    const MenuModel records = entry->submenu();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records[0].title.contains(QLatin1String("Anna")));
    EXPECT_TRUE(records[2].title.contains(QLatin1String("Carl")));
    const auto other = std::find_if(model.begin(), model.end(), [&](const MenuModelItem& item) {
        // An entry without an object yields a null pointer, which also differs from the used
        // label. Without isValid the separator could match.
        return item.object.isValid() && item.object.value<ManagedObject*>() != used;
    });
    ASSERT_NE(other, model.end());
    // A label without records still has a submenu, holding one disabled line that says so.
    const MenuModel none = other->submenu();
    ASSERT_EQ(none.size(), 1u);
    EXPECT_FALSE(none[0].enabled);
    EXPECT_EQ(none[0].title, text("_LabelsQuickAccessController_NoObjectsWithThisLabel"));
    EXPECT_TRUE(model[model.size() - 2].separator);
}

} // namespace

#include "QuickAccessTest.moc"
