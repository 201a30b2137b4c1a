/*
 * Tests the options button, fonts, event selection and list tables that the panes share. Small
 * pane classes are loaded from interfaces that the tests themselves build and register by name, so
 * the registration has to come before loadNib(). Choices made in a selector view travel to the
 * pane or to the saved defaults, and the checks read them back there. The user defaults are one
 * store shared by the whole program, so tests set or clear the keys they depend on before those
 * are read.
 */
#include "PanesTestSupport.h"
#include "TestSupport.h"

#include "panes/AquaSelectionTableView.h"
#include "panes/BaseOptionsAndFontsFunctionPaneController.h"
#include "panes/ButtonBar.h"
#include "panes/EventSelectorView.h"
#include "panes/FloatingWidgetWindow.h"
#include "panes/FontSelectorView.h"
#include "panes/NibCache.h"

#include "model/FamilyEvent.h"
#include "model/PersonEvent.h"

#include "foundation/UserDefaults.h"

#include <QApplication>
#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>

namespace {

// An options pane whose interface has an options view with a font row, and one without options.
class FontPane : public BaseOptionsAndFontsFunctionPaneController
{
    Q_OBJECT
public:
    using BaseOptionsAndFontsFunctionPaneController::BaseOptionsAndFontsFunctionPaneController;
    QString nibName() const override { return QStringLiteral("FontPaneTest"); }
};

class PlainOptionsPane : public BaseOptionsAndFontsFunctionPaneController
{
    Q_OBJECT
public:
    using BaseOptionsAndFontsFunctionPaneController::BaseOptionsAndFontsFunctionPaneController;
    QString nibName() const override { return QStringLiteral("PlainOptionsPaneTest"); }
};

// The tests that load a pane call this first, because loadNib() needs an interface registered
// under the name that nibName() returns. Each builder hands back its top-level objects.
void registerTestNibs()
{
    NibCache::registerNib(QStringLiteral("FontPaneTest"), [](QObject*) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("contentView"));
        auto* options = new QWidget;
        options->setObjectName(QStringLiteral("optionsView"));
        options->resize(260, 120);
        auto* fonts = new FontSelectorView(options);
        fonts->setObjectName(QStringLiteral("fontSelectorView"));
        fonts->setGeometry(0, 0, 260, 30);
        auto* events = new EventSelectorView(options);
        events->setObjectName(QStringLiteral("eventSelectorView"));
        // Only objects without a parent are listed; the two selectors are reached through options,
        // which owns them.
        return QList<QObject*>{content, options};
    });
    // There is no optionsView here, which is what leaves the pane without an options button and
    // floating widget.
    NibCache::registerNib(QStringLiteral("PlainOptionsPaneTest"), [](QObject*) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("contentView"));
        return QList<QObject*>{content};
    });
}

} // namespace

TEST(OptionsAndFonts, OptionsButtonOnlyWithAnOptionsView)
{
    registerTestNibs();
    ButtonBar bar;
    bar.resize(400, 24);
    PlainOptionsPane plain(FunctionPaneDescription::create(QStringLiteral("PlainOptionsPane"), nullptr));
    ASSERT_TRUE(plain.loadNib());
    // The same bar serves both panes. It must still be empty after this one, or the count of one
    // right view below would not belong to FontPane alone.
    plain.populateButtonBar(&bar);
    EXPECT_FALSE(bar.hasItems());
    EXPECT_EQ(plain.optionWidget(), nullptr);
    // Without a font selector the stored font is not used.
    plain.setValue(QStringLiteral("Serif,14,-1,5,400,0,0,0,0,0,0,0,0,0,0,1"), QStringLiteral("baseFontData"));
    // The stored string asks for 14 points, so 10 shows that the default font was kept.
    EXPECT_EQ(plain.normalFont().pointSizeF(), 10);

    FontPane pane(FunctionPaneDescription::create(QStringLiteral("FontPane"), nullptr));
    ASSERT_TRUE(pane.loadNib());
    pane.populateButtonBar(&bar);
    ASSERT_EQ(bar.rightViews().size(), 1);
    EXPECT_EQ(bar.rightViews().first()->width(), 40);
    EXPECT_EQ(pane.optionsButton()->toolTip(), QStringLiteral("Options"));
    ASSERT_NE(pane.optionWidget(), nullptr);
    // With the animation off, the widget can be checked as soon as click() returns; no events are
    // processed in between.
    UserDefaults::standardUserDefaults().setInteger(0, QStringLiteral("animateFloatingWidgets"));
    pane.optionsButton()->click();
    EXPECT_TRUE(pane.optionWidget()->isOpen());
    EXPECT_EQ(pane.optionWidget()->contentView(), pane.optionsView());
    pane.optionWidget()->close();
    // The event selector got the pane's identifier.
    EXPECT_EQ(pane.eventSelectorView()->identifier(), QStringLiteral("FontPane_EventSelector_EventSelectorView"));
}

TEST(OptionsAndFonts, FontSizesNamesAndReset)
{
    registerTestNibs();
    FontPane pane(FunctionPaneDescription::create(QStringLiteral("FontPane"), nullptr));
    ASSERT_TRUE(pane.loadNib());
    FontSelectorView* selector = pane.fontSelectorView();
    ASSERT_NE(selector, nullptr);

    QFont fourteen(QStringLiteral("Helvetica"));
    fourteen.setPointSizeF(14);
    selector->fontChanged(fourteen);
    // The scale is the chosen size over the default 10 points, 14 / 10 = 1.4.
    EXPECT_FLOAT_EQ(pane.relativeFontScaleFactor(), 1.4f);
    // Headlines are one and a half times the normal size, 14 * 1.5 = 21, and the larger bold font
    // 1.2 times, 14 * 1.2 = 16.8.
    EXPECT_DOUBLE_EQ(pane.headlineFontAttributes().font().pointSizeF(), 21);
    EXPECT_TRUE(pane.headlineFontAttributes().font().bold());
    EXPECT_DOUBLE_EQ(pane.largerBoldFontAttributes().font().pointSizeF(), 16.8);
    EXPECT_TRUE(pane.italicFont().italic());

    QFont odd = fourteen;
    odd.setPointSizeF(10.5);
    // The headline size must follow to 10.5 * 1.5 = 15.75; a font kept from before would still
    // have 21 points.
    selector->fontChanged(odd);
    // The name field shows a whole number of points, so 10.5 appears as 10.
    EXPECT_TRUE(selector->fontNameTextField()->text().endsWith(QStringLiteral(" (10)")))
        << selector->fontNameTextField()->text().toStdString();
    // The caches were reset by the change.
    EXPECT_DOUBLE_EQ(pane.headlineFontAttributes().font().pointSizeF(), 15.75);

    // After a reset, the font panel starts from the default font.
    selector->resetFont();
    EXPECT_EQ(pane.normalFont(), BaseOptionsAndFontsFunctionPaneController::baseFont());
    selector->openFontPanel();
    ASSERT_NE(selector->fontPanel(), nullptr);
    EXPECT_EQ(selector->fontPanel()->currentFont().pointSizeF(), 10);
    QFont changed = selector->fontPanel()->currentFont();
    changed.setPointSizeF(12);
    selector->fontPanel()->setCurrentFont(changed);
    EXPECT_EQ(pane.normalFont().pointSizeF(), 12);
    // QFontInfo gives the family actually used, which can differ from the requested one when that
    // is not installed.
    EXPECT_EQ(QFontInfo(pane.normalFont()).family(),
              QFontInfo(BaseOptionsAndFontsFunctionPaneController::baseFont()).family());
    selector->fontPanel()->close();

    // A value that does not read as a font falls back to the default.
    pane.setValue(QStringLiteral("no font here"), QStringLiteral("baseFontData"));
    EXPECT_EQ(pane.normalFont(), BaseOptionsAndFontsFunctionPaneController::baseFont());
    EXPECT_EQ(BaseOptionsAndFontsFunctionPaneController::createStringWithNumberOfTabs(9), QString(9, QLatin1Char('\t')));
    EXPECT_TRUE(BaseOptionsAndFontsFunctionPaneController::createStringWithNumberOfTabs(-3).isEmpty());
}

TEST(EventSelector, StandardAllEventsGroupsAndSavingAtOnce)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // A selection left under this key by an earlier run would replace the five standard events
    // when the identifier is set.
    defaults.removeObjectForKey(QStringLiteral("ChartPane_EventSelector_EventSelectorView"));
    const QSet<QString> five{QStringLiteral("_PersonEvent_Birth"), QStringLiteral("_PersonEvent_Christening"),
                             QStringLiteral("_PersonEvent_Death"), QStringLiteral("_FamilyEvent_Marriage"),
                             QStringLiteral("_FamilyEvent_Divorced")};
    {
        EventSelectorView view;
        EXPECT_EQ(view.enabledEventsIdentifiers(), five);
        view.setIdentifier(QStringLiteral("ChartPane_EventSelector"));
        EXPECT_EQ(view.enabledEventsIdentifiers(), five);
        // The status is a tick state for a list of keys: -1 when only some are enabled, and 0 for
        // an empty list.
        EXPECT_EQ(view.checkEventIdentifiersArrayStatus({}), 0);

        // Toggling through the outline's check boxes: saved right after the click.
        QAbstractItemModel* model = view.model();
        const QModelIndex personGroup = model->index(0, 0);
        EXPECT_EQ(model->data(personGroup, Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
        // The value passed in does not decide the result. The model toggles from the current
        // state: a partly ticked group becomes fully ticked although Unchecked is passed, and a
        // full one is cleared by Checked.
        model->setData(personGroup, Qt::Unchecked, Qt::CheckStateRole);
        EXPECT_EQ(model->data(personGroup, Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // All person events plus marriage and divorce, which were ticked from the start.
        EXPECT_EQ(defaults.arrayForKey(QStringLiteral("ChartPane_EventSelector_EventSelectorView")).size(),
                  view.sortedPersonEventIdentifiers().size() + 2);
        model->setData(personGroup, Qt::Checked, Qt::CheckStateRole);
        EXPECT_EQ(model->data(personGroup, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        // The family group is unchanged.
        EXPECT_EQ(view.checkEventIdentifiersArrayStatus(view.sortedFamilyEventIdentifiers()), -1);
        // Row 1 at the top level is the family group; its children carry their event identifier in
        // the user role.
        const QModelIndex firstFamilyEvent = model->index(0, 0, model->index(1, 0));
        const QString key = model->data(firstFamilyEvent, Qt::UserRole).toString();
        const bool wasTicked = view.enabledEventsIdentifiers().contains(key);
        // This toggles again, so the expected state is the opposite of wasTicked whichever event
        // comes first.
        model->setData(firstFamilyEvent, Qt::Checked, Qt::CheckStateRole);
        EXPECT_NE(view.enabledEventsIdentifiers().contains(key), wasTicked);
        view.reset();
        EXPECT_EQ(view.enabledEventsIdentifiers(), five);
        view.activateAll();
    }
    // Every key was kept.
    EXPECT_EQ(defaults.arrayForKey(QStringLiteral("ChartPane_EventSelector_EventSelectorView")).size(),
              PersonEvent::eventKeyDictionary().size() + FamilyEvent::eventKeyDictionary().size());

    // The all-events standard before the identifier: everything when nothing is saved, else the saved set.
    EventSelectorView all;
    all.setUsesAllEventsAsStandard(true);
    EXPECT_EQ(all.enabledEventsIdentifiers().size(),
              all.sortedPersonEventIdentifiers().size() + all.sortedFamilyEventIdentifiers().size());
    // Saved before the identifier is set, because setIdentifier() is the point at which the stored
    // selection replaces the standard.
    defaults.setObject(QVariantList{QStringLiteral("_PersonEvent_Birth")}, QStringLiteral("ReportPane_EventSelectorView"));
    all.setIdentifier(QStringLiteral("ReportPane"));
    EXPECT_EQ(all.enabledEventsIdentifiers(), QSet<QString>{QStringLiteral("_PersonEvent_Birth")});
}

TEST(SelectionTables, HelpTextAfterTheQuietPeriodOnly)
{
    UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("showHelpTextInEmptyList"));
    QStandardItemModel model;
    AquaSelectionInfoTableView table;
    table.resize(400, 300);
    table.setModel(&model);
    table.setEmptyListInformativeString(QStringLiteral("No persons yet. Add one with the + button."));
    table.show();
    // Right after show() the quiet period has not passed yet.
    EXPECT_FALSE(table.shouldDrawEmptyInformationString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return table.shouldDrawEmptyInformationString(); }, TestSupport::HangGuardMs));
    saveArtifact(table.grab().toImage(), QStringLiteral("empty-list-help-text"));

    // A list filled within the quiet period never shows it.
    table.reloadData();
    EXPECT_FALSE(table.shouldDrawEmptyInformationString());
    // The 100 ms have to lie within the quiet period and the 600 ms after the row is added have to
    // outlast it, or the check would say nothing about the row.
    QTest::qWait(100);
    model.appendRow(new QStandardItem(QStringLiteral("Anna")));
    QTest::qWait(600);
    EXPECT_FALSE(table.shouldDrawEmptyInformationString());

    // The list is empty again, so only the switched-off setting can keep the text away.
    model.clear();
    UserDefaults::standardUserDefaults().setBool(false, QStringLiteral("showHelpTextInEmptyList"));
    QTest::qWait(600);
    EXPECT_FALSE(table.shouldDrawEmptyInformationString());
    // Put back, as the defaults outlive this test.
    UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("showHelpTextInEmptyList"));
}

TEST(SelectionTables, DeleteGoesToTheHandlerThenKeyPressedThenTheTable)
{
    QStandardItemModel model(2, 1);
    AquaSelectionContextualTableView table;
    table.setModel(&model);
    QStringList calls;
    bool deleteHandles = false;
    // Returning true ends the handling; false passes the key on to the key handler and, when that
    // returns false too, to the table.
    table.setDeleteHandler([&] {
        calls << QStringLiteral("delete");
        return deleteHandles;
    });
    table.setKeyPressedHandler([&](const QString&) {
        calls << QStringLiteral("keyPressed");
        return false;
    });
    int doubles = 0;
    table.setDoubleAction([&] { ++doubles; });
    EXPECT_TRUE(table.validatesDelete());
    QTest::keyClick(&table, Qt::Key_Delete);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("delete"), QStringLiteral("keyPressed")}));
    calls.clear();
    deleteHandles = true;
    // Backspace counts as Delete, and with the delete handler now returning true the key handler
    // is not asked.
    QTest::keyClick(&table, Qt::Key_Backspace);
    EXPECT_EQ(calls, QStringList{QStringLiteral("delete")});
    QTest::keyClick(&table, Qt::Key_Return);
    EXPECT_EQ(doubles, 1);
}

TEST(SelectionTables, EveryControlIsReachableByTab)
{
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* table = new AquaSelectionContextualTableView(&window);
    // There is more than one cell, since a Qt table view by default uses Tab to step through its
    // cells instead of leaving.
    QStandardItemModel model(3, 2);
    table->setModel(&model);
    auto* button = new QPushButton(QStringLiteral("OK"), &window);
    field->move(0, 0);
    table->setGeometry(0, 30, 200, 100);
    button->move(0, 140);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), table);
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), button);
}

TEST(SelectionTables, SelectedRowsGetTheGradient)
{
    QStandardItemModel model(3, 1);
    AquaSelectionTableView table;
    table.setModel(&model);
    table.selectRow(1);
    table.setUseAlternateColorIfNotFirstResponder(false);
    // The table is never shown and so has no focus; the gray colors appear only once the alternate
    // is allowed.
    EXPECT_EQ(table.selectionColors().first, table.blueSelectionStartColor);
    table.setUseAlternateColorIfNotFirstResponder(true);
    EXPECT_EQ(table.selectionColors().first, table.graySelectionStartColor);
}

#include "OptionsAndTablesTest.moc"
