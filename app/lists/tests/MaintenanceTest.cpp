/*
 * Checks the database maintenance tools: rewriting dates, removing empty records, switching
 * partners and changing the case of names, plus the dialogs opened from their pane. Most checks
 * call the static functions directly on records made by the base fixture, after processing pending
 * changes, and compare counts and stored texts. The date formats of DateParser are static, so the
 * fixture replaces them with a fixed set and puts the former ones back afterwards. The order in
 * which date forms are offered depends on the dates already in the database.
 */
#include "ListsTestSupport.h"

#include "DatabaseMaintenanceDialogs.h"
#include "DatabaseMaintenancePane.h"

#include "editing/EditingSupport.h"
#include "panes/DateCheckTextField.h"

#include "model/DateParser.h"
#include "model/Event.h"
#include "model/Family.h"
#include "model/ManagedObjectContext_ContextSources.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "objectstore/UndoManager.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QPushButton>

namespace {

class MaintenanceTest : public ListsTest
{
protected:
    void SetUp() override
    {
        ListsTest::SetUp();
        // Saved before the replacement below, since TearDown has nothing else to restore the
        // shared formats from.
        m_formats = DateParser::dateFormats();
        QVariantList formats;
        // Two formats name a full day, the other three lack a day, a month or a year. The mix lets
        // the tests tell forms fit for rewriting from forms that are merely readable.
        for (const char* f : {"dd.MM.yyyy", "d MMM yyyy", "MMM yyyy", "yyyy", "dd.MM"})
            formats.append(QVariantMap{{QStringLiteral("formatString"), QString::fromLatin1(f)}});
        DateParser::setDateFormats(formats);
    }
    void TearDown() override
    {
        DateParser::setDateFormats(m_formats);
        ListsTest::TearDown();
    }
    QVariantList m_formats;
};

// Covers each outcome of a rewrite to dd.MM.yyyy with six dates on three persons: two changed, two
// already right, one partial and one unreadable, so the four counts add up to all the dates set.
TEST_F(MaintenanceTest, DateRewriteCountsAndKeepsWhatItCannotRead)
{
    // The partial formats are not offered as a target, because a full date written in them would
    // lose a part.
    EXPECT_EQ(DatabaseMaintenanceDateFormats::possibleDateFormats(), (QStringList{QStringLiteral("dd.MM.yyyy"), QStringLiteral("d MMM yyyy")}));
    Person* a = person(QStringLiteral("A"), QStringLiteral("A"));
    Person* b = person(QStringLiteral("B"), QStringLiteral("B"));
    Person* c = person(QStringLiteral("C"), QStringLiteral("C"));
    birth(a, QStringLiteral("3 Mar 1901"));       // changed
    death(a, QStringLiteral("ABT 4 Apr 1950"));   // changed, prefix kept
    birth(b, QStringLiteral("05.06.1900"));       // already in format
    death(b, QStringLiteral("ABT 07.08.1960"));   // already, with prefix
    birth(c, QStringLiteral("Mar 1901"));         // partial
    death(c, QStringLiteral("sometime in spring")); // unreadable
    context()->processPendingChanges();
    settle();

    const auto counts = DatabaseMaintenanceDateFormats::adjustDates(context(), QStringLiteral("dd.MM.yyyy"));
    EXPECT_EQ(counts.changed, 2);
    EXPECT_EQ(counts.alreadyInFormat, 2);
    EXPECT_EQ(counts.partial, 1);
    EXPECT_EQ(counts.unreadable, 1);
    EXPECT_EQ(a->birthDate(), QStringLiteral("03.03.1901"));
    EXPECT_EQ(a->deathDate(), QStringLiteral("ABT 04.04.1950"));
    // A month and year cannot fill dd.MM.yyyy without inventing a day, so the text stays as it
    // was, like the unreadable one below.
    EXPECT_EQ(c->birthDate(), QStringLiteral("Mar 1901"));
    EXPECT_EQ(c->deathDate(), QStringLiteral("sometime in spring"));
    // The unreadable text is listed for correction; writing through the list fixes it.
    QList<FailedDate> failed = DatabaseMaintenanceDateFormats::findFailedDates(context());
    // Fatal on purpose: first() below needs an element. The partial date is not among the failed
    // ones.
    ASSERT_EQ(failed.size(), 1);
    EXPECT_FALSE(failed.first().warningSign().isNull());
    // The entry writes through to the person and its warning sign is worked out from the new text,
    // so the same entry reports no warning right afterwards.
    failed.first().setDate(QStringLiteral("01.05.1970"));
    EXPECT_TRUE(failed.first().warningSign().isNull());
    EXPECT_EQ(c->deathDate(), QStringLiteral("01.05.1970"));
    // One undo step takes the rewrite back.
    settle();
    context()->undoManager()->undo(); // the correction
    context()->undoManager()->undo(); // the rewrite
    EXPECT_EQ(a->birthDate(), QStringLiteral("3 Mar 1901"));
}

// Tells records without content from filled ones, and families with swapped partners from those
// that merely look unusual. Eva as man and Adam as woman is a swap; Ida alone in the man's place
// and two women together are not.
TEST_F(MaintenanceTest, EmptyRecordsAndSwappedPartners)
{
    Person* keep = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    // Inserted straight into the context, so no name is ever set. The source below comes from its
    // normal creator and still has to count as empty.
    Person* emptyPerson = dynamic_cast<Person*>(context()->insertNewObjectForEntityForName(QStringLiteral("Person")));
    auto* emptySource = ContextSources::createNewSource(context());
    Person* female = person(QStringLiteral("Eva"), QStringLiteral("Lind"), true);
    Person* male = person(QStringLiteral("Adam"), QStringLiteral("Lind"));
    Family* swapped = family(female, male);
    Family* missing = family(person(QStringLiteral("Ida"), QStringLiteral("Moe"), true), nullptr);
    Family* sameSex = family(keep, person(QStringLiteral("Liv"), QStringLiteral("Moe"), true));
    context()->processPendingChanges();
    settle();

    const QList<ManagedObject*> empty = DatabaseMaintenanceEmptyEntries::findEmptyEntries(context());
    EXPECT_TRUE(empty.contains(emptyPerson));
    EXPECT_TRUE(empty.contains(emptySource));
    EXPECT_FALSE(empty.contains(keep));
    EXPECT_FALSE(empty.contains(swapped));
    // Removes the whole list found, so the second search must come back with nothing.
    DatabaseMaintenanceEmptyEntries::removeEntries(context(), empty);
    EXPECT_TRUE(emptyPerson->isDeleted());
    EXPECT_TRUE(emptySource->isDeleted());
    EXPECT_TRUE(DatabaseMaintenanceEmptyEntries::findEmptyEntries(context()).isEmpty());

    const QList<Family*> found = DatabaseMaintenanceFamilyGenderSwitch::findGenderSwitchedFamilies(context());
    // Compares the full list, so a family with one partner or with two women would fail the test
    // if it were found.
    EXPECT_EQ(found, QList<Family*>{swapped});
    DatabaseMaintenanceFamilyGenderSwitch::switchPartners(context(), found);
    EXPECT_EQ(swapped->man(), male);
    EXPECT_EQ(swapped->woman(), female);
    EXPECT_EQ(missing->woman(), nullptr);
    EXPECT_TRUE(sameSex->man()->isFemale());
}

// Opens two dialogs through the pane and catches each with the observer, which stores the newest
// one in a local variable. That is why opened is cast again after each opening.
TEST_F(MaintenanceTest, DialogsOpenFromThePane)
{
    auto description = FunctionPaneDescription::create(QStringLiteral("DatabaseMaintenancePane"), context());
    m_controller.appendFunctionPaneWithFunctionPaneDescription(description);
    settle();
    auto* pane = dynamic_cast<DatabaseMaintenancePane*>(m_controller.currentPaneController());
    ASSERT_TRUE(pane);
    DatabaseMaintenanceBaseDialog* opened = nullptr;
    DatabaseMaintenancePane::setDialogObserver([&](DatabaseMaintenanceBaseDialog* d) { opened = d; });
    pane->openEmptyEntries();
    auto* emptyEntries = dynamic_cast<DatabaseMaintenanceEmptyEntries*>(opened);
    ASSERT_TRUE(emptyEntries);
    // Nothing found: the remove button stays off and the text says so.
    EXPECT_FALSE(emptyEntries->removeButton()->isEnabled());
    // A percent sign left in the text would mean a placeholder was never filled in.
    EXPECT_FALSE(emptyEntries->informativeText()->text().contains(QLatin1Char('%')));
    emptyEntries->close();
    settle();
    // Without dates to learn from, the form that cannot be misread comes first: GEDCOM's.
    pane->openDateFormats();
    auto* dates = dynamic_cast<DatabaseMaintenanceDateFormats*>(opened);
    ASSERT_TRUE(dates);
    EXPECT_EQ(dates->newDateFormatPossibleDateFormats(),
              (QStringList{DateWritingForm::gedcomForm(), QStringLiteral("dd.MM.yyyy"), QStringLiteral("d MMM yyyy")}));
    // The popup shows a sample date, not the format string; something like 2 FEB 1852 matches the
    // pattern.
    EXPECT_TRUE(dates->newDateFormatPopup()->itemText(0).contains(QRegularExpression(QStringLiteral("\\d{1,2} [A-Z]{3} \\d{4}"))))
        << dates->newDateFormatPopup()->itemText(0).toStdString();
    // Nothing unreadable is good news, not a warning.
    EditingSupport::setNextAnswers({1000});
    dates->searchNotInterpretedDates();
    EXPECT_EQ(EditingSupport::lastInformIcon(), QMessageBox::Information);
    dates->close();
    settle();

    // The form most dates of the database use comes first: adjusting to it changes least.
    for (const char* date : {"05.06.1900", "07.08.1901", "2 FEB 1852"})
        birth(person(QStringLiteral("D"), QString::fromLatin1(date)), QString::fromLatin1(date));
    context()->processPendingChanges();
    pane->openDateFormats();
    dates = dynamic_cast<DatabaseMaintenanceDateFormats*>(opened);
    ASSERT_TRUE(dates);
    EXPECT_EQ(dates->newDateFormatPossibleDateFormats(), (QStringList{QStringLiteral("dd.MM.yyyy"), QStringLiteral("d MMM yyyy")}));
    dates->close();
    // The observer refers to a local variable, so it is removed before the test returns.
    DatabaseMaintenancePane::setDialogObserver({});
    settle();
}

// Follows the choice of form as dates are added: none gives GEDCOM's form, one against one keeps
// it, and two against one switches to dd.MM.yyyy.
TEST_F(MaintenanceTest, PickedDatesAreWrittenAsTheDatabaseWritesDates)
{
    const QDateTime day(QDate(1852, 2, 2), QTime(12, 0));
    EXPECT_EQ(DateWritingForm::formOfDatabase(context()), DateWritingForm::gedcomForm());
    EXPECT_EQ(DateWritingForm::stringFromDate(day, DateWritingForm::gedcomForm()), QStringLiteral("2 FEB 1852"));
    // GEDCOM's form wins a tie; prefixes are looked through.
    birth(person(QStringLiteral("A"), QStringLiteral("A")), QStringLiteral("ABT 3 MAR 1901"));
    birth(person(QStringLiteral("B"), QStringLiteral("B")), QStringLiteral("05.06.1900"));
    context()->processPendingChanges();
    EXPECT_EQ(DateWritingForm::formOfDatabase(context()), DateWritingForm::gedcomForm());
    birth(person(QStringLiteral("C"), QStringLiteral("C")), QStringLiteral("07.08.1901"));
    context()->processPendingChanges();
    // The count is now two to one against GEDCOM's form, so 2 February 1852 is written 02.02.1852.
    EXPECT_EQ(DateWritingForm::formOfDatabase(context()), QStringLiteral("dd.MM.yyyy"));
    EXPECT_EQ(DateWritingForm::stringFromDate(day, DateWritingForm::formOfDatabase(context())), QStringLiteral("02.02.1852"));
}

// Format 1 capitalizes words, 2 writes upper case and 3 lower case; 0 and a number out of range
// such as 7 leave the text alone. Capitals start after a space but not after a hyphen or
// apostrophe: anna-maria o'NEILL becomes Anna-maria O'neill.
TEST_F(MaintenanceTest, NameCase)
{
    struct Case
    {
        const char* in;
        int format;
        const char* out;
    };
    for (const Case& c : {Case{"anna-maria o'NEILL", 1, "Anna-maria O'neill"}, Case{"van der berg", 2, "VAN DER BERG"},
                          Case{"ÅSE", 3, "åse"}, Case{"Åse", 0, "Åse"}, Case{"Åse", 7, "Åse"}})
        EXPECT_EQ(DatabaseMaintenanceNameFormats::convert(QString::fromUtf8(c.in), c.format), QString::fromUtf8(c.out));

    person(QStringLiteral("Anna"), QStringLiteral("berg"));
    person(QStringLiteral("Otto"), QStringLiteral("BERG"));
    person(QString(), QString());
    context()->processPendingChanges();
    // The 3 in second place lowers last names. BERG changes, while berg and the empty name stay,
    // hence one changed and two unchanged. Were first names lowered too, Anna would count as
    // changed as well.
    const auto counts = DatabaseMaintenanceNameFormats::adjustNames(context(), {0, 3, 0, 0, 0});
    EXPECT_EQ(counts.changed, 1);
    EXPECT_EQ(counts.unchanged, 2);
}

} // namespace
