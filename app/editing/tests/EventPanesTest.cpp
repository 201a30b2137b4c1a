// The event and fact panes: their standard info, titles, history answers, layout and validity.
#include "EditingTestSupport.h"
#include "TestSupport.h"

#include "editing/EditEventPanes.h"
#include "editing/EditingSupport.h"
#include "editing/SharedSubView_Label.h"

#include "panes/DateCheckTextField.h"
#include "panes/DatePickerWidget.h"
#include "panes/FunctionPaneLayoutGrid.h"

#include "model/DateParser.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/HistoryDatabase.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/PersonFact.h"
#include "objectstore/UndoManager.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>
#include <QTest>

namespace {

// These codes are passed raw to event(), to findData() on the type menu and compared with type(),
// so they must keep the model's numbering.
constexpr int kBirth = 5;
constexpr int kDeath = 14;
constexpr int kLDSBaptism = 23;

// Writes a layout tree as one string, so that a whole layout is compared in a single check. It
// calls itself for both halves of a split: a vertical split of a leaf with A and a leaf with B and
// C gives "V({A} | {B,C})", and a null node gives "-".
QString leafNames(const FunctionPaneLayoutGridNodePtr& node)
{
    if (!node)
        return QStringLiteral("-");
    if (node->isLeaf()) {
        QStringList names;
        // The names keep the order in which the leaf holds its sub-views, so a changed order
        // within one leaf also fails the comparison.
        for (auto* c : static_cast<FunctionPaneLayoutGridLeafNode*>(node.get())->subViewControllers())
            names.append(c->className());
        return QStringLiteral("{%1}").arg(names.join(QLatin1Char(',')));
    }
    // The cast is unchecked: whatever is not null and not a leaf is taken for a split.
    auto* split = static_cast<FunctionPaneLayoutGridSplitNode*>(node.get());
    return QStringLiteral("%1(%2 | %3)")
        .arg(split->isVertical() ? QStringLiteral("V") : QStringLiteral("H"), leafNames(split->firstSubNode()),
             leafNames(split->secondSubNode()));
}

class EventPanesTest : public EditingTest
{
};

} // namespace

// Drives the type menu as a user would and checks that the part's minimum, maximum and actual
// height follow the kind of event, in both directions.
TEST_F(EventPanesTest, LDSKindsGrowTheStandardInfoAndFillTheStatusMenu)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    PersonEvent* birth = event(anna, kBirth, QStringLiteral("1900"));
    // Started after the records are made, so that the single undo at the end takes back the change
    // of kind and not the birth itself.
    startUndoHistory();
    open(birth);
    auto* info = subView<EditEventPane_StandardInfo>("EditPersonEventPane_StandardInfo");
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->ldsOptionsShown());
    EXPECT_EQ(info->minFrameSize(), QSizeF(300, 220));
    EXPECT_EQ(info->maxFrameSize().height(), 220);
    EXPECT_EQ(info->typePopUpButton()->currentData().toInt(), kBirth);
    // Only the difference to this height is checked later, because the starting height is the
    // grid's decision.
    const qreal before = info->containerFrame().height();

    // The user picks LDS baptism in the type menu.
    const int index = info->typePopUpButton()->findData(kLDSBaptism);
    // findData() answers -1 when the menu has no such entry, and setting that index would merely
    // clear the selection.
    ASSERT_GE(index, 0);
    // Qt emits activated() only for a choice made by the user, not for setCurrentIndex(), so the
    // signal is sent by hand on the next line.
    info->typePopUpButton()->setCurrentIndex(index);
    Q_EMIT info->typePopUpButton()->activated(index);
    settle();
    EXPECT_EQ(birth->type(), kLDSBaptism);
    EXPECT_TRUE(info->ldsOptionsShown());
    // The expected height is derived from the options view instead of being a fixed number. The
    // check that it exceeds 220 matters: with a view of height 0 the comparisons below would hold
    // without any growth.
    const int grown = 220 + info->ldsOptionsView()->height();
    EXPECT_GT(grown, 220);
    EXPECT_EQ(info->minFrameSize(), QSizeF(300, grown));
    EXPECT_EQ(info->maxFrameSize().height(), grown);
    EXPECT_EQ(info->ldsStatusPopUp()->count(), PersonEvent::statusKeysForLDSEvent(QStringLiteral("_PersonEvent_LDSBaptism")).size());
    // Without this, an empty menu and an empty list of keys would count as equal.
    EXPECT_GT(info->ldsStatusPopUp()->count(), 0);
    // The grid gave the part its new height.
    EXPECT_EQ(info->containerFrame().height(), before + (grown - 220));

    // Undo takes the kind back in one step, and the options go.
    undoManager()->undo();
    settle();
    // The same info pointer is read before and after the undo, so the sub-view has to survive a
    // change of kind and adapt in place.
    EXPECT_EQ(birth->type(), kBirth);
    EXPECT_FALSE(info->ldsOptionsShown());
    EXPECT_EQ(info->minFrameSize(), QSizeF(300, 220));
    shoot(QStringLiteral("editing-person-event-pane"));
}

// Checks the title through the pane class and its description, then the reference dates the pane
// gives to the history part.
TEST_F(EventPanesTest, TitleFollowsTheTypeAndHistoryAnswersTheEventsTime)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    PersonEvent* birth = event(anna, kBirth, QStringLiteral("12 May 1900"));
    open(birth);
    const FunctionPaneClass* paneClass = FunctionPaneClass::classNamed(QStringLiteral("EditPersonEventPane"));
    ASSERT_NE(paneClass, nullptr);
    // A raw pointer that owns nothing: it is good only as long as the open pane keeps its
    // description, so no other pane is opened in this test.
    const FunctionPaneDescription* description = pane()->functionPaneDescription().get();
    EXPECT_EQ(FunctionPaneClass::displayName(paneClass, description),
              EditingSupport::appString(QStringLiteral("_EditPersonEventPaneName")) + QLatin1Char(' ')
                  + birth->localizedEventTypeString());
    // Set up after the pane is open, so that titles announced while opening are not counted.
    QSignalSpy retitled(&m_controller, &PathPaneContainerController::displayNameDidChange);
    birth->setType(14);
    settle();
    // At least one signal is asked for, since one edit may announce the title more than once.
    EXPECT_GE(retitled.count(), 1);
    EXPECT_TRUE(FunctionPaneClass::displayName(paneClass, description).endsWith(birth->localizedEventTypeString()));
    // Without a record only the pane's name.
    auto empty = FunctionPaneDescription::create(QStringLiteral("EditPersonEventPane"), context());
    // An exact comparison: a trailing space left over from joining the name and the type would
    // fail it.
    EXPECT_EQ(FunctionPaneClass::displayName(paneClass, empty.get()), EditingSupport::appString(QStringLiteral("_EditPersonEventPaneName")));

    auto* history = dynamic_cast<HistorySubViewHost*>(pane());
    ASSERT_NE(history, nullptr);
    // The range reaches five years to each side of the event: 1900 gives 1895 and 1905.
    EXPECT_EQ(history->referenceStartDateForHistoryAgeCalculation().date().year(), 1895);
    EXPECT_EQ(history->referenceEndDateForHistoryAgeCalculation().date().year(), 1905);
    EXPECT_FALSE(history->showAgeColumnForHistory());
    birth->setDate(QString());
    // Read directly after the date is emptied, without settling. An event without a date has to
    // give invalid dates, not a range around some default.
    EXPECT_FALSE(history->referenceStartDateForHistoryAgeCalculation().isValid());
    EXPECT_FALSE(history->referenceEndDateForHistoryAgeCalculation().isValid());
}

// Checks the default layouts twice over: the shape of the tree as text, and the frames that result
// from it.
TEST_F(EventPanesTest, DefaultLayoutsFillTheGridWithThePlaceTopRight)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    PersonEvent* birth = event(anna, kBirth);
    open(birth);
    auto* p = dynamic_cast<EditRecordPane*>(pane());
    ASSERT_NE(p, nullptr);
    // Every registered sub-view is open; the history part only while the historical-events store exists.
    EXPECT_EQ(p->functionPaneContainerView()->subViewControllers().size(),
              SubViewClass::classNamed(QStringLiteral("SharedSubView_History")) && HistoryDatabase::sharedHistoryDatabase() ? 8 : 7);
    // V sets its halves side by side and H sets one over the other. On the left the standard info
    // lies over a leaf shared by note, source and label; on the right the place lies over the
    // media, and these over the change date.
    EXPECT_EQ(leafNames(p->functionPaneContainerView()->layoutGridRootNode()),
              QStringLiteral("V(H({EditPersonEventPane_StandardInfo} | {SharedSubView_Note,SharedSubView_Source,SharedSubView_Label}) "
                             "| H({SharedSubView_Place} | H({SharedSubView_Media} | {SharedSubView_ChangeDate})))"));
    // The sub-views are found by their registered names; the base type is enough because only
    // frames are read.
    auto* info = subView<BaseFunctionPaneContainerSubViewController>("EditPersonEventPane_StandardInfo");
    auto* place = subView<BaseFunctionPaneContainerSubViewController>("SharedSubView_Place");
    auto* change = subView<BaseFunctionPaneContainerSubViewController>("SharedSubView_ChangeDate");
    ASSERT_TRUE(info && place && change);
    EXPECT_GT(place->containerFrame().x(), info->containerFrame().x());
    // One pixel of difference between the two top edges is allowed.
    EXPECT_LE(place->containerFrame().y(), info->containerFrame().y() + 1);
    EXPECT_EQ(place->containerFrame().height(), 144);
    EXPECT_EQ(change->containerFrame().height(), 90);

    // The fact pane: standard info and {note, label} on the left, media over the change date on the
    // right, the sources below.
    PersonFact* fact = anna->createNewPersonFact();
    open(fact);
    // Opening the fact puts another pane on top, so the pane has to be asked for again before its
    // layout is read.
    p = dynamic_cast<EditRecordPane*>(pane());
    // Here the outermost split is horizontal, which puts the sources under both columns.
    EXPECT_EQ(leafNames(p->functionPaneContainerView()->layoutGridRootNode()),
              QStringLiteral("H(V(H({EditPersonFactPane_StandardInfo} | {SharedSubView_Note,SharedSubView_Label}) "
                             "| H({SharedSubView_Media} | {SharedSubView_ChangeDate})) | {SharedSubView_Source})"));
    EXPECT_EQ(subView<BaseFunctionPaneContainerSubViewController>("EditPersonFactPane_StandardInfo")->minFrameSize(),
              QSizeF(300, 104));
    shoot(QStringLiteral("editing-person-fact-pane"));
}

// Goes the whole way from the field's button to the stored date: focus, position of the button, a
// click on a day in the calendar, and the single undo step that results.
TEST_F(EventPanesTest, TheDateFieldsButtonPicksADateFromTheCalendar)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    PersonEvent* birth = event(anna, kBirth, QStringLiteral("1901"));
    // The other dates of the database are written as GEDCOM files write them.
    Person* carl = person(QStringLiteral("Carl"), QStringLiteral("Berg"));
    // With these dates in the database the picked day is expected in the same style, "4 MAR 1901":
    // day first, month in capitals.
    event(carl, kBirth, QStringLiteral("2 FEB 1852"));
    event(carl, kDeath, QStringLiteral("ABT 12 DEC 1910"));
    startUndoHistory();
    m_window.activateWindow();
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // focus checks below depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window, TestSupport::HangGuardMs));
    open(birth);
    auto* info = subView<EditEventPane_StandardInfo>("EditPersonEventPane_StandardInfo");
    ASSERT_NE(info, nullptr);
    auto* field = dynamic_cast<DateCheckTextField*>(info->dateField());
    ASSERT_NE(field, nullptr);
    // The keyboard starts in the date: typing never changes the kind of event unseen.
    settle();
    EXPECT_EQ(QApplication::focusWidget(), field);
    // The Down key would step a focused combo box to its next entry. An unchanged type therefore
    // shows that the key did not reach the type menu.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    settle();
    EXPECT_EQ(birth->type(), kBirth);
    QToolButton* button = field->datePickerButton();
    ASSERT_NE(button, nullptr);
    settle();
    EXPECT_TRUE(button->isVisible());
    // Beside the field, on its row.
    EXPECT_GT(button->mapTo(&m_window, QPoint()).x(), field->mapTo(&m_window, QPoint()).x() + field->width() - 1);
    // Both positions are mapped to the window to make them comparable whatever the parents are.
    // The vertical centres may differ by less than 4 pixels.
    EXPECT_LT(std::abs(button->mapTo(&m_window, QPoint(0, button->height() / 2)).y()
                       - field->mapTo(&m_window, QPoint(0, field->height() / 2)).y()),
              4);

    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    DatePickerWidget* picker = field->currentPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->isOpen());
    // The picker opens on the field's year; the user goes to March and clicks the 4th.
    picker->picker()->setCurrentPage(1901, 3);
    auto* days = picker->picker()->findChild<QTableView*>();
    ASSERT_NE(days, nullptr);
    QModelIndex fourth;
    // The first row can begin with days of the month before: 1 March 1901 was a Friday. A "4"
    // counts only after the "1" has been seen, and the loops stop at the first hit, before any
    // days of April.
    bool monthStarted = false;
    for (int row = 0; row < days->model()->rowCount() && !fourth.isValid(); ++row)
        for (int column = 0; column < days->model()->columnCount() && !fourth.isValid(); ++column) {
            const QString day = days->model()->index(row, column).data().toString();
            monthStarted = monthStarted || day == QLatin1String("1");
            if (monthStarted && day == QLatin1String("4"))
                fourth = days->model()->index(row, column);
        }
    ASSERT_TRUE(fourth.isValid());
    // visualRect() answers in coordinates of the viewport, so the mouse events go to the viewport
    // and not to the table.
    const QPoint at = days->visualRect(fourth).center();
    QTest::mousePress(days->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(days->viewport(), Qt::LeftButton, {}, at);
    settle();
    EXPECT_EQ(birth->date(), QStringLiteral("4 MAR 1901"));
    // Parsing the text again shows that it is a readable date and not merely the expected
    // spelling.
    EXPECT_EQ(DateParser::dateFromString(birth->date()).date(), QDate(1901, 3, 4)) << birth->date().toStdString();
    EXPECT_EQ(field->text(), birth->date());
    EXPECT_FALSE(picker->isOpen());
    // Opening the calendar, changing the month and clicking the day must leave one step to undo.
    EXPECT_EQ(undoManager()->undoCount(), 1);
    shoot(QStringLiteral("editing-event-date-picker-button"));
}

// Starts with a record that has neither date, then edits it and checks that the panel takes up the
// new change date.
TEST_F(EventPanesTest, TheChangeDatePanelSaysWhatIsNotRecordedAndFollowsEdits)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    PersonEvent* birth = event(anna, kBirth, QStringLiteral("1900"));
    // As read from a file without its dates.
    birth->setChangeAndCreationDateToNull();
    // Saved before the edit, so that the edit changes a stored record. The test goes on only when
    // save() returns a false value.
    ASSERT_FALSE(m_package->save());
    startUndoHistory();
    open(birth);
    auto* change = subView<SharedSubView_ChangeDate>("SharedSubView_ChangeDate");
    ASSERT_NE(change, nullptr);
    const QString notRecorded = EditingSupport::appString(QStringLiteral("_SharedSubViews_ChangeDate_NotRecorded"));
    // The keys begin with an underscore, so this rules out that the key itself is shown in place
    // of a text.
    EXPECT_FALSE(notRecorded.startsWith(QLatin1Char('_')));
    EXPECT_EQ(change->creationDateField()->text(), notRecorded);
    EXPECT_EQ(change->changeDateField()->text(), notRecorded);

    birth->setDate(QStringLiteral("1901"));
    context()->processPendingChanges();
    settle();
    settle();
    // Checked on the record first: the text comparison below says something only if a change date
    // was really set.
    EXPECT_FALSE(birth->value(QStringLiteral("changeDate")).isNull());
    // The expected text comes from the record because it has a part relative to the present and
    // cannot be written down here.
    EXPECT_EQ(change->changeDateField()->text(), birth->changeDateStringIncludingRelative());
    EXPECT_NE(change->changeDateField()->text(), notRecorded);
}

// The fact is made before the undo history starts and the birth after it, so one undo removes the
// birth alone. The fact is opened first to leave a pane underneath that can come to the top.
TEST_F(EventPanesTest, UndoingTheCreationDropsThePane)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    PersonFact* fact = anna->createNewPersonFact();
    startUndoHistory();
    PersonEvent* birth = event(anna, kBirth);
    settle();
    open(fact);
    open(birth);
    EXPECT_NE(dynamic_cast<EditPersonEventPane*>(pane()), nullptr);
    undoManager()->undo();
    settle();
    settle();
    // Either state counts as gone: marked as deleted, or no longer in a context.
    EXPECT_TRUE(birth->isDeleted() || !birth->managedObjectContext());
    EXPECT_NE(dynamic_cast<EditPersonFactPane*>(pane()), nullptr);
    // Goes through the whole path, since a description of the dropped pane could also remain below
    // the top one.
    for (const auto& d : m_controller.functionPaneDescriptionContainer()->functionPaneDescriptions())
        EXPECT_NE(d->functionPaneName(), QStringLiteral("EditPersonEventPane"));
}

// Edits a family event by keyboard and a person fact by menu and text field, and checks the
// records behind them.
TEST_F(EventPanesTest, FamilyEventAndFactPanesEditTheirRecords)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    auto* family = dynamic_cast<Family*>(context()->insertNewObjectForEntityForName(QStringLiteral("Family")));
    family->setToOne(anna, QStringLiteral("woman"));
    FamilyEvent* marriage = family->createNewFamilyEvent();
    open(marriage);
    auto* info = subView<EditEventPane_StandardInfo>("EditFamilyEventPane_StandardInfo");
    ASSERT_NE(info, nullptr);
    // A date typed and committed with Return is one change.
    startUndoHistory();
    info->dateField()->setFocus();
    // Ten characters and Return have to end in one undo step, so no single keystroke may become a
    // change of its own.
    QTest::keyClicks(info->dateField(), QStringLiteral("3 JUN 1921"));
    QTest::keyClick(info->dateField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(marriage->date(), QStringLiteral("3 JUN 1921"));
    EXPECT_EQ(undoManager()->undoCount(), 1);

    PersonFact* fact = anna->createNewPersonFact();
    open(fact);
    auto* factInfo = subView<EditPersonFactPane_StandardInfo>("EditPersonFactPane_StandardInfo");
    ASSERT_NE(factInfo, nullptr);
    QComboBox* types = factInfo->factTypePopupButton();
    ASSERT_GT(types->count(), 1);
    // Takes whichever of the first two entries is not current, so that the choice is a real
    // change.
    const int other = types->currentIndex() == 0 ? 1 : 0;
    types->setCurrentIndex(other);
    Q_EMIT types->activated(other);
    EXPECT_EQ(fact->type(), types->itemData(other).toInt());
    auto* value = factInfo->contentView()->findChild<QLineEdit*>(QStringLiteral("value"));
    ASSERT_NE(value, nullptr);
    // Characters with a meaning in markup have to reach the record unchanged. setText() does not
    // emit textEdited(), so both signals of an edit by the user are sent by hand.
    value->setText(QStringLiteral("<b>Farmer</b> & \"son\""));
    Q_EMIT value->textEdited(value->text()); // as typing does
    Q_EMIT value->editingFinished();
    EXPECT_EQ(fact->value(QStringLiteral("value")).toString(), QStringLiteral("<b>Farmer</b> & \"son\""));
}

TEST_F(EventPanesTest, AnUnreadableDateSaysWhyInTheFieldAndInTheTable)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    PersonEvent* birth = event(anna, kBirth, QStringLiteral("12 MAR 1965"));
    open(birth);
    auto* info = subView<EditEventPane_StandardInfo>("EditPersonEventPane_StandardInfo");
    ASSERT_NE(info, nullptr);
    // The label exists from the start and is only shown or hidden. isHidden() reads its own state,
    // while isVisible() would also depend on its parents.
    auto* problem = info->contentView()->findChild<QLabel*>(QStringLiteral("dateProblem"));
    ASSERT_NE(problem, nullptr);
    EXPECT_TRUE(problem->isHidden());

    struct Case {
        const char* typed;
        const char* says; // empty: readable, nothing shown
    };
    // 2020 is a leap year and 1900 is not, as it divides by 100 but not by 400: hence 29 and 28
    // days. Day 0 is refused with the length of January. The last two are readable, one of them an
    // approximate year.
    for (const Case& c : {Case{"31 FEB 2020", "29 days"}, Case{"30 FEB 1900", "28 days"}, Case{"0 JAN 1900", "31 days"},
                          Case{"somewhen in spring", "12 MAR 1965"}, Case{"29 FEB 2020", ""}, Case{"ABT 1829", ""}}) {
        // The label is read without settling in between, so it has to follow each change of the
        // text at once, before any commit.
        info->dateField()->setText(QString::fromLatin1(c.typed));
        const QString reason = EditingSupport::unreadableDateReason(QString::fromLatin1(c.typed));
        if (*c.says) {
            EXPECT_TRUE(reason.contains(QString::fromLatin1(c.says))) << c.typed << ": " << reason.toStdString();
            EXPECT_TRUE(reason.contains(QString::fromLatin1(c.typed))) << c.typed;
            EXPECT_FALSE(problem->isHidden()) << c.typed;
            EXPECT_EQ(problem->text(), reason);
        } else {
            EXPECT_TRUE(reason.isEmpty()) << c.typed << ": " << reason.toStdString();
            EXPECT_TRUE(problem->isHidden()) << c.typed;
        }
    }
    // The loop ends with a readable date and a hidden label, so an unreadable one is set again
    // before the label's size and place are measured.
    info->dateField()->setText(QStringLiteral("31 FEB 2020"));
    settle();
    EXPECT_GT(problem->height(), 0);
    // geometry() is relative to the label's parent. It is shifted into the content view's
    // coordinates, where the whole rectangle has to fit.
    EXPECT_TRUE(info->contentView()->rect().contains(problem->geometry().translated(problem->parentWidget()->mapTo(info->contentView(), QPoint())))) << "the reason is in view";
    shoot(QStringLiteral("event-pane-unreadable-date"));
}
