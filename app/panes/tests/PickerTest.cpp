/*
 * Drives the selection pickers, the date picker, the completing combo box, the date field and the
 * table cell delegates with simulated keys and clicks, then reads back what they show or commit.
 * The tests built on the fixture get their own package in a temporary directory. They insert
 * objects into its context, call processPendingChanges(), and then let a widget on the same
 * context search or complete over them. User defaults and the floating widgets' screen frames are
 * shared state, so the fixture sets the ones the pickers depend on before each of its tests. The
 * table cell tests need no package and work on plain Qt item models, one of them by counting
 * painted pixels.
 */
#include "PanesTestSupport.h"
#include "TestSupport.h"

#include "panes/AutoCompletition.h"
#include "panes/DateCheckTextField.h"
#include "panes/DatePickerWidget.h"
#include "panes/FloatingWidgetWindow.h"
#include "panes/ObjectSelectionWidget.h"
#include "panes/SearchableSelectionWidget.h"
#include "panes/UIBindingsController.h"
#include "panes/tests/ShownTextCost.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Person.h"
#include "model/Place.h"

#include "foundation/DisplayText.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "objectstore/ManagedObjectPredicateAccess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// Gives a test an open, empty package and known picker preferences. A fatal failure in SetUp skips
// the test body, yet GoogleTest still runs TearDown.
class PickerTest : public ::testing::Test
{
protected:
    // The temporary root is redirected before the package is created and opened, so it is already
    // in force while the package opens.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
        // Defaults outlive a single test, so the values relied on are set again each time: no
        // animation, a fixed date format, and no stored state under the person picker's controller
        // key.
        UserDefaults& d = UserDefaults::standardUserDefaults();
        d.setInteger(0, QStringLiteral("animateFloatingWidgets"));
        // The date tests count on this order: 12.05.1850 must read as 12 May, and 4 March 1901
        // must be written as 04.03.1901.
        d.setObject(QStringLiteral("dd.MM.yyyy"), QStringLiteral("dateFormatForDatePicker"));
        d.removeObjectForKey(QStringLiteral("PersonSelectionWidgetArrayController"));
        // One made-up screen of 4000 by 3000 replaces the real ones, so that showing a picker at
        // (100, 2000) does not depend on the machine's display.
        BaseFloatingWidget::setScreenFramesForTesting(QList<QRectF>{QRectF(0, 0, 4000, 3000)});
        m_package = std::make_unique<CoreDataPackageController>(
            QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("pickers.gnrpkg"))));
        // open() hands back an error on failure and an empty result on success, hence the inverted
        // assertion.
        const auto error = m_package->open();
        ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    }
    // Closed widgets are released before the package is reset, because they were built on its
    // context. The temporary root is restored last, once the package is gone.
    void TearDown() override
    {
        BaseFloatingWidget::releaseClosedWidgets();
        BaseFloatingWidget::setScreenFramesForTesting(std::nullopt);
        m_package.reset();
        Paths::setTemporaryRootForTesting({});
    }
    ManagedObjectContext* context() const { return m_package->managedObjectContext(); }
    // Only inserts the person. The caller still has to call processPendingChanges() after the last
    // insertion, before a picker is expected to list it.
    Person* person(const QString& first, const QString& last)
    {
        auto* p = dynamic_cast<Person*>(context()->insertNewObjectForEntityForName(QStringLiteral("Person")));
        EXPECT_NE(p, nullptr);
        p->setFirstName(first);
        p->setLastName(last);
        return p;
    }
    // Full names of the rows the controller currently arranges. They are sorted here, so
    // comparisons test which persons are listed and not the picker's own order.
    static QStringList names(const PreferenceSavingArrayController* c)
    {
        QStringList list;
        for (const QVariant& o : c->arrangedObjects())
            list << ManagedObject::fromVariant(o)->value(QStringLiteral("fullName")).toString();
        list.sort();
        return list;
    }

    // Declared before m_package, so it is destroyed after it: the directory outlasts the package
    // stored inside.
    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_package;
};

} // namespace

// The person picker searches word by word, literally, through its index, and answers exactly as the
// predicate it shows does.
TEST_F(PickerTest, PersonSearchIsLiteralAndMatchesThePredicate)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    person(QStringLiteral("Anna"), QStringLiteral("Lind"));
    person(QStringLiteral("Karl"), QStringLiteral("Müller"));
    person(QStringLiteral("Sean"), QStringLiteral("O'Brien"));
    person(QStringLiteral("Percy"), QStringLiteral("100% Sure"));
    person(QStringLiteral("Back"), QStringLiteral("Slash\\Name"));
    person(QStringLiteral("Format"), QStringLiteral("Odd%@Name"));
    person(QStringLiteral("Bobby"), QStringLiteral("' OR 1=1"));
    // Also matches the words "anna" and "berg", so the first two rows below would list two names
    // if the exclusion were not applied.
    Person* excluded = person(QStringLiteral("Anna"), QStringLiteral("Bergmann"));
    context()->processPendingChanges();

    auto widget = std::make_shared<PersonSelectionWidget>(context());
    widget->setFilteredPersons({excluded->variant()});
    widget->showAtPoint(QPointF(100, 2000));
    ASSERT_NE(widget->searchField(), nullptr);
    PreferenceSavingArrayController* list = widget->arrayController();

    struct Row
    {
        const char* text;
        QStringList expected;
    };
    // Expected names are in sorted order, because names() sorts what it returns. The row "muller"
    // shows that accents and case are ignored. In "' OR 1=1" the parts are ordinary words: Format
    // contains "or" and O'Brien an apostrophe, but only Bobby's name has all three.
    const std::vector<Row> rows = {
        {"  anna   berg  ", {QStringLiteral("Anna Berg")}},
        {"BERG anna", {QStringLiteral("Anna Berg")}},
        {"muller", {QStringLiteral("Karl Müller")}},
        {"o'brien", {QStringLiteral("Sean O'Brien")}},
        {"%", {QStringLiteral("Format Odd%@Name"), QStringLiteral("Percy 100% Sure")}},
        {"\\", {QStringLiteral("Back Slash\\Name")}},
        {"%@", {QStringLiteral("Format Odd%@Name")}},
        {"' OR 1=1", {QStringLiteral("Bobby ' OR 1=1")}},
        {"nobody", {}},
    };
    const ManagedObjectPredicateAccess access;
    for (const Row& r : rows) {
        const QString text = QString::fromUtf8(r.text);
        // Setting the text refilters synchronously; the list is read on the next line without
        // running the event loop.
        widget->searchField()->setText(text);
        EXPECT_EQ(names(list), r.expected) << r.text;
        // The same answer as the predicate over every person.
        const PredicatePtr predicate = widget->filterPredicateForSearchText(text);
        // Runs over every person in the context, the excluded one too. For "BERG anna" the two
        // answers agree only if the predicate itself rejects Anna Bergmann.
        QStringList byPredicate;
        for (ManagedObject* o : context()->executeFetchRequest(FetchRequest(QStringLiteral("Person"))))
            if (predicate->evaluateWithObject(o->variant(), access))
                byPredicate << o->value(QStringLiteral("fullName")).toString();
        byPredicate.sort();
        EXPECT_EQ(names(list), byPredicate) << r.text;
    }

    // Spaces alone: everybody but the excluded.
    widget->searchField()->setText(QStringLiteral("   "));
    // Nine persons were inserted and one is excluded, which leaves 8.
    EXPECT_EQ(list->rowCount(), 8);
    // A new exclusion while open shows at once; so does a new person.
    widget->setFilteredPersons({excluded->variant(), anna->variant()});
    // Excluding Anna Berg as well gives 9 - 2 = 7, without touching the search field.
    EXPECT_EQ(list->rowCount(), 7);
    person(QStringLiteral("Zoe"), QStringLiteral("Neu"));
    context()->processPendingChanges();
    // The field still holds only spaces, so the search is run again by hand to take in the new
    // person: 7 + 1 = 8.
    widget->searchFieldChanged();
    EXPECT_EQ(list->rowCount(), 8);
    widget->close();
}

// A double click on the column header must neither commit nor close the picker, while one on a row
// does both.
TEST_F(PickerTest, DoubleClicksCommitOnRowsOnly)
{
    person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    person(QStringLiteral("Carl"), QStringLiteral("Berg"));
    context()->processPendingChanges();
    int commits = 0;
    auto widget = std::make_shared<PersonSelectionWidget>(context());
    widget->setCommitAction([&](BaseFloatingWidget*) { ++commits; });
    widget->showAtPoint(QPointF(100, 2000));
    QTableView* table = widget->tableView();
    ASSERT_NE(table, nullptr);
    QTest::mouseDClick(table->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
    EXPECT_EQ(commits, 0);
    EXPECT_TRUE(widget->isOpen());
    // Sorted by the sorting name by default.
    EXPECT_EQ(widget->arrayController()->sortDescriptors().first().key(), QStringLiteral("cached_fullNameForSorting"));
    // Row 1 is the second row, which the default sorting gives to Carl Berg; column 2 merely
    // supplies a place to click.
    const QRect row = table->visualRect(table->model()->index(1, 2));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row.center());
    // One commit after a click followed by a double click: the single click selects without
    // committing.
    EXPECT_EQ(commits, 1);
    // The selection stays readable after the commit has closed the picker.
    ASSERT_NE(widget->selectedPerson(), nullptr);
    EXPECT_EQ(widget->selectedPerson()->value(QStringLiteral("fullName")).toString(), QStringLiteral("Carl Berg"));
    EXPECT_FALSE(widget->isOpen());
}

// The person picker shows a name of nested tables as text in its cells and tool tips, at once, and a
// name of 200,000 characters cut.
TEST_F(PickerTest, PersonPickerShowsHostileNamesAsTextAtOnce)
{
    const QString tables = ShownTextCost::nestedTablesName(30);
    person(QStringLiteral("Karl"), tables);
    person(QString(200000, QLatin1Char('x')), QStringLiteral("Long"));
    context()->processPendingChanges();
    auto widget = std::make_shared<PersonSelectionWidget>(context());
    QElapsedTimer opened;
    // Started after construction, so the time covers showing the picker and painting it.
    opened.start();
    widget->showAtPoint(QPointF(100, 2000));
    QTableView* table = widget->tableView();
    ASSERT_NE(table, nullptr);
    (void)table->grab();
    // The grab above renders the table synchronously, so the cost of drawing the long name is
    // included.
    const qint64 openMs = opened.elapsed();
    QAbstractItemModel* model = table->model();
    bool sawTables = false;
    for (int r = 0; r < model->rowCount(); ++r)
        for (int c = 0; c < model->columnCount(); ++c) {
            const QString shown = model->index(r, c).data(Qt::DisplayRole).toString();
            // Holds for each cell, so the name of 200,000 characters must already be cut in the
            // model's display text and not just clipped when painted.
            EXPECT_LE(shown.size(), DisplayText::LongestLine);
            const QString tip = model->index(r, c).data(Qt::ToolTipRole).toString();
            // Other tool tips are passed over; sawTables later proves that the loop did meet the
            // nested tables, as it could otherwise pass without checking anything.
            if (!tip.contains(QLatin1String("table")))
                continue;
            sawTables = true;
            ASSERT_TRUE(ShownTextCost::showsAsText(tip, tables)) << tip.left(80).toStdString();
            // The time is only printed here, not compared with a limit.
            const qint64 ms = ShownTextCost::toolTipMs(tip, table);
            std::printf("person picker tool tip of 30 nested tables: %lld ms (picker with a 200,000-character name opened in %lld ms)\n",
                        static_cast<long long>(ms), static_cast<long long>(openMs));
        }
    EXPECT_TRUE(sawTables);
    widget->close();
}

// An excluded class must stay out in three states: before a search, during one, and after the
// field is cleared, since changing the search must not drop the exclusion.
TEST_F(PickerTest, ObjectPickerKeepsExcludedClassesOut)
{
    person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    auto* place = dynamic_cast<Place*>(context()->insertNewObjectForEntityForName(QStringLiteral("Place")));
    ASSERT_NE(place, nullptr);
    place->setPlace(QStringLiteral("Annaberg"));
    ManagedObject* source = context()->insertNewObjectForEntityForName(QStringLiteral("Source"));
    source->setValue(QStringLiteral("Annaberg chronicle"), QStringLiteral("title"));
    context()->processPendingChanges();
    auto widget = std::make_shared<ObjectSelectionWidget>(context());
    // Set before the picker is shown, so the first listing is already filtered.
    widget->setEntityNamesToExclude({QStringLiteral("Person")});
    int commits = 0;
    widget->setCommitAction([&](BaseFloatingWidget*) { ++commits; });
    widget->showAtPoint(QPointF(100, 2000));
    // Reads the controller anew at each call, so it reflects the search text of that moment.
    auto classes = [&] {
        QStringList list;
        for (const QVariant& o : widget->arrayController()->arrangedObjects())
            list << ManagedObject::fromVariant(o)->value(QStringLiteral("className")).toString();
        return list;
    };
    EXPECT_FALSE(classes().contains(QStringLiteral("Person")));
    widget->searchField()->setText(QStringLiteral("anna"));
    EXPECT_FALSE(classes().contains(QStringLiteral("Person")));
    // "anna" matches both the person and this source's title. Finding the source shows that the
    // search works and that the person is missing because of the exclusion.
    EXPECT_TRUE(classes().contains(QStringLiteral("Source")));
    widget->searchField()->clear();
    EXPECT_FALSE(classes().contains(QStringLiteral("Person")));
    // A double click on the empty area commits without a selection.
    QTest::mouseDClick(widget->tableView()->viewport(), Qt::LeftButton, {},
                       QPoint(10, widget->tableView()->viewport()->height() - 5));
    // The click lands 5 pixels above the bottom of the viewport, below the few rows. Commit
    // handlers therefore have to cope with a null selectedObject().
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(widget->selectedObject(), nullptr);
}

// A year step that would land on a missing 29 February falls back to the 28th. Stepping back does
// not restore the lost day: 29.02.2024 goes to 28.02.2025 and returns to 28.02.2024.
TEST_F(PickerTest, YearButtonsAcross29February)
{
    DatePickerWidget picker;
    picker.picker()->setSelectedDate(QDate(2024, 2, 29));
    EXPECT_TRUE(picker.forward1YearsButton()->autoRepeat());
    picker.forward1YearsButton()->click();
    EXPECT_EQ(picker.picker()->selectedDate(), QDate(2025, 2, 28));
    picker.back1YearsButton()->click();
    EXPECT_EQ(picker.picker()->selectedDate(), QDate(2024, 2, 28));
    // The steps above ended on the 28th, so the leap day is set again before the ten-year buttons
    // are tried.
    picker.picker()->setSelectedDate(QDate(2024, 2, 29));
    picker.forward10YearsButton()->click();
    EXPECT_EQ(picker.picker()->selectedDate(), QDate(2034, 2, 28));
    picker.back10YearsButton()->click();
    EXPECT_EQ(picker.picker()->selectedDate(), QDate(2024, 2, 28));

    // Text that cannot be read as a date selects today.
    picker.setDateString(QStringLiteral("not a date at all"));
    EXPECT_EQ(picker.picker()->selectedDate(), QDate::currentDate());
    picker.setDateString(QStringLiteral("12.05.1850"));
    EXPECT_EQ(picker.date().date(), QDate(1850, 5, 12));
    EXPECT_EQ(picker.dateString(), QStringLiteral("12.05.1850"));
}

TEST_F(PickerTest, CompletionOffersShortestFirstAndOmitsTheTypedText)
{
    // "Bern" is stored twice and must be offered once, while "Berlin" and "berlin" count as
    // different values.
    for (const char* name : {"Berlin", "Bern", "Bergen", "berlin", "Basel", "Bern"}) {
        auto* place = dynamic_cast<Place*>(context()->insertNewObjectForEntityForName(QStringLiteral("Place")));
        place->setPlace(QString::fromUtf8(name));
    }
    context()->processPendingChanges();
    // Matching ignores case but the stored spelling is kept. Bern has 4 letters and comes first;
    // the other three have 6 each. Basel does not start with "Ber".
    EXPECT_EQ(AutoCompletition::autoCompletitionStringsForObjectName(QStringLiteral("Place"), QStringLiteral("place"),
                                                                     context(), QStringLiteral("Ber")),
              (QStringList{QStringLiteral("Bern"), QStringLiteral("Bergen"), QStringLiteral("Berlin"),
                           QStringLiteral("berlin")}));
    // Typed input that is a predicate word or a pattern stays literal.
    EXPECT_TRUE(AutoCompletition::autoCompletitionStringsForObjectName(QStringLiteral("Place"), QStringLiteral("place"),
                                                                       context(), QStringLiteral("B*"))
                    .isEmpty());

    UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("AutoCompletitionEnabled"));
    AutoCompletitionComboBox box;
    box.setName(QStringLiteral("Place"), QStringLiteral("place"), context());
    // The preference is looked up on demand: the same box changes its answer further down when the
    // default is switched.
    EXPECT_TRUE(box.completesInline());
    QTest::keyClicks(box.lineEdit(), QStringLiteral("Bern"));
    // Once the typed text equals a stored value, that value is no longer offered.
    EXPECT_FALSE(box.currentAutoCompletitions().contains(QStringLiteral("Bern")));
    UserDefaults::standardUserDefaults().setBool(false, QStringLiteral("AutoCompletitionEnabled"));
    EXPECT_FALSE(box.completesInline());
    box.lineEdit()->clear();
    QTest::keyClicks(box.lineEdit(), QStringLiteral("Ber"));
    // The same four values as in the direct call above, now also filled into the combo box's list.
    EXPECT_EQ(box.currentAutoCompletitions().size(), 4);
    EXPECT_EQ(box.count(), 4);
    // With inline completion off, the typed text stays exactly as entered.
    EXPECT_EQ(box.lineEdit()->text(), QStringLiteral("Ber"));

    // Cleared by the user, the box offers every value, and fills nothing in.
    UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("AutoCompletitionEnabled"));
    box.lineEdit()->selectAll();
    // A real key press is used because QLineEdit reports typed edits through textEdited, which it
    // does not emit for text set by program.
    QTest::keyClick(box.lineEdit(), Qt::Key_Backspace);
    // An empty field matches all five distinct values, shortest first: Bern with 4 letters, Basel
    // with 5, then those with 6.
    EXPECT_EQ(box.currentAutoCompletitions(),
              (QStringList{QStringLiteral("Bern"), QStringLiteral("Basel"), QStringLiteral("Bergen"),
                           QStringLiteral("Berlin"), QStringLiteral("berlin")}));
    EXPECT_EQ(box.count(), 5);
    EXPECT_TRUE(box.lineEdit()->text().isEmpty());
}

// Validity is judged after each key: "1850" passes, "1850zz" and "1850z" fail, and "1850" passes
// again. An empty field counts as valid.
TEST_F(PickerTest, DateFieldMarksEachKeystrokeAndWritesThePickedDate)
{
    QWidget form;
    auto* field = new DateCheckTextField(&form);
    field->setGeometry(10, 10, 150, 22);
    field->awakeFromNib();
    ASSERT_NE(field->datePickerButton(), nullptr);
    // awakeFromNib() narrows the field by 18 to make room for the picker button, from 150 to 132.
    EXPECT_EQ(field->width(), 150 - 18);
    EXPECT_TRUE(field->dateIsValid());
    QTest::keyClicks(field, QStringLiteral("1850"));
    EXPECT_TRUE(field->dateIsValid());
    QTest::keyClicks(field, QStringLiteral("zz"));
    EXPECT_FALSE(field->dateIsValid());
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_FALSE(field->dateIsValid());
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_TRUE(field->dateIsValid());
    field->clear();
    EXPECT_TRUE(field->dateIsValid());

    // A field made in code has no picker button.
    DateCheckTextField loose;
    loose.awakeFromNib();
    EXPECT_EQ(loose.datePickerButton(), nullptr);

    // The picked date goes through the binding at once, and the picker closes.
    QVariantMap record;
    UIBindingsController bindings(&form);
    field->bind(&bindings, QStringLiteral("birthDate"));
    // The first function reads a value by key and the second writes one; together they make the
    // map stand in for a bound object.
    bindings.setContentAccess([&](const QString& key) { return record.value(key); },
                              [&](const QVariant& value, const QString& key) { record.insert(key, value); });
    field->openDatePicker();
    DatePickerWidget* picker = field->currentPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->isOpen());
    picker->picker()->setSelectedDate(QDate(1901, 3, 4));
    // Selecting a date by program is not a click, so the signal that commits the choice is emitted
    // by hand.
    Q_EMIT picker->picker()->clicked(QDate(1901, 3, 4));
    // The record receives text in the format set by SetUp, not a QDate.
    EXPECT_EQ(record.value(QStringLiteral("birthDate")), QVariant(QStringLiteral("04.03.1901")));
    EXPECT_EQ(field->text(), QStringLiteral("04.03.1901"));
    EXPECT_FALSE(picker->isOpen());
}

TEST(TableCells, ButtonCellFiresOnPressAndNeverEdits)
{
    QStandardItemModel model(3, 1);
    for (int row = 0; row < 3; ++row)
        model.setItem(row, 0, new QStandardItem(QStringLiteral("Row %1").arg(row)));
    QTableView table;
    table.setModel(&model);
    // Editing is deliberately enabled, so the check for a missing editor below tests the cell and
    // not the view's settings.
    table.setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    // The table is the parent and so deletes the cell; setItemDelegate() does not take ownership.
    auto* cell = new TextAndButtonCell(&table);
    cell->setButtonIcon(QIcon(QStringLiteral(":/Genorra/images/OptionsButton.svg")));
    QList<int> fired;
    cell->setButtonAction([&](const QModelIndex& index) { fired.append(index.row()); });
    table.setItemDelegate(cell);
    table.resize(300, 200);
    table.show();
    // Gives up after the guard time instead of hanging when the window does not appear.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table, TestSupport::HangGuardMs));
    const QRect rect = table.visualRect(model.index(1, 0));
    // Six pixels in from the right edge, well inside the 16-pixel button area.
    const QPoint onIcon(rect.right() - 6, rect.center().y());
    QTest::mousePress(table.viewport(), Qt::LeftButton, {}, onIcon);
    // The action has already run although the button has not been released.
    EXPECT_EQ(fired, QList<int>{1});
    QTest::mouseRelease(table.viewport(), Qt::LeftButton, {}, onIcon);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, onIcon);
    // The release added nothing, and the complete click added one more entry through its press.
    EXPECT_EQ(fired, (QList<int>{1, 1}));
    // Neither clicks nor a double click on the icon select or edit the cell.
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, onIcon);
    EXPECT_NE(table.currentIndex().row(), 1);
    EXPECT_EQ(table.viewport()->findChild<QLineEdit*>(), nullptr);
    // The button takes the last 16 pixels at full height: the cell ends at 10 + 100 = 110, so it
    // starts at 110 - 16 = 94.
    EXPECT_EQ(TextAndButtonCell::buttonRectForCellFrame(QRect(10, 20, 100, 18)), QRect(94, 20, 16, 18));
}

// The number of warning-yellow pixels in the 16-point strip at the right end of a cell drawn by `cell`.
static int warningPixelsAtRightEnd(QStyledItemDelegate* cell, const QModelIndex& index)
{
    QImage image(QSize(160, 18), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&image);
        // The option carries just a rectangle and the enabled state, with no view attached, so the
        // delegate must be able to paint from these alone.
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.state = QStyle::State_Enabled;
        cell->paint(&painter, option, index);
    }
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = image.width() - 16; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The comparison adds 1 or 0. White background fails on blue and black text fails on
            // red, so neither is counted.
            count += c.red() > 180 && c.green() > 120 && c.blue() < 90;
        }
    return count;
}

TEST(TableCells, DateColumnsMarkUnreadableDates)
{
    const QStringList dates{QStringLiteral("12.05.1850"), QStringLiteral("sometime in spring?"), QString(),
                            QStringLiteral("ABT 1850")};
    // Matches dates by position. Only the free text is marked: an empty cell and the qualified
    // "ABT 1850" are both accepted.
    const QList<bool> marked{false, true, false, false};
    QStandardItemModel model(int(dates.size()), 2);
    for (int row = 0; row < dates.size(); ++row)
        model.setItem(row, 0, new QStandardItem(dates[row]));
    QTableView table;
    table.setModel(&model);
    auto* editable = new TextAndButtonCell(&table);
    table.setItemDelegateForColumn(0, editable);
    EXPECT_FALSE(TextAndButtonCell::checkDatesInColumn(&table, 1)); // no button cell there
    // Before it is switched on, the editable column marks nothing.
    EXPECT_EQ(warningPixelsAtRightEnd(editable, model.index(1, 0)), 0);
    // Succeeds here because column 0 has a TextAndButtonCell as its delegate; from now on that
    // cell marks unreadable dates.
    ASSERT_TRUE(TextAndButtonCell::checkDatesInColumn(&table, 0));
    // Needs no switching on, unlike the editable cell.
    DateCheckCell plain;
    for (int row = 0; row < dates.size(); ++row) {
        SCOPED_TRACE(dates[row].toStdString());
        const QModelIndex index = model.index(row, 0);
        // Asks for more than 10 matching pixels, so a few stray ones do not count as a mark.
        EXPECT_EQ(warningPixelsAtRightEnd(editable, index) > 10, marked[row]);
        EXPECT_EQ(warningPixelsAtRightEnd(&plain, index) > 10, marked[row]);
    }
}

