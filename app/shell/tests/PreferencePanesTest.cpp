/*
 * Drives the preference panes through their models, controls and actions and checks what ends up
 * in the user defaults. A pane is created by class name and loaded as the program would load it;
 * the test then changes it and reads the defaults back, or changes the defaults and looks at the
 * pane. The fixture counts the notifications sent when date formats change, so a test can tell one
 * change from several. The last test starts a whole controller and looks at the panes it puts in
 * its window.
 */
#include "ShellTestSupport.h"

#include "charts/CommonColorsHelper.h"
#include "foundation/NotificationCenter.h"
#include "model/CoreDataPackageController.h"
#include "model/DateParser.h"
#include "model/FamilyEvent.h"
#include "model/PersonEvent.h"
#include "shell/MyDocumentController.h"
#include "shell/PreferencePanes.h"
#include "VanPreferenceWindowController.h"
#include "VTColorsHelper.h"

#include <QComboBox>
#include <QDate>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>

#include <memory>

namespace {

// Creates the pane from its class name and hands it back as the type the test needs. The name must
// belong to that type: otherwise the cast gives null, the expectation fails and the caller gets a
// null pointer.
template <class Pane>
std::unique_ptr<Pane> loadedPane(const char* className)
{
    std::unique_ptr<VanPreferencePane> pane(VanPreferencePane::createPaneOfClass(QString::fromLatin1(className)));
    // The nib has the same name as the class, and the name must be set before loadNib is called.
    pane->setNibName(QString::fromLatin1(className));
    pane->loadNib();
    auto* typed = dynamic_cast<Pane*>(pane.get());
    EXPECT_NE(typed, nullptr);
    // Ownership passes from the base pointer to the typed one. Without the release both would
    // delete the same pane.
    pane.release();
    return std::unique_ptr<Pane>(typed);
}

// Builds the list in the form the defaults keep it: one map for each pattern, with the pattern
// under "formatString".
QVariantList formats(const QStringList& patterns)
{
    QVariantList list;
    for (const QString& p : patterns)
        list.append(QVariantMap{{QStringLiteral("formatString"), p}});
    return list;
}

// The reverse of formats(). An entry without "formatString" becomes an empty string and isn't
// skipped, so positions still match.
QStringList patterns(const QVariantList& list)
{
    QStringList out;
    for (const QVariant& entry : list)
        out << entry.toMap().value(QStringLiteral("formatString")).toString();
    return out;
}

// Counts "DateFormatsChanged" notifications in m_changes, from the end of SetUp until TearDown
// lets go of the token.
class PreferencePanesTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        m_token = NotificationCenter::defaultCenter().addObserver(QStringLiteral("DateFormatsChanged"), nullptr,
                                                                  [this](const Notification&) { ++m_changes; });
    }
    void TearDown() override
    {
        // The observer refers to this fixture, so it is dropped before the rest is taken down. The
        // date cache is static and is reset so that formats set here don't reach the next test.
        m_token = {};
        DateParser::resetDateCache();
        ShellTest::TearDown();
    }
    // Reads the defaults and not the pane, so a comparison with it shows what was really saved.
    QStringList stored() const { return patterns(defaults().objectForKey(coreDataPackageController_DateFormatUserDefaultsKey).toList()); }

    int m_changes = 0;
    ObserverToken m_token;
};

} // namespace

TEST_F(PreferencePanesTest, AddingAFormatAppendsAYearWithThisYearsSample)
{
    defaults().setObject(formats({QStringLiteral("dd.MM.yyyy"), QStringLiteral("MM.yyyy")}),
                         coreDataPackageController_DateFormatUserDefaultsKey);
    auto pane = loadedPane<PreferencePaneDateFormats>("PreferencePaneDateFormats");
    // Nothing is selected yet, so there is nothing to remove.
    EXPECT_FALSE(pane->removeButton()->isEnabled());
    pane->add();
    QAbstractTableModel* model = pane->model();
    ASSERT_EQ(model->rowCount(), 3);
    // Column 1 holds the pattern, column 2 a sample written with it and column 0 the row's number
    // with a full stop.
    EXPECT_EQ(model->data(model->index(2, 1), Qt::DisplayRole).toString(), QStringLiteral("yyyy"));
    EXPECT_EQ(model->data(model->index(2, 2), Qt::DisplayRole).toString(), QString::number(QDate::currentDate().year()));
    EXPECT_EQ(model->data(model->index(2, 0), Qt::DisplayRole).toString(), QStringLiteral("3."));
    EXPECT_EQ(stored().last(), QStringLiteral("yyyy"));
    EXPECT_EQ(m_changes, 1);
    // The selection enables remove; removing is one more change.
    pane->dateTableView()->selectRow(0);
    EXPECT_TRUE(pane->removeButton()->isEnabled());
    pane->remove();
    // Row 0 held "dd.MM.yyyy", so the other two patterns stay and keep their order.
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("MM.yyyy"), QStringLiteral("yyyy")}));
    EXPECT_EQ(m_changes, 2);
    // An edited pattern is saved at once.
    EXPECT_TRUE(model->setData(model->index(1, 1), QStringLiteral("yy"), Qt::EditRole));
    EXPECT_EQ(stored().last(), QStringLiteral("yy"));
    EXPECT_EQ(m_changes, 3);
}

TEST_F(PreferencePanesTest, FormatsMoveOnlyIntoTheGapsBetweenRows)
{
    const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    struct Case
    {
        // The row dragged, counted from 0.
        int from;
        // The gap to drop into, counted before the dragged row is taken out: 2 lies between b and
        // c, and 3 lies after the last row. Moving a from 0 to gap 2 therefore puts it at index 1,
        // giving b, a, c.
        int row;
        QStringList expected;
    };
    const QList<Case> cases = {
        {0, 2, {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}},
        {0, 3, {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}},
        {2, 0, {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}},
    };
    for (const Case& c : cases) {
        // Puts both numbers in a failure message: from 2 to gap 0 shows as 20, from 0 to gap 3 as
        // 3.
        SCOPED_TRACE(c.from * 10 + c.row);
        // The case before saved its own order, so the list is set again and a new pane reads it.
        defaults().setObject(formats(abc), coreDataPackageController_DateFormatUserDefaultsKey);
        auto pane = loadedPane<PreferencePaneDateFormats>("PreferencePaneDateFormats");
        QAbstractTableModel* model = pane->model();
        // Setting the defaults and loading the pane are not part of the move, so counting starts
        // here.
        m_changes = 0;
        std::unique_ptr<QMimeData> drag(model->mimeData({model->index(c.from, 1)}));
        ASSERT_TRUE(drag);
        EXPECT_EQ(drag->data(QStringLiteral("dateIndex")), QByteArray::number(c.from));
        // Onto a row: refused.
        EXPECT_FALSE(model->canDropMimeData(drag.get(), Qt::MoveAction, -1, -1, model->index(1, 1)));
        EXPECT_TRUE(model->dropMimeData(drag.get(), Qt::MoveAction, c.row, 0, {}));
        EXPECT_EQ(patterns(pane->dateFormats()), c.expected);
        EXPECT_EQ(stored(), c.expected);
        // Numbers follow the position and not the pattern, so the last row is "3." whichever
        // pattern landed there.
        EXPECT_EQ(model->data(model->index(2, 0), Qt::DisplayRole).toString(), QStringLiteral("3."));
        EXPECT_EQ(m_changes, 1);
    }
}

TEST_F(PreferencePanesTest, ShowingThePaneReadsChangesMadeElsewhere)
{
    defaults().setObject(formats({QStringLiteral("dd.MM.yyyy")}), coreDataPackageController_DateFormatUserDefaultsKey);
    auto pane = loadedPane<PreferencePaneDateFormats>("PreferencePaneDateFormats");
    // Changes the stored formats without the pane, as another part of the program could.
    DateParser::setStandardDateFormats();
    const QStringList elsewhere = stored();
    // If the standard formats were the same single pattern, the test would pass without the pane
    // reading anything again.
    ASSERT_NE(elsewhere, QStringList{QStringLiteral("dd.MM.yyyy")});
    pane->update();
    // Adding saves the pane's whole list. Had update() not read the defaults again, the old
    // "dd.MM.yyyy" followed by "yyyy" would replace the formats set elsewhere.
    pane->add();
    EXPECT_EQ(stored(), elsewhere + QStringList{QStringLiteral("yyyy")});
}

// Left at the system's standard, the date picker writes dates as the database writes them: the
// General pane says so (GEDCOM's form as the example) instead of showing the unused pattern; a
// pattern of the user's shows as it is, and emptying the field goes back to the standard.
TEST_F(PreferencePanesTest, TheDatePickerFormatShowsWhatThePickerWrites)
{
    defaults().setObject(DateParser::standardSystemDateFormat(), QStringLiteral("dateFormatForDatePicker"));
    // The base type is enough here, because the field is found by its object name.
    auto pane = loadedPane<VanPreferencePane>("PreferencePaneGeneral");
    auto* field = pane->contentView()->findChild<QLineEdit*>(QStringLiteral("dateFormatForDatePicker"));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(field->placeholderText().contains(QStringLiteral("17 DEC 2020"))) << field->placeholderText().toStdString();
    EXPECT_FALSE(field->placeholderText().contains(DateParser::standardSystemDateFormat()));

    defaults().setObject(QStringLiteral("dd.MM.yyyy"), QStringLiteral("dateFormatForDatePicker"));
    // The field follows the defaults by itself; no update() is called in between.
    EXPECT_EQ(field->text(), QStringLiteral("dd.MM.yyyy"));
    // Text made only of spaces counts as empty: the standard pattern is stored, not the spaces,
    // and the field is cleared to show its placeholder again.
    field->setText(QStringLiteral("  "));
    // setText doesn't emit editingFinished, which normally comes from Return or from losing the
    // focus, so the test emits it.
    Q_EMIT field->editingFinished();
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("dateFormatForDatePicker")), DateParser::standardSystemDateFormat());
    EXPECT_TRUE(field->text().isEmpty());
    field->setText(QStringLiteral("d MMM yyyy"));
    Q_EMIT field->editingFinished();
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("dateFormatForDatePicker")), QStringLiteral("d MMM yyyy"));
}

TEST_F(PreferencePanesTest, TheAddMenuOffersEventsWithoutIconsAndTagsFamilyEventsApart)
{
    auto pane = loadedPane<PreferencePaneEventIcons>("PreferencePaneEventIcons");
    // Starts from the pane's reset list of icons, in which birth and marriage already have one and
    // so must be missing from the menu.
    pane->reset();
    const QList<int> tags = pane->addMenuTags();
    ASSERT_FALSE(tags.isEmpty());
    EXPECT_EQ(tags.first(), -1);
    const int birth = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"));
    // One list of tags serves both kinds of event. A person event's tag is its type; a family
    // event's is -10 minus its type, so type 3 becomes -13 and -10 - (-13) gives 3 again.
    const int marriage = FamilyEvent::eventTypeForKey(QStringLiteral("_FamilyEvent_Marriage"));
    EXPECT_FALSE(tags.contains(birth));
    EXPECT_FALSE(tags.contains(-10 - marriage));
    int family = 0;
    bool seenFamily = false;
    // The first item has the tag -1 and stands for no event, so the checks start at the second.
    for (int tag : tags.mid(1)) {
        if (tag <= -10) {
            seenFamily = true;
            ++family;
            EXPECT_FALSE(FamilyEvent::eventKeyForType(-10 - tag).isEmpty()) << tag;
        } else {
            // Once a family event has appeared, a person event may not follow.
            EXPECT_FALSE(seenFamily) << "person events come first";
            EXPECT_FALSE(PersonEvent::eventKeyForType(tag).isEmpty()) << tag;
        }
    }
    // Without this the checks on family events would also pass for a menu that has none.
    EXPECT_GT(family, 0);

    // A family event's icon is stored under that event's key; a file that is no image adds nothing.
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("icon.png"));
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    const int engagement = FamilyEvent::eventTypeForKey(QStringLiteral("_FamilyEvent_Bann"));
    // The count is taken before either attempt, so the missing file must leave it alone and the
    // real picture must raise it by exactly one.
    const qsizetype before = defaults().objectForKey(QStringLiteral("eventInfosV2")).toList().size();
    pane->addIconFromFile(-10 - engagement, dir.filePath(QStringLiteral("missing.png")));
    EXPECT_EQ(defaults().objectForKey(QStringLiteral("eventInfosV2")).toList().size(), before);
    pane->addIconFromFile(-10 - engagement, picture);
    const QVariantList entries = defaults().objectForKey(QStringLiteral("eventInfosV2")).toList();
    ASSERT_EQ(entries.size(), before + 1);
    EXPECT_EQ(entries.last().toMap().value(QStringLiteral("eventKey")).toString(), QStringLiteral("_FamilyEvent_Bann"));
    // Having an icon now, the event is no longer offered.
    EXPECT_FALSE(pane->addMenuTags().contains(-10 - engagement));
}

TEST_F(PreferencePanesTest, ColoursFollowTheSettingAndResetToTheStandard)
{
    auto pane = loadedPane<PreferencePaneColors>("PreferencePaneColors");
    MyDocumentController::setStandardUserDefaultColors(true);
    // Read after the standard colours are set and before one is changed, as the value that
    // resetColors() must bring back at the end.
    const QColor standard = CommonColorsHelper::manColor();
    VTColorsHelper::setPlattformColor(QColor(10, 20, 30), QStringLiteral("manColor"));
    // Comparing rgb() values looks only at red, green and blue, so a difference in alpha or in how
    // the colour is stored doesn't matter.
    EXPECT_EQ(CommonColorsHelper::manColor().rgb(), QColor(10, 20, 30).rgb());
    // The pane area's background and the functions list's colours are chosen here too; a pop-up item
    // stands for the stored value, which skips 3 for the background (no look of its own).
    auto* background = pane->contentView()->findChild<QComboBox*>(QStringLiteral("panesBackgroundColor"));
    auto* listMode = pane->contentView()->findChild<QComboBox*>(QStringLiteral("mainWindowFunctionsListColorMode"));
    ASSERT_NE(background, nullptr);
    ASSERT_NE(listMode, nullptr);
    EXPECT_EQ(background->count(), 6);
    EXPECT_EQ(listMode->count(), 5);
    // Choosing item index in popUp must store the value stored under key.
    struct Choice { QComboBox* popUp; const char* key; int index; int stored; };
    // For the background, items 0 to 2 keep their number and later ones store one more: item 3
    // stores 4 and item 5 stores 6. In the functions list the item and the stored value are the
    // same.
    const Choice choices[] = {
        {background, "panesBackgroundColor", 2, 2},
        {background, "panesBackgroundColor", 3, 4},
        {background, "panesBackgroundColor", 5, 6},
        {listMode, "mainWindowFunctionsListColorMode", 4, 4},
        {listMode, "mainWindowFunctionsListColorMode", 1, 1},
    };
    for (const Choice& choice : choices) {
        SCOPED_TRACE(std::string(choice.key) + " item " + std::to_string(choice.index));
        choice.popUp->setCurrentIndex(choice.index);
        // setCurrentIndex doesn't emit activated, which Qt sends only when the user chooses an
        // item, so the choice is completed by hand.
        Q_EMIT choice.popUp->activated(choice.index);
        EXPECT_EQ(defaults().integerForKey(QString::fromLatin1(choice.key)), choice.stored);
    }
    // A change made elsewhere shows at once.
    defaults().setInteger(5, QStringLiteral("panesBackgroundColor"));
    // The same mapping backwards: the stored 5 lies beyond the skipped 3, so it shows as item 4.
    EXPECT_EQ(background->currentIndex(), 4);
    defaults().setInteger(3, QStringLiteral("mainWindowFunctionsListColorMode"));
    EXPECT_EQ(listMode->currentIndex(), 3);

    // One reset covers the colours and both pop-ups: the stored values go back to 0, the pop-ups
    // show their first item and the man colour is the standard one again.
    pane->resetColors();
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("mainWindowFunctionsListColorMode")), 0);
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("panesBackgroundColor")), 0);
    EXPECT_EQ(background->currentIndex(), 0);
    EXPECT_EQ(listMode->currentIndex(), 0);
    EXPECT_EQ(CommonColorsHelper::manColor().rgb(), standard.rgb());
}

namespace {

TEST_F(PreferencePanesTest, EveryPaneOfTheWindowShowsAName)
{
    // The panes are read only after both launch steps have run, in the order used here.
    MyDocumentController controller;
    controller.awakeFromNib();
    controller.applicationDidFinishLaunching();
    const QList<VanPreferencePane*> panes = controller.preferenceWindowController()->panes();
    // In launch order, the update settings last; the panes with classes of their own (FamilySearch,
    // history) build their content themselves.
    const QStringList expected{QStringLiteral("PreferencePaneGeneral"), QStringLiteral("PreferencePaneColors"),
                               QStringLiteral("PreferencePaneEventIcons"), QStringLiteral("PreferencePaneDateFormats"),
                               QStringLiteral("PreferencePaneNameFormat"), QStringLiteral("PreferencePaneAutoSave"),
                               QStringLiteral("PreferencePaneFamilySearch"), QStringLiteral("PreferencePaneHistory")};
    // The extra one is the pane for the update settings. It is left out of the comparison of names
    // but goes through the checks in the second loop.
    ASSERT_EQ(panes.size(), expected.size() + 1);
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(panes[i]->nibName(), expected[i]);
        EXPECT_NE(panes[i]->contentView(), nullptr) << expected[i].toStdString();
    }
    for (const VanPreferencePane* pane : panes) {
        EXPECT_FALSE(pane->paneName().isEmpty()) << pane->nibName().toStdString();
        // The keys of translated texts begin with an underscore, as in "_PersonEvent_Birth", so a
        // name that does would be a key shown in place of its text.
        EXPECT_FALSE(pane->paneName().startsWith(QLatin1Char('_'))) << pane->paneName().toStdString();
        // Every pane's toolbar button shows a picture beside its name.
        EXPECT_FALSE(pane->icon().isNull()) << pane->nibName().toStdString();
    }
}

} // namespace
