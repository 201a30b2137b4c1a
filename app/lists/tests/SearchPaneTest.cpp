/*
 * Runs the search pane against records made for each test: texts go into the criteria rows, the
 * search is applied, and the hits are read back from the pane's array controller. The usual order
 * is to create records, open the pane, choose the mode and then fill fields, because the row
 * identifiers begin with the name of their mode. The description a pane was opened from is kept in
 * the fixture, which lets a test reopen the pane with the values stored there. The last test needs
 * no pane and calls the static predicate builders directly.
 */
#include "ListsTestSupport.h"

#include "SearchPane.h"

#include "panes/DateCheckTextField.h"
#include "panes/PreferenceSavingArrayController.h"

#include "VTColorsHelper.h"
#include "charts/CommonColorsHelper.h"
#include "foundation/UserDefaults.h"

#include "model/AdditionalName.h"
#include "model/Family.h"
#include "model/Label.h"
#include "model/ManagedObjectContext_ContextLabels.h"
#include "model/ManagedObjectContext_ContextSources.h"
#include "model/Note.h"
#include "model/Person.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace {

class SearchPaneTest : public ListsTest
{
protected:
    // Opens the pane from the given description, or from a new one when none is passed. The result
    // is null if the current pane is not a search pane, so the tests assert it before use.
    SearchPane* openSearch(FunctionPaneDescriptionPtr description = {})
    {
        // Comes first so that the records a test has just made are processed before the pane
        // opens.
        context()->processPendingChanges();
        if (!description)
            description = FunctionPaneDescription::create(QStringLiteral("SearchPane"), context());
        m_description = description;
        m_controller.appendFunctionPaneWithFunctionPaneDescription(description);
        settle();
        return dynamic_cast<SearchPane*>(m_controller.currentPaneController());
    }
    // Gives null when the pane has no row of that identifier at the moment, for example one that
    // belongs to another mode.
    SearchPaneSearchOptionsViewRow* row(SearchPane* pane, const QString& identifier)
    {
        for (SearchPaneSearchOptionsViewRow* r : pane->topView()->rows())
            if (r->identifier() == identifier)
                return r;
        return nullptr;
    }
    // The index picks the field within the row; in a date range 0 is the start and 1 the end. The
    // assertion leaves only this helper, not the test that called it. Label rows hold a combo box,
    // not a line edit, and cannot be set this way.
    void setField(SearchPane* pane, const QString& rowIdentifier, int index, const QString& value)
    {
        SearchPaneSearchOptionsViewRow* r = row(pane, rowIdentifier);
        ASSERT_TRUE(r) << rowIdentifier.toStdString();
        qobject_cast<QLineEdit*>(r->valueFields().at(index))->setText(value);
    }
    // Applies the current field values and returns the descriptions of the hits, sorted, so an
    // expected list must be sorted too. Two hits with the same description stay two entries, which
    // the tests that count hits rely on.
    QStringList hits(SearchPane* pane)
    {
        // Called directly, so that the content read below belongs to the values just set, without
        // waiting.
        pane->delayedValuesDidChange();
        QStringList names;
        for (const QVariant& v : pane->arrayController()->content())
            if (auto* o = dynamic_cast<BaseObject*>(ManagedObject::fromVariant(v)))
                names.append(o->objectDescription());
        names.sort();
        return names;
    }
    Label* label(const QString& title)
    {
        auto* l = dynamic_cast<Label*>(ContextLabels::createNewLabel(context()));
        l->setValue(title, QStringLiteral("title"));
        return l;
    }

    // Kept for reading the stored values and for opening a second pane from them.
    FunctionPaneDescriptionPtr m_description;
};

TEST_F(SearchPaneTest, PersonsModeMatchesWordsCaseAndDiacriticsLiterally)
{
    Person* anna = person(QStringLiteral("Anna Maria"), QStringLiteral("Müller"), true);
    person(QStringLiteral("Maria"), QStringLiteral("Schmidt"), true);
    Person* noted = person(QStringLiteral("Karl"), QStringLiteral("Lang"));
    // Karl's own name holds neither word, so he can be found for "maria" or "müller" through this
    // note alone.
    noted->createNote()->setValue(QStringLiteral("Brother of maria müller"), QStringLiteral("text"));
    Person* quoted = person(QStringLiteral("Jack"), QStringLiteral("O'Brien"));
    birth(anna, QStringLiteral("12 MAR 1890"));
    SearchPane* pane = openSearch();
    ASSERT_TRUE(pane);
    pane->setSearchMode(SearchPane::Persons);

    struct Case
    {
        const char* name;
        QStringList expected;
    };
    const QString annaName = anna->objectDescription();
    const QString karlName = noted->objectDescription();
    // Each word has to be found, in any order: "maria müller" leaves out Maria Schmidt, who has
    // just one of the two, and "müller  ANNA" leaves out Karl, whose note does not mention Anna.
    for (const Case& c : {Case{"müller  ANNA", {annaName}},           // reversed, two blanks, capitals
                          Case{"MULLER", {annaName, karlName}},        // no umlaut typed; Karl's note names her
                          Case{"maria müller", {annaName, karlName}},   // the whole text in a note
                          Case{"o'brien", {quoted->objectDescription()}}, // an apostrophe is matched literally
                          Case{"   ", {}}}) {                          // blanks alone are no criterion
        // Read as UTF-8 because of the umlaut; as Latin-1 the "ü" would become two characters and
        // match nothing.
        setField(pane, QStringLiteral("Persons_Name"), 0, QString::fromUtf8(c.name));
        QStringList expected = c.expected;
        // The table lists names in no fixed order, while hits() sorts them.
        expected.sort();
        EXPECT_EQ(hits(pane), expected) << c.name;
    }

    // A bad date adds nothing; a good one narrows.
    setField(pane, QStringLiteral("Persons_Name"), 0, QStringLiteral("maria"));
    setField(pane, QStringLiteral("Persons_BirthDateRange"), 0, QStringLiteral("not a date"));
    // Anna, Maria Schmidt and, by his note, Karl: the text that is no date has not emptied the
    // list.
    EXPECT_EQ(hits(pane).size(), 3);
    setField(pane, QStringLiteral("Persons_BirthDateRange"), 0, QStringLiteral("1 JAN 1880"));
    // With a start and no end, Anna's birth in 1890 is in range. The other two have no birth date
    // and drop out.
    EXPECT_EQ(hits(pane), QStringList{annaName});
    EXPECT_EQ(pane->foundEntriesCountTextField()->text(), QStringLiteral("Found: 1")); // no "1 entries"
    QTest::qWait(400); // the criteria grow open
    shoot(QStringLiteral("SearchPane_Persons"));
}

TEST_F(SearchPaneTest, HitsFoundThroughANoteOrAnotherNameSayWhy)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Hingham"), true);
    Person* noted = person(QStringLiteral("Karl"), QStringLiteral("Lang"));
    noted->createNote()->setValue(QStringLiteral("Worked for years as a blacksmith in the village of Hingham, Norfolk, "
                                                 "before he left for the colonies with his brother."),
                                  QStringLiteral("text"));
    Person* alias = person(QStringLiteral("Mary"), QStringLiteral("Brown"), true);
    AdditionalName* other = alias->addAdditionName();
    other->setFirstName(QStringLiteral("Maria"));
    other->setLastName(QStringLiteral("Hingham"));
    // The new variable is already in scope in its own initialiser and hides the fixture's
    // family(), hence this->.
    Family* family = this->family(noted, alias);
    family->createNote()->setValue(QStringLiteral("Married at Hingham church"), QStringLiteral("text"));
    SearchPane* pane = openSearch();
    ASSERT_TRUE(pane);
    pane->setSearchMode(SearchPane::All);
    setField(pane, QStringLiteral("All_Text"), 0, QStringLiteral("hingham"));
    // One hit for each place the word can stand in: Anna's surname, Karl's note, Mary's other name
    // and the note of the family.
    EXPECT_EQ(hits(pane).size(), 4);

    // A match in the record's own name gives just the field, since the name already stands in the
    // row.
    EXPECT_EQ(pane->matchReason(anna), QStringLiteral("Name"));
    const QString note = pane->matchReason(noted);
    EXPECT_TRUE(note.startsWith(QStringLiteral("Note: "))) << note.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("Hingham, Norfolk"))) << note.toStdString();
    // The note has 118 characters, 124 with "Note: " before it, so a result below 110 proves that
    // it was cut.
    EXPECT_LT(note.size(), 110); // a line around the words, not the whole note
    EXPECT_EQ(pane->matchReason(alias), QStringLiteral("Other name: Maria Hingham"));
    EXPECT_TRUE(pane->matchReason(family).contains(QStringLiteral("Married at Hingham church")));

    // The reason shows in the list next to the name.
    PreferenceSavingArrayController* rows = pane->arrayController();
    const int column = int(pane->columnIdentifiers().indexOf(QStringLiteral("matchReason")));
    // indexOf() gives -1 for a missing column, which must not reach index() below.
    ASSERT_GE(column, 0);
    bool shown = false;
    // The row is looked up by its object, as the list may be sorted in any way. If Karl is not in
    // it, shown stays false and the test fails.
    for (int row = 0; row < rows->rowCount(); ++row)
        if (ManagedObject::fromVariant(rows->arrangedObjects().value(row)) == noted)
            shown = rows->index(row, column).data().toString() == note;
    EXPECT_TRUE(shown);

    // A family found through a partner or a child names them; a source, its title.
    Person* partner = person(QStringLiteral("Otto"), QStringLiteral("Kessler"));
    Person* child = person(QStringLiteral("Ida"), QStringLiteral("Lang"), true);
    // "Kessler" occurs only in Otto's name and "Ida" only in the child's, so one family can be
    // asked for two different reasons. The earlier variable still hides family() here.
    Family* parents = this->family(partner, person(QStringLiteral("Eva"), QStringLiteral("Roth"), true), {child});
    ManagedObject* source = context()->insertNewObjectForEntityForName(QStringLiteral("Source"));
    source->setValue(QStringLiteral("Kessler family bible"), QStringLiteral("title"));
    setField(pane, QStringLiteral("All_Text"), 0, QStringLiteral("kessler"));
    // Called for its effect alone: matchReason() answers for the search applied last, so the new
    // text has to be applied before asking.
    hits(pane);
    EXPECT_EQ(pane->matchReason(parents), QStringLiteral("Partner: Otto Kessler"));
    // As with a person's own name, the field is enough, because the title is what the row shows.
    EXPECT_EQ(pane->matchReason(source), QStringLiteral("Title"));
    setField(pane, QStringLiteral("All_Text"), 0, QStringLiteral("ida"));
    hits(pane);
    EXPECT_EQ(pane->matchReason(parents), QStringLiteral("Children: Ida Lang"));

    // Without a text there is no reason to give.
    setField(pane, QStringLiteral("All_Text"), 0, QString());
    setField(pane, QStringLiteral("All_DateRange"), 0, QStringLiteral("1800"));
    hits(pane);
    // A null QString equals an empty one, so either passes.
    EXPECT_EQ(pane->matchReason(noted), QString());
}

TEST_F(SearchPaneTest, AllModeRangeNeedsBothPartnersAndLabelNoneAddsNothing)
{
    Person* man = person(QStringLiteral("Hans"), QStringLiteral("Berg"));
    Person* woman = person(QStringLiteral("Greta"), QStringLiteral("Berg"), true);
    Person* single = person(QStringLiteral("Olaf"), QStringLiteral("Berg"));
    birth(man, QStringLiteral("1 JAN 1900"));
    birth(woman, QStringLiteral("1 JAN 1902"));
    birth(single, QStringLiteral("1 JAN 1901"));
    Family* both = family(man, woman);
    // Olaf's birth in 1901 lies within the range used below, so a missing partner is the only
    // thing that can keep this family out.
    Family* onePartner = family(single, nullptr);
    auto* source = dynamic_cast<BaseObject*>(ContextSources::createNewSource(context()));
    source->setValue(QStringLiteral("Church book Berg"), QStringLiteral("title"));
    source->setValue(QStringLiteral("1 JAN 1901"), QStringLiteral("date"));
    Label* important = label(QStringLiteral("Important"));
    // Created after "Important" but listed before it, which shows that the popup sorts by title.
    label(QStringLiteral("Another"));
    man->addLabel(important);
    SearchPane* pane = openSearch();
    ASSERT_TRUE(pane);
    pane->setSearchMode(SearchPane::All);

    setField(pane, QStringLiteral("All_DateRange"), 0, QStringLiteral("1 JAN 1899"));
    setField(pane, QStringLiteral("All_DateRange"), 1, QStringLiteral("31 DEC 1905"));
    const QStringList found = hits(pane);
    // Hans, born in 1900, and Greta, born in 1902, are both within 1899 to 1905, so their family
    // is found as well.
    EXPECT_TRUE(found.contains(both->objectDescription()));
    EXPECT_FALSE(found.contains(onePartner->objectDescription()));
    EXPECT_TRUE(found.contains(source->objectDescription()));
    EXPECT_EQ(found.size(), 5); // three persons, one family, one source
    // The date fields mark a text that is no date; it adds no criterion.
    auto* from = qobject_cast<DateCheckTextField*>(row(pane, QStringLiteral("All_DateRange"))->valueFields().at(0));
    ASSERT_NE(from, nullptr);
    EXPECT_TRUE(from->dateIsValid());
    setField(pane, QStringLiteral("All_DateRange"), 0, QStringLiteral("next spring"));
    EXPECT_FALSE(from->dateIsValid());
    setField(pane, QStringLiteral("All_DateRange"), 0, QStringLiteral("1 JAN 1899"));
    EXPECT_TRUE(from->dateIsValid());
    // Only persons persons born in range and with the label.
    QComboBox* labels = qobject_cast<QComboBox*>(row(pane, QStringLiteral("All_Label"))->valueFields().at(0));
    ASSERT_EQ(labels->count(), 4); // no label, separator, Another, Important
    EXPECT_EQ(labels->itemText(3), QStringLiteral("Important"));
    // The separator counts as an item of the combo box: the first label is at index 2 and
    // "Important" at 3.
    labels->setCurrentIndex(3);
    // Setting the index from code does not emit QComboBox::activated as a user's choice does, so
    // the row is told directly.
    row(pane, QStringLiteral("All_Label"))->changed();
    // The range alone gave five hits. Greta and Olaf lack the label, and the family and the source
    // go too.
    EXPECT_EQ(hits(pane), QStringList{man->objectDescription()});
    labels->setCurrentIndex(0); // "no label": the label does not matter
    row(pane, QStringLiteral("All_Label"))->changed();
    EXPECT_EQ(hits(pane).size(), 5);
    // Nothing filled: nothing listed.
    setField(pane, QStringLiteral("All_DateRange"), 0, QString());
    setField(pane, QStringLiteral("All_DateRange"), 1, QString());
    EXPECT_TRUE(hits(pane).isEmpty());
}

TEST_F(SearchPaneTest, ModeChangeKeepsOwnColumnsAndValuesComeBack)
{
    // Created in reverse order, so that the positions checked below come from sorting and not from
    // the order of creation.
    label(QStringLiteral("B label"));
    Label* a = label(QStringLiteral("A label"));
    (void)a;
    SearchPane* pane = openSearch();
    ASSERT_TRUE(pane);
    pane->setSearchMode(SearchPane::Persons);
    // The first four columns are the same in both modes; a mode change exchanges only those that
    // follow.
    EXPECT_EQ(pane->columnIdentifiers(),
              QString::fromLatin1("label|icon|objectDescription|matchReason|CREATED - birthDate|CREATED - birthPlace|"
                                  "CREATED - deathDate|CREATED - deathPlace")
                  .split(QLatin1Char('|')));
    pane->setSearchMode(SearchPane::Sources);
    EXPECT_EQ(pane->columnIdentifiers(),
              QString::fromLatin1("label|icon|objectDescription|matchReason|CREATED - date|CREATED - referenceNumber|"
                                  "CREATED - author|CREATED - place")
                  .split(QLatin1Char('|')));
    EXPECT_EQ(pane->topView()->requiredHeight(), 32 * 6 + 60);

    setField(pane, QStringLiteral("Sources_Author"), 0, QStringLiteral("Grimm"));
    // Only the end is filled, so restoring it into the wrong field of the row would be noticed.
    setField(pane, QStringLiteral("Sources_DateRange"), 1, QStringLiteral("1900"));
    auto* popup = qobject_cast<QComboBox*>(row(pane, QStringLiteral("Sources_Label"))->valueFields().at(0));
    popup->setCurrentIndex(popup->findText(QStringLiteral("B label")));
    row(pane, QStringLiteral("Sources_Label"))->changed();
    // The stored number leaves out the separator: "B label" is at index 3 of the combo box, after
    // "no label", the separator and "A label", but is kept as 2.
    EXPECT_EQ(m_description->localFunctionPaneAttributes().value(QStringLiteral("Sources_Label_0")).toInt(), 2);

    // A new pane from the same description: mode, texts and the label choice by position.
    m_controller.flushAllPanes();
    settle();
    label(QStringLiteral("0 first")); // sorts before both: position 2 now holds "A label"
    SearchPane* again = openSearch(m_description);
    ASSERT_TRUE(again);
    settle();
    EXPECT_EQ(again->searchMode(), int(SearchPane::Sources));
    EXPECT_EQ(qobject_cast<QLineEdit*>(row(again, QStringLiteral("Sources_Author"))->valueFields().at(0))->text(), QStringLiteral("Grimm"));
    EXPECT_EQ(qobject_cast<QLineEdit*>(row(again, QStringLiteral("Sources_DateRange"))->valueFields().at(1))->text(), QStringLiteral("1900"));
    auto* restored = qobject_cast<QComboBox*>(row(again, QStringLiteral("Sources_Label"))->valueFields().at(0));
    // The stored 2 now means the second of three labels. The choice follows the position and not
    // the label that was picked.
    EXPECT_EQ(restored->currentText(), QStringLiteral("A label"));
}

TEST_F(SearchPaneTest, ModeBandWearsThePaneHeaderColourAndFollowsItsChange)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // The defaults are shared by the whole process, so the colour found here is put back at the
    // end.
    const QVariant saved = defaults.objectForKey(QStringLiteral("paneTabHeaderColor"));
    // Red leads green by 112 and blue by 128, which leaves room for shading before the margin of
    // 40 used below is reached.
    VTColorsHelper::setPlattformColor(QColor(176, 64, 48), QStringLiteral("paneTabHeaderColor"));
    // Drops colours cached earlier, so that the pane opens with the one just set.
    CommonColorsHelper::resetColorCache();
    SearchPane* pane = openSearch();
    ASSERT_TRUE(pane);
    SearchPaneSearchOptionsView* top = pane->topView();
    ASSERT_TRUE(top);
    // Left of the mode buttons, in the middle of the band, and the band's bottom line.
    const auto band = [top] {
        // grab() paints the widget anew on each call, so band() can be used again after the colour
        // has changed.
        const QImage image = top->grab().toImage();
        return std::pair{image.pixelColor(3, SearchPaneSearchOptionsView::BandHeight / 2),
                         image.pixelColor(3, SearchPaneSearchOptionsView::BandHeight - 1)};
    };
    auto [middle, line] = band();
    EXPECT_GT(middle.red(), middle.green() + 40) << middle.name().toStdString();
    EXPECT_GT(middle.red(), middle.blue() + 40) << middle.name().toStdString();
    EXPECT_LT(line.lightness(), middle.lightness()) << "a bottom line";
    QTest::qWait(400); // the rows slide in
    const QImage shot = shoot(QStringLiteral("search-pane-band"));
    EXPECT_FALSE(shot.isNull());

    // A new colour in the settings shows without opening the pane again.
    VTColorsHelper::setPlattformColor(QColor(40, 90, 200), QStringLiteral("paneTabHeaderColor"));
    // Blue now leads red by 160. No cache is reset before this check, because the change itself
    // has to reach the open pane.
    middle = band().first;
    EXPECT_GT(middle.blue(), middle.red() + 40) << middle.name().toStdString();

    // An invalid value means that nothing was stored before. The key is then removed instead of
    // being written with an invalid value.
    if (saved.isValid())
        defaults.setObject(saved, QStringLiteral("paneTabHeaderColor"));
    else
        defaults.removeObjectForKey(QStringLiteral("paneTabHeaderColor"));
    // Without this, a later test could still be given the blue from the cache.
    CommonColorsHelper::resetColorCache();
}

TEST_F(SearchPaneTest, PredicatesKeepWordsOutOfTheFormat)
{
    QVariantList args;
    // The text splits at blanks into four words, a, ", OR and 1=1, and each becomes one clause
    // with a placeholder. Leading, trailing and double blanks give no empty word, which would add
    // a fifth clause.
    EXPECT_EQ(SearchPane::buildSearchComponentsString(QStringLiteral("fullName"), QStringLiteral(" a  \" OR 1=1 "), args),
              QStringLiteral("(fullName CONTAINS[cd] %@ AND fullName CONTAINS[cd] %@ AND fullName CONTAINS[cd] %@ AND "
                             "fullName CONTAINS[cd] %@)"));
    // The words arrive in args in the order of their placeholders; a different order would bind
    // them to the wrong clauses.
    EXPECT_EQ(args, (QVariantList{QStringLiteral("a"), QStringLiteral("\""), QStringLiteral("OR"), QStringLiteral("1=1")}));
    // Every mode gives well-formed predicates for hostile texts and blank-only fields.
    for (int mode = 0; mode < 4; ++mode) {
        const auto v = [](const char* t) { return QVariantList{QString::fromLatin1(t)}; };
        // One map serves the four modes, with a list for each row because a row can have several
        // fields. "%@" and the brackets would disturb a format they were pasted into.
        const QVariantMap values{{QStringLiteral("All_Text"), v("%@ ) (")}, {QStringLiteral("Persons_Name"), v("\\ '")},
                                 {QStringLiteral("Families_Name"), v("  ")}, {QStringLiteral("Sources_Title"), v("x")},
                                 {QStringLiteral("Sources_Place"), v("   ")}};
        // Families is left out of the check because its one field here holds only blanks and gives
        // no criterion. Sources has a blank place too, but its title still yields a predicate.
        for (const auto& [entity, predicate] : SearchPane::predicatesForMode(mode, values))
            if (!(mode == SearchPane::Families)) {
                EXPECT_TRUE(predicate) << mode << entity.toStdString();
            }
    }
    // 4 is one past the last mode and gives an empty result.
    EXPECT_TRUE(SearchPane::predicatesForMode(4, {}).isEmpty());
}

} // namespace
