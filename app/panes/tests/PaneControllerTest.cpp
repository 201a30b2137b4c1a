/*
 * Checks how a pane finds, stores and announces its settings, how those settings reach bound
 * widgets, and how a pane or view gets its content from a registered nib. The settings tests share
 * a fixture with a UserDefaults in a temporary folder, so a value written by one test is not seen
 * by the next. The nib tests work on program-wide state instead: the nib registry and the
 * add-to-do handler. Registration therefore has to come before the load that needs it, and the
 * handler is cleared again after use.
 */
#include "PanesTestSupport.h"

#include "panes/BaseFunctionPaneController.h"
#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"
#include "panes/ContentViewHooks.h"
#include "panes/NibCache.h"
#include "panes/NibLoadingView.h"
#include "panes/PathPaneContainerController.h"
#include "panes/UIBindingsController.h"

#include "foundation/UserDefaults.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Settings of its own class, kept in a store of the test's own.
class SettingsPane : public PreferenceSavingPaneController
{
    Q_OBJECT
    Q_PROPERTY(int declared READ declared WRITE setDeclared NOTIFY declaredChanged)
public:
    // The store is not owned and may be null; it has to outlive the pane.
    explicit SettingsPane(UserDefaults* store) : m_store(store) {}

    int declared() const { return m_declared; }
    // Emits even when the value stays the same.
    void setDeclared(int value)
    {
        m_declared = value;
        Q_EMIT declaredChanged();
    }

    // The key is ignored, so all settings of a pane go to one store; a null store is passed on as
    // it is.
    UserDefaults* dictionaryForKey(const QString&) const override { return m_store; }
    // "both" has a default here and in classDefaultValueForKey(), which lets a test see that the
    // instance default wins. Other keys give an invalid QVariant, which sends the lookup on to the
    // class default.
    QVariant defaultValueForKey(const QString& key) const override
    {
        return key == QLatin1String("both") ? QVariant(QStringLiteral("instance")) : QVariant();
    }
    QVariant classDefaultValueForKey(const QString& key) const override
    {
        if (key == QLatin1String("both") || key == QLatin1String("classOnly"))
            return QStringLiteral("class");
        return {};
    }
    // Records what the pane answers and what the store holds at the moment of the call, separated
    // by a slash. Setting "size" to "v" gives "changed:size=v/v"; a value not yet stored would
    // leave the part after the slash empty.
    void preferenceValueForKeyHasBeenChanged(const QString& key) override
    {
        events << QStringLiteral("changed:") + key + QLatin1Char('=') + valueForKey(key).toString()
                      + QLatin1Char('/')
                      + (m_store ? m_store->objectForKey(globalKeyForKey(key)).toString() : QString());
    }

    QStringList events;
    QString savingName;
    // Prefix of the stored keys. While savingName is empty the base class decides, which gives
    // "SettingsPane" and so keys such as "SettingsPane_both".
    QString nameForSavingPreferences() const override
    {
        return savingName.isEmpty() ? PreferenceSavingPaneController::nameForSavingPreferences() : savingName;
    }

Q_SIGNALS:
    void declaredChanged();

private:
    UserDefaults* m_store;
    int m_declared = 0;
};

class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so no test gets a null
        // m_store.
        ASSERT_TRUE(m_dir.isValid());
        m_store = std::make_unique<UserDefaults>(m_dir.path());
    }
    // Declared before m_store so that the store is destroyed first, while its folder still exists.
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_store;
};

} // namespace

// Walks the lookup order: stored value, instance default, class default, then an invalid QVariant.
// The panes share one store but each has a cache of its own, which is why new instances appear
// between the steps.
TEST_F(SettingsTest, StoredValueBeatsDefaultsAndNilFallsBack)
{
    SettingsPane pane(m_store.get());
    EXPECT_EQ(pane.globalKeyForKey(QStringLiteral("both")), QStringLiteral("SettingsPane_both"));
    EXPECT_EQ(pane.valueForKey(QStringLiteral("both")), QVariant(QStringLiteral("instance")));
    EXPECT_EQ(pane.valueForKey(QStringLiteral("classOnly")), QVariant(QStringLiteral("class")));
    EXPECT_FALSE(pane.valueForKey(QStringLiteral("neither")).isValid());
    // Reading never writes a default into the store.
    EXPECT_FALSE(m_store->objectForKey(QStringLiteral("SettingsPane_both")).isValid());
    EXPECT_FALSE(m_store->objectForKey(QStringLiteral("SettingsPane_classOnly")).isValid());

    // A value stored before the pane reads it wins over both defaults.
    m_store->setObject(QStringLiteral("stored"), QStringLiteral("SettingsPane_classOnly"));
    // A new pane is needed here: the first one has already read "classOnly" and would go on
    // answering "class" from its cache.
    SettingsPane fresh(m_store.get());
    EXPECT_EQ(fresh.valueForKey(QStringLiteral("classOnly")), QVariant(QStringLiteral("stored")));

    pane.setValue(QStringLiteral("mine"), QStringLiteral("both"));
    EXPECT_EQ(m_store->objectForKey(QStringLiteral("SettingsPane_both")), QVariant(QStringLiteral("mine")));
    // Nil removes the stored value: the instance default, then the class default.
    pane.setValue(QVariant(), QStringLiteral("both"));
    EXPECT_FALSE(m_store->objectForKey(QStringLiteral("SettingsPane_both")).isValid());
    EXPECT_EQ(pane.valueForKey(QStringLiteral("both")), QVariant(QStringLiteral("instance")));
    // The removal goes through the pane that read "stored", so its own cached value has to give
    // way to the class default as well.
    fresh.setValue(QVariant(), QStringLiteral("classOnly"));
    EXPECT_EQ(fresh.valueForKey(QStringLiteral("classOnly")), QVariant(QStringLiteral("class")));

    // A second instance that already read a key keeps its cached value.
    SettingsPane other(m_store.get());
    // This read fills the cache of the second pane. Without it the last check would find the 42
    // that is in the store by then.
    EXPECT_EQ(other.valueForKey(QStringLiteral("both")), QVariant(QStringLiteral("instance")));
    pane.setValue(42, QStringLiteral("both"));
    EXPECT_EQ(other.valueForKey(QStringLiteral("both")), QVariant(QStringLiteral("instance")));
}

// Fixes the order of one write: valueWillChangeForKey, then cache and store, then
// valueDidChangeForKey, then the preferenceValueForKeyHasBeenChanged() hook. Code that reacts to
// the later steps can rely on reading the new value from either place.
TEST_F(SettingsTest, WriteOrderAndDeclaredProperties)
{
    SettingsPane pane(m_store.get());
    QStringList order;
    QObject::connect(&pane, &PreferenceSavingPaneController::valueWillChangeForKey, &pane, [&](const QString& key) {
        // Reads the store during the signal. Nothing is stored for "size" yet, so the entry is
        // "will:size/" with nothing after the slash.
        order << QStringLiteral("will:") + key + QLatin1Char('/')
                     + m_store->objectForKey(pane.globalKeyForKey(key)).toString();
    });
    QObject::connect(&pane, &PreferenceSavingPaneController::valueDidChangeForKey, &pane, [&](const QString& key) {
        // Both the store and the cache hold the new value.
        order << QStringLiteral("did:") + key + QLatin1Char('=') + pane.valueForKey(key).toString() + QLatin1Char('/')
                     + m_store->objectForKey(pane.globalKeyForKey(key)).toString();
        // Goes into the list that the hook also appends to, so that one list shows the signal
        // arriving before the hook.
        pane.events << QStringLiteral("did");
    });
    pane.setValue(QStringLiteral("v"), QStringLiteral("size"));
    EXPECT_EQ(order, (QStringList{QStringLiteral("will:size/"), QStringLiteral("did:size=v/v")}));
    EXPECT_EQ(pane.events, (QStringList{QStringLiteral("did"), QStringLiteral("changed:size=v/v")}));

    // A declared property is not a setting.
    pane.setValue(7, QStringLiteral("declared"));
    // setValue() reached the Qt property's setter and valueForKey() reads the property back;
    // neither leaves a prefixed key in the store.
    EXPECT_EQ(pane.declared(), 7);
    EXPECT_EQ(pane.valueForKey(QStringLiteral("declared")), QVariant(7));
    EXPECT_FALSE(m_store->objectForKey(QStringLiteral("SettingsPane_declared")).isValid());
}

TEST_F(SettingsTest, SavingNameOverrideAndNoStore)
{
    SettingsPane pane(m_store.get());
    // Set before the first write, because the name becomes part of the key: "showAll" is stored as
    // "EditPersonPane_showAll".
    pane.savingName = QStringLiteral("EditPersonPane");
    pane.setValue(true, QStringLiteral("showAll"));
    EXPECT_EQ(m_store->objectForKey(QStringLiteral("EditPersonPane_showAll")), QVariant(true));

    // A pane without a store keeps the value for itself only.
    SettingsPane storeless(nullptr);
    storeless.setValue(5, QStringLiteral("k"));
    EXPECT_EQ(storeless.valueForKey(QStringLiteral("k")), QVariant(5));
}

// Follows values from pane to widgets and back. Binding alone moves nothing; values travel only
// between enableUIBindings() and disableUIBindings().
TEST_F(SettingsTest, BindingsFollowSettingsBothWays)
{
    SettingsPane pane(m_store.get());
    QWidget root;
    auto* box = new QCheckBox(&root);
    // bind() finds a widget by its object name below the root; the second argument is the settings
    // key, which happens to be the same word here.
    box->setObjectName(QStringLiteral("showDates"));
    auto* field = new QLineEdit(&root);
    field->setObjectName(QStringLiteral("title"));
    // Read by bindDynamicProperties(), which ties the field to the key "titleText". The property
    // therefore has to be set before that call.
    field->setProperty("bindValue", QStringLiteral("titleText"));
    auto* button = new QPushButton(&root);
    button->setObjectName(QStringLiteral("apply"));

    UIBindingsController bindings(&root);
    EXPECT_TRUE(bindings.bind(QStringLiteral("showDates"), QStringLiteral("showDates")));
    // A second binding on the same key: the button's enabled state follows the value that the
    // check box shows and edits.
    EXPECT_TRUE(bindings.bind(QStringLiteral("apply"), QStringLiteral("showDates"), UIBindingsController::Binding::Enabled));
    {
        LogCapture log;
        // An unknown widget name is reported by the return value and by exactly one log line; the
        // earlier bindings stay usable.
        EXPECT_FALSE(bindings.bind(QStringLiteral("missing"), QStringLiteral("x")));
        EXPECT_EQ(log.lines().size(), 1);
    }
    bindings.bindDynamicProperties();
    pane.setUIBindingsController(&bindings);

    pane.setValue(true, QStringLiteral("showDates"));
    pane.setValue(QStringLiteral("Ann"), QStringLiteral("titleText"));
    // Not on screen: nothing is shown or written.
    EXPECT_FALSE(box->isChecked());
    // Enabling pushes the current values out, so what was set while the bindings were off shows up
    // now.
    pane.enableUIBindings();
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(field->text(), QStringLiteral("Ann"));

    // The user's change is written to the pane, and from there it reaches the button bound to the
    // same key.
    box->setChecked(false);
    EXPECT_EQ(pane.valueForKey(QStringLiteral("showDates")), QVariant(false));
    EXPECT_FALSE(button->isEnabled());
    field->setText(QStringLiteral("Bea"));
    // QLineEdit does not emit editingFinished from setText(), so the test emits it to stand for
    // the end of an edit.
    Q_EMIT field->editingFinished();
    EXPECT_EQ(m_store->objectForKey(QStringLiteral("SettingsPane_titleText")), QVariant(QStringLiteral("Bea")));

    pane.disableUIBindings();
    // The box is now checked, yet the pane still answers false: the way back from widget to
    // settings is cut too.
    box->setChecked(true);
    EXPECT_EQ(pane.valueForKey(QStringLiteral("showDates")), QVariant(false));
}

namespace {

// A content view that answers the pane hooks.
class HookedContent : public QWidget, public ContentViewHooks
{
public:
    // The last argument of addView() picks the end of the bar: false puts this button among
    // leftViews(), while NibPane passes true and lands in rightViews().
    void populateBottomButtonBar(ButtonBar* bar) override
    {
        auto* b = new ButtonBarButton(QStringLiteral("OptionsButton.png"), QStringLiteral("content"), nullptr, 32);
        b->setObjectName(QStringLiteral("contentButton"));
        bar->addView(b, true, false);
    }
    // Claims any event, so that a true from the pane's handleEvent() can come from its content
    // view.
    bool handleEvent(QEvent*) override { return true; }
    void contentViewWillBeRemovedFromSuperView() override { ++removals; }
    // Counts the hook calls, to show that a second removal does not announce itself again.
    int removals = 0;
};

// Counts runs of the nib's builder. At namespace scope the builder lambda can reach it without a
// capture.
int g_builds = 0;

// A pane with its hooks made visible: counters tell how often it was loaded and placed, and nib
// can be changed before loadNib() to choose another interface.
class NibPane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    using BaseFunctionPaneController::BaseFunctionPaneController;
    QString nibName() const override { return nib; }
    void nibDidLoad() override { ++nibDidLoadCalls; }
    void populateBottomButtonBar(ButtonBar* bar) override
    {
        auto* b = new ButtonBarButton(QStringLiteral("OptionsButton.png"), QStringLiteral("pane"), nullptr, 32);
        b->setObjectName(QStringLiteral("paneButton"));
        bar->addView(b, true, true);
    }
    // Allows the add-to-do button but does not bring it by itself; a handler has to be installed
    // as well.
    bool shouldShowAddToDoButtonInBottomBar() override { return showToDo; }
    void contentViewDidAddToSuperView() override
    {
        // The base class does its own work first; placed counts the calls that got this far.
        BaseFunctionPaneController::contentViewDidAddToSuperView();
        ++placed;
    }
    // Nibs stay registered for the whole program: a test that registers one uses a name of its own.
    QString nib = QStringLiteral("NibPaneTest");
    int nibDidLoadCalls = 0;
    int placed = 0;
    bool showToDo = true;
};

} // namespace

// First loads with no nib registered, then registers one and goes on with the same pane. A failure
// must not be remembered, whereas a success must be.
TEST(NibLoading, LoadsOnceAndRetriesAFailedLoad)
{
    auto description = FunctionPaneDescription::create(QStringLiteral("NibPane"), nullptr);
    NibPane pane(description);
    {
        LogCapture log;
        EXPECT_FALSE(pane.loadNib());
        EXPECT_FALSE(pane.loadNib());
        // Two attempts give two log lines, which shows that the second call tried again.
        EXPECT_EQ(log.count(QStringLiteral("Nib named 'NibPaneTest' failed loading from Class NibPane")), 2);
        EXPECT_EQ(pane.contentView(), nullptr);
        QWidget container;
        pane.addAsSubViewToContainerView(&container);
        // Without a content view there is nothing to place, so the hook has not run.
        EXPECT_EQ(pane.placed, 0);
    }
    EXPECT_EQ(NibCache::nibNamed(QStringLiteral("NibPaneTest")), nullptr);
    EXPECT_EQ(NibCache::nibNamed(QString()), nullptr);

    // The builder returns the top-level objects. The one named "contentView" becomes the pane's
    // content view, and named children such as "nameField" can be reached through outlet().
    NibCache::registerNib(QStringLiteral("NibPaneTest"), [](QObject*) {
        ++g_builds;
        auto* content = new HookedContent;
        content->setObjectName(QStringLiteral("contentView"));
        auto* field = new QLineEdit(content);
        field->setObjectName(QStringLiteral("nameField"));
        return QList<QObject*>{content};
    });
    const Nib* nib = NibCache::nibNamed(QStringLiteral("NibPaneTest"));
    ASSERT_NE(nib, nullptr);
    EXPECT_EQ(NibCache::nibNamed(QStringLiteral("NibPaneTest")), nib);

    // Counting starts here: the two loads below must build the objects once and call nibDidLoad()
    // once.
    g_builds = 0;
    EXPECT_TRUE(pane.loadNib());
    EXPECT_TRUE(pane.loadNib());
    EXPECT_EQ(g_builds, 1);
    EXPECT_EQ(pane.nibDidLoadCalls, 1);
    ASSERT_NE(pane.contentView(), nullptr);
    EXPECT_NE(pane.outlet<QLineEdit>(QStringLiteral("nameField")), nullptr);

    // Placing: once, and not again while the content view has a superview.
    QWidget container;
    container.resize(300, 200);
    pane.addAsSubViewToContainerView(&container);
    EXPECT_EQ(pane.contentView()->parentWidget(), &container);
    EXPECT_EQ(pane.placed, 1);
    EXPECT_FALSE(pane.addAsSubViewToContainerView());
    QScrollArea scroll;
    pane.setScrollContainerView(&scroll);
    // Refused although a scroll container has been set, because the content view still sits in the
    // other container.
    EXPECT_FALSE(pane.addAsSubViewToScrollContainerView());

    QEvent event(QEvent::User);
    EXPECT_TRUE(pane.handleEvent(&event));
    // The cast holds because the builder above makes its content view a HookedContent.
    auto* content = static_cast<HookedContent*>(pane.contentView());
    pane.removeFromSuperView();
    EXPECT_EQ(content->removals, 1);
    EXPECT_EQ(content->parentWidget(), nullptr);
    // With no superview left this call does nothing, so the hook count stays at 1.
    pane.removeFromSuperView();
    EXPECT_EQ(content->removals, 1);

    // Into a scroll view instead.
    pane.addAsSubViewToScrollView(&scroll);
    EXPECT_EQ(scroll.widget(), content);
    EXPECT_EQ(pane.placed, 2);
}

// Fills one bar several times with different sources. The nib has a name of its own because the
// registry outlives the test.
TEST(NibLoading, BarFillsContentViewThenPaneThenAddToDo)
{
    NibCache::registerNib(QStringLiteral("NibPaneBarTest"), [](QObject*) {
        auto* content = new HookedContent;
        content->setObjectName(QStringLiteral("contentView"));
        return QList<QObject*>{content};
    });
    auto description = FunctionPaneDescription::create(QStringLiteral("NibPane"), nullptr);
    NibPane pane(description);
    pane.nib = QStringLiteral("NibPaneBarTest");
    PathPaneContainerController controller;
    ButtonBar bar;
    bar.resize(400, 24);
    controller.setBottomButtonBar(&bar);
    pane.setPathPaneContainerController(&controller);
    ASSERT_TRUE(pane.loadNib());

    // Without the to-do widget installed there is no add-to-do button (the registration installs it).
    BaseFunctionPaneController::setAddToDoHandler(nullptr);
    pane.startBottomButtonBarPopulate();
    ASSERT_EQ(bar.leftViews().size(), 1);
    EXPECT_EQ(bar.leftViews().first()->objectName(), QStringLiteral("contentButton"));
    ASSERT_EQ(bar.rightViews().size(), 1);
    EXPECT_EQ(bar.rightViews().first()->objectName(), QStringLiteral("paneButton"));

    QList<BaseFunctionPaneController*> opened;
    // The handler is static and captures a local list by reference, so it has to be cleared before
    // this test ends.
    BaseFunctionPaneController::setAddToDoHandler(
        [&](BaseFunctionPaneController* p, ButtonBarButton*) { opened.append(p); });
    pane.startBottomButtonBarPopulate();
    // Two views and not three: a new populate empties the bar before it adds the pane's button and
    // the add-to-do button.
    ASSERT_EQ(bar.rightViews().size(), 2);
    EXPECT_EQ(bar.rightViews().at(1)->objectName(), QStringLiteral("addToDoButton"));
    // The pane's own right-end button sits further right than the add-to-do button.
    EXPECT_GT(bar.rightViews().at(0)->x(), bar.rightViews().at(1)->x());
    EXPECT_EQ(pane.addToDoButtonBarButton()->toolTip(), QStringLiteral("Add a to-do for this record"));
    // The button takes the full height of the bar, which was resized to 400 by 24.
    EXPECT_EQ(bar.rightViews().at(1)->height(), 24);
    pane.addToDoButtonBarButton()->click();
    EXPECT_EQ(opened, (QList<BaseFunctionPaneController*>{&pane}));
    BaseFunctionPaneController::setAddToDoHandler(nullptr);

    // Nothing added: the bar reports no items, so the window can hide it.
    BaseFunctionPaneController plain(description);
    plain.setPathPaneContainerController(&controller);
    plain.startBottomButtonBarPopulate();
    EXPECT_FALSE(bar.hasItems());
}

namespace {

class TestNibView : public NibLoadingView
{
    Q_OBJECT
public:
    QString name = QStringLiteral("TestNibView");
    QString nibName() const override { return name; }
};

} // namespace

// The view builds its content from the nib, becomes a child of the superview and keeps both at the
// superview's size as that changes.
TEST(NibLoading, NibLoadingViewFillsItsSuperview)
{
    NibCache::registerNib(QStringLiteral("TestNibView"), [](QObject*) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("contentView"));
        return QList<QObject*>{content};
    });
    QWidget superview;
    superview.resize(200, 100);
    // Qt holds back resize events for hidden widgets. The superview is shown so that the later
    // resize() reaches the view at once.
    superview.show();
    // Allocated on the heap because the superview becomes its parent and deletes it.
    auto* view = new TestNibView;
    ASSERT_TRUE(view->initWithSuperview(&superview));
    EXPECT_EQ(view->parentWidget(), &superview);
    EXPECT_EQ(view->contentView()->size(), QSize(200, 100));
    superview.resize(300, 120);
    EXPECT_EQ(view->size(), QSize(300, 120));
    EXPECT_EQ(view->contentView()->size(), QSize(300, 120));

    // Removing leaves the empty view in place.
    view->removeFromSuperview();
    EXPECT_EQ(view->parentWidget(), &superview);
    // Only the content is detached; the view itself remains a child of the superview.
    EXPECT_EQ(view->contentView()->parentWidget(), nullptr);

    // A missing interface: logged, not added.
    TestNibView missing;
    missing.name = QStringLiteral("NoSuchView");
    LogCapture log;
    EXPECT_FALSE(missing.initWithSuperview(&superview));
    EXPECT_EQ(missing.parentWidget(), nullptr);
    missing.awakeFromNib();
    // Both initWithSuperview() and awakeFromNib() try the load and log its failure, hence two
    // lines, while the message about the missing subview comes once.
    EXPECT_EQ(log.count(QStringLiteral("Nib named 'NoSuchView' failed loading from Class TestNibView")), 2);
    EXPECT_EQ(log.count(QStringLiteral("No subview found for view TestNibView")), 1);
}

#include "PaneControllerTest.moc"
