// The pop-up menus of the edit panes and lists: type menus with their stored numbers and order, and
// the label menu's states, toggling and removal.
#include "EditingTestSupport.h"

#include "editing/EditingSupport.h"
#include "editing/RecordMenus.h"

#include "foundation/StringTables.h"
#include "model/AdditionalName.h"
#include "model/Event.h"
#include "model/FamilyEvent.h"
#include "model/Label.h"
#include "model/ManagedObjectContext_ContextLabels.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/ToDo.h"

#include <QAction>
#include <QMenu>

#include <functional>

namespace {

using Items = QList<RecordMenus::Item>;

// Separators are not skipped: each contributes the tag it carries, so positions in the result line
// up with positions in the menu.
QList<int> tags(const Items& items)
{
    QList<int> out;
    for (const RecordMenus::Item& item : items)
        out.append(item.tag);
    return out;
}

// Writing a separator as "---" lets one comparison of string lists check the texts, their order
// and the places of the separators together.
QStringList titles(const Items& items)
{
    QStringList out;
    for (const RecordMenus::Item& item : items)
        out.append(item.separator ? QStringLiteral("---") : item.title);
    return out;
}

// The same flattening for the label menu, which is built from MenuModelItem rather than
// RecordMenus::Item; the argument type picks the overload.
QStringList titles(const MenuModel& model)
{
    QStringList out;
    for (const MenuModelItem& item : model)
        out.append(item.separator ? QStringLiteral("---") : item.title);
    return out;
}

// Expected texts are looked up by key instead of being written out, so a reworded translation does
// not break the tests.
QString app(const char* key)
{
    return EditingSupport::appString(QString::fromLatin1(key));
}

// Texts of the model classes need their table and bundle named, unlike those reached through
// app().
QString core(const char* key, const char* table)
{
    return StringTables::localizedString(QString::fromLatin1(key), QString::fromLatin1(table), QStringLiteral("GenorraCore"));
}

// Event icons and the user's texts come with a database's settings.
using RecordMenusTest = EditingTest;

TEST_F(RecordMenusTest, FixedMenusListEveryStoredValueInOrder)
{
    // The expected titles below are looked up at the moment the lists are built, so the language
    // has to be set before them.
    StringTables::setCurrentLanguage(QStringLiteral("en"));
    struct Case
    {
        const char* name;
        std::function<Items()> build;
        QList<int> tags;
        QStringList titles;
        // True demands an icon on each item, false demands that none has one.
        bool icons;
    };
    // The position in this list is the stored number: maiden name 0, artist's name 1, other 2,
    // married name 3 and so on. The order is therefore not alphabetical and must not be tidied.
    const QStringList additional = {core("_AdditionalName_Type_MaidenName", "AdditionalNames"),
                                    core("_AdditionalName_Type_ArtistsName", "AdditionalNames"),
                                    core("_AdditionalName_Type_Other", "AdditionalNames"),
                                    core("_AdditionalName_Type_MarriedName", "AdditionalNames"),
                                    core("_AdditionalName_Type_DoubleBarrelledName", "AdditionalNames"),
                                    core("_AdditionalName_Type_FamilyName", "AdditionalNames"),
                                    core("_AdditionalName_Type_NameVariation", "AdditionalNames")};
    const QStringList certainty = {app("_SourceRelation_Certainty_Unreliable"), app("_SourceRelation_Certainty_Questionable"),
                                   app("_SourceRelation_Certainty_SecondHand"), app("_SourceRelation_Certainty_FristHand")};
    // Asks for the titles of 0 up to count - 1, so again the position equals the stored number; a
    // count of 3 asks for 0, 1 and 2.
    const auto toDoTitles = [](QString (*title)(int), int count) {
        QStringList out;
        for (int n = 0; n < count; ++n)
            out.append(title(n));
        return out;
    };
    // A new stored value has to be added in two places of its row: the list of tags and the titles
    // or their count. If one is forgotten, the size of a list differs and the comparison fails.
    const Case cases[] = {
        {"additional names", &RecordMenus::menuForAdditionalNameType, {0, 1, 2, 3, 4, 5, 6}, additional, false},
        {"certainty", &RecordMenus::certaintyLevelsMenu, {0, 1, 2, 3}, certainty, false},
        {"to-do type", &RecordMenus::toDoTypeMenu, {0, 1, 2, 3}, toDoTitles(&ToDo::localizedToDoTypeForType, 4), false},
        {"to-do priority", &RecordMenus::toDoPriorityMenu, {0, 1, 2}, toDoTitles(&ToDo::localizedToDoTypeForPriority, 3), true},
        {"to-do status", &RecordMenus::toDoStatusMenu, {0, 1, 2, 3}, toDoTitles(&ToDo::localizedToDoStatusForStatus, 4), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Items items = c.build();
        EXPECT_EQ(tags(items), c.tags);
        EXPECT_EQ(titles(items), c.titles);
        for (const RecordMenus::Item& item : items) {
            // If a lookup fell back to the key, both sides of the title comparison would hold the
            // same key and agree. The keys used here start with an underscore, so a leading one
            // gives a missing text away.
            EXPECT_FALSE(item.title.isEmpty() || item.title.startsWith(QLatin1Char('_'))) << item.title.toStdString();
            EXPECT_EQ(!item.icon.isNull(), c.icons) << item.title.toStdString();
        }
    }

    // The temple menu: no temple, a separator, then "name (code)" per code counted from 0.
    const Items temples = RecordMenus::ldsTempleMenu();
    const QStringList codes = Event::ldsTempleCodes();
    // The 2 stands for the "no temple" item and the separator. This has to stop the test on
    // failure because the loop below indexes temples[i + 2].
    ASSERT_EQ(temples.size(), codes.size() + 2);
    EXPECT_EQ(temples[0].tag, -1);
    EXPECT_EQ(temples[0].title, app("_Event_LDSNoTemple"));
    EXPECT_TRUE(temples[1].separator);
    EXPECT_EQ(temples[1].tag, -256);
    for (int i = 0; i < codes.size(); ++i) {
        // The code at index 0 sits in row 2 but carries tag 0: the stored number is the index of
        // the code, not the row of the menu.
        EXPECT_EQ(temples[i + 2].tag, i);
        EXPECT_EQ(temples[i + 2].title, QStringLiteral("%1 (%2)").arg(Event::ldsTempleNameForTempleCode(codes[i]), codes[i]));
    }

    // LDS states follow the event's status keys; another key has none.
    const QStringList ldsKeys = PersonEvent::statusKeysForLDSEvent(QStringLiteral("_PersonEvent_LDSBaptism"));
    // With no keys the size check and the loop below would pass without having compared anything.
    ASSERT_FALSE(ldsKeys.isEmpty());
    const Items states = RecordMenus::ldsStatusMenuForEventKey(QStringLiteral("PersonEvent"), QStringLiteral("_PersonEvent_LDSBaptism"));
    ASSERT_EQ(states.size(), ldsKeys.size());
    for (int i = 0; i < states.size(); ++i) {
        EXPECT_EQ(states[i].tag, i);
        EXPECT_EQ(states[i].title, Event::statusStringForLDSStatusKey(ldsKeys[i]));
    }
    // Birth belongs to the same event class as the baptism above, so it is the key and not the
    // class that leaves this menu empty.
    EXPECT_TRUE(RecordMenus::ldsStatusMenuForEventKey(QStringLiteral("PersonEvent"), QStringLiteral("_PersonEvent_Birth")).isEmpty());
}

// The expected pairs of number and title come from each class's own key dictionary. Order is
// checked between neighbours, so neither language needs a written list of titles.
TEST_F(RecordMenusTest, EventMenusAreSortedByTitleInEachLanguageWithStoredTypes)
{
    // Events with a standard icon show it.
    Event::addStandardEventInfos();
    // The birth item is found by its tag, so the check does not depend on the language that is
    // current here.
    for (const RecordMenus::Item& item : RecordMenus::eventMenu(QStringLiteral("PersonEvent"))) {
        if (item.tag == PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"))) {
            EXPECT_FALSE(item.icon.isNull());
        }
    }
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("de")}) {
        // Has to come before both the menu and the expected titles are built, since both are to be
        // in the same language.
        StringTables::setCurrentLanguage(language);
        struct Case
        {
            QString eventClass;
            const QMap<int, QString>& keys;
            int (*typeForKey)(const QString&);
        };
        const Case cases[] = {{QStringLiteral("PersonEvent"), PersonEvent::eventKeyDictionary(), &PersonEvent::eventTypeForKey},
                              {QStringLiteral("FamilyEvent"), FamilyEvent::eventKeyDictionary(), &FamilyEvent::eventTypeForKey}};
        for (const Case& c : cases) {
            SCOPED_TRACE((language + QLatin1Char(' ') + c.eventClass).toStdString());
            const Items items = RecordMenus::eventMenu(c.eventClass);
            ASSERT_EQ(items.size(), c.keys.size());
            // Maps the stored type to the title in the current language; it is filled by key and
            // read by tag, so the row an item landed in plays no part.
            QMap<int, QString> byTag;
            for (const QString& key : c.keys)
                byTag.insert(c.typeForKey(key), Event::localizedStringForEventKey(key));
            for (int i = 0; i < items.size(); ++i) {
                // For a tag that no key has, value() yields an empty string, so an item with a
                // foreign number fails here as well.
                EXPECT_EQ(byTag.value(items[i].tag), items[i].title);
                if (i > 0) {
                    // Equal titles may stand next to each other. QString's < compares character
                    // codes, not a language's alphabet: "Ä" (196) counts as greater than "Z" (90),
                    // and the menu has to agree with that in German too.
                    EXPECT_FALSE(items[i].title < items[i - 1].title) << items[i].title.toStdString();
                }
            }
        }
        const Items facts = RecordMenus::factMenu();
        ASSERT_FALSE(facts.isEmpty());
        for (int i = 1; i < facts.size(); ++i) {
            EXPECT_FALSE(facts[i].title < facts[i - 1].title) << facts[i].title.toStdString();
        }
    }
    // The language is not held by the fixture, so it is put back for the tests that run later in
    // the same process.
    StringTables::setCurrentLanguage(QStringLiteral("en"));
}

class LabelMenuTest : public EditingTest
{
protected:
    // QString() is null and leaves the title unset, whereas an empty but non-null string would be
    // stored as a text.
    Label* label(const QString& title)
    {
        auto* l = dynamic_cast<Label*>(ContextLabels::createNewLabel(context()));
        // A null title stands for one that was never set.
        l->setValue(title.isNull() ? QVariant() : QVariant(title), QStringLiteral("title"));
        return l;
    }
    // Exact match on the title, separators left out, null when there is none. The result points
    // into the model, which has to live as long as the pointer is used.
    static const MenuModelItem* item(const MenuModel& model, const QString& title)
    {
        for (const MenuModelItem& i : model)
            if (!i.separator && i.title == title)
                return &i;
        return nullptr;
    }
    // A title that is missing also reads as Off, so the tests compare the titles separately to
    // know that the item is there.
    static MenuModelItem::State state(const MenuModel& model, const QString& title)
    {
        const MenuModelItem* i = item(model, title);
        return i ? i->state : MenuModelItem::State::Off;
    }
};

TEST_F(LabelMenuTest, StatesFollowTheSelectionAndClicksToggleAndRemove)
{
    StringTables::setCurrentLanguage(QStringLiteral("en"));
    // The three labels are created in the reverse of the expected menu order, so a menu that kept
    // the order of creation would fail.
    Label* work = label(QStringLiteral("Work"));
    Label* ancestry = label(QStringLiteral("Ancestry"));
    Label* untitled = label(QString());
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    Person* bob = person(QStringLiteral("Bob"), QStringLiteral("Berg"));
    anna->addLabel(work);
    const QString removeAll = app("_Label_RemoveAllLabels");
    const QString edit = app("_Label_EditLabelsPopUpItem");
    ASSERT_FALSE(removeAll.startsWith(QLatin1Char('_')));
    const QList<BaseObject*> both = {anna, bob};
    using S = MenuModelItem::State;

    // Sorted by title, the untitled one first with an empty title; tags count from 1.
    const MenuModel none = RecordMenus::labelMenuModel(context(), {});
    EXPECT_EQ(titles(none), (QStringList{QString(), QStringLiteral("Ancestry"), QStringLiteral("Work")}));
    EXPECT_EQ(none[0].object, QVariant::fromValue<ManagedObject*>(untitled));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(none[size_t(i)].tag, i + 1);
        EXPECT_FALSE(none[size_t(i)].image.isNull());
    }

    struct Case
    {
        const char* name;
        QList<BaseObject*> objects;
        bool withEdit;
        S work, ancestry;
        QStringList tail; // what follows the labels
    };
    // Remove-all needs at least one label somewhere in the selection: Bob alone has none and gets
    // no tail. The edit item depends on the callback alone and appears even with nothing selected.
    const Case cases[] = {
        {"no selection", {}, false, S::Off, S::Off, {}},
        {"no selection, edit", {}, true, S::Off, S::Off, {QStringLiteral("---"), edit}},
        {"one of two has Work", both, false, S::Mixed, S::Off, {QStringLiteral("---"), removeAll}},
        {"the one with Work", {anna}, true, S::On, S::Off, {QStringLiteral("---"), removeAll, QStringLiteral("---"), edit}},
        {"the one without", {bob}, false, S::Off, S::Off, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the edit item nullptr turns into an empty std::function, which is how a caller
        // says that it offers no label editing.
        const MenuModel model = RecordMenus::labelMenuModel(context(), c.objects, c.withEdit ? std::function<void()>([] {}) : nullptr);
        EXPECT_EQ(state(model, QStringLiteral("Work")), c.work);
        EXPECT_EQ(state(model, QStringLiteral("Ancestry")), c.ancestry);
        // The three labels fill rows 0 to 2, so mid(3) leaves just the separators and commands
        // behind them.
        EXPECT_EQ(titles(model).mid(3), c.tail);
        if (const MenuModelItem* remove = item(model, removeAll)) {
            EXPECT_EQ(remove->tag, 1000);
        }
    }

    // Without a selection a click changes nothing.
    item(none, QStringLiteral("Work"))->action();
    EXPECT_EQ(anna->labels(), QList<Label*>{work});
    EXPECT_TRUE(bob->labels().isEmpty());

    // Mixed: a click adds Work to the other record; again, it leaves both.
    startUndoHistory();
    // Each step builds the model anew, as opening the menu again would. The temporary lives until
    // the end of the statement, so the item found in it is still valid while its action runs.
    item(RecordMenus::labelMenuModel(context(), both), QStringLiteral("Work"))->action();
    EXPECT_TRUE(bob->labels().contains(work));
    EXPECT_EQ(state(RecordMenus::labelMenuModel(context(), both), QStringLiteral("Work")), S::On);
    item(RecordMenus::labelMenuModel(context(), both), QStringLiteral("Work"))->action();
    // Anna had Work before the first click, so the second one must take it from her too and not
    // merely undo what the first added to Bob.
    EXPECT_TRUE(anna->labels().isEmpty());
    EXPECT_TRUE(bob->labels().isEmpty());

    // Remove-all clears every label of every selected record.
    anna->addLabel(work);
    // No label is common to both records now, so a removal limited to shared labels would leave
    // all three in place.
    anna->addLabel(ancestry);
    bob->addLabel(untitled);
    item(RecordMenus::labelMenuModel(context(), both), removeAll)->action();
    EXPECT_TRUE(anna->labels().isEmpty());
    EXPECT_TRUE(bob->labels().isEmpty());

    // The rendered menu: mixed shows unchecked, "&" is text, the tag travels with the action.
    Label* amp = label(QStringLiteral("Kith & Kin"));
    anna->addLabel(amp);
    const std::unique_ptr<QMenu> menu = RecordMenus::labelMenuForObjects(context(), both);
    QAction* ampAction = nullptr;
    // The search uses a part of the title without "&", because that character is doubled in the
    // action's text.
    for (QAction* a : menu->actions())
        if (a->text().contains(QLatin1String("Kith")))
            ampAction = a;
    ASSERT_NE(ampAction, nullptr);
    // A single "&" in an action's text marks the next character as its shortcut; doubled, it is
    // shown as one.
    EXPECT_TRUE(ampAction->text().endsWith(QStringLiteral("Kith && Kin")));
    EXPECT_TRUE(ampAction->isCheckable());
    EXPECT_FALSE(ampAction->isChecked());
    // Triggering goes through Qt's own signal and not the model's callback, so this shows that the
    // rendered action is connected to the same toggling.
    ampAction->trigger();
    EXPECT_TRUE(bob->labels().contains(amp));
}

} // namespace
