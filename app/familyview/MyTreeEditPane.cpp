/*
 * Connects the family view, the person list and the floating edit panels. The person shown is kept
 * in the pane's description; a choice in the list or a click on a card changes it and regenerates
 * the tree. The view reports to the pane through a delegate of callbacks, and the pane sends it
 * the display settings, limited to their ranges. At most one edit panel is current, held together
 * with the card or node it belongs to: scrolling the tree moves the panel, and moving the panel
 * scrolls the tree, with m_movingWidget keeping the two from answering each other.
 */
#include "familyview/MyTreeEditPane.h"

#include "familyview/MyTreeEditPaneFamilyEditWidget.h"
#include "familyview/MyTreeEditPaneFamilySearchPersonEditWidget.h"
#include "familyview/MyTreeEditPanePersonEditWidget.h"
#include "familyview/MyTreeEditPane_PersonContext.h"
#include "familyview/PersonContextView.h"
#include "familyview/PersonContextViewConnectionNode.h"
#include "familyview/PersonContextViewFamilySearchInterface.h"
#include "familyview/PersonContextViewFamilySearchPerson.h"
#include "familyview/PersonContextViewGhostPerson.h"
#include "familyview/PersonContextViewLocalPerson.h"

#include "editing/EditingSupport.h"
#include "familysearch/FamilySearchCoordinator.h"
#include "panes/AppImages.h"
#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"
#include "panes/ButtonsOptionsWidget.h"
#include "panes/FloatingWidgetWindow.h"
#include "panes/NibCache.h"
#include "panes/PathPaneContainerController.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"

#include "foundation/StringTables.h"
#include "model/Family.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QSpinBox>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

#ifdef GENORRA_HAS_XCB
#include <xcb/xcb.h>
#endif

namespace {

// The two sub-view names serve both to look the sub-views up in the container and, with a suffix,
// as keys for their default layout.
const QString kPersonContext = QStringLiteral("MyTreeEditPane_PersonContext");
const QString kPersonList = QStringLiteral("SharedSubView_PersonList");
const QString kPersonKey = QStringLiteral("personObject");
const QString kOpenEditWindowAfterCreate = QStringLiteral("openEditWindowAfterCreate");

// The depth the family view stays responsive with on a large database (the family view benchmark
// found none below this).
constexpr int kMaximumLevels = 40;

QString text(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// The lookup lives in a function-local static and is returned by reference, so
// setFamilySearchCoordinatorLookup can replace it for the whole process. The default one searches
// the open documents for the one that owns the given context and returns null when there is none.
MyTreeEditPane::CoordinatorLookup& coordinatorLookup()
{
    static MyTreeEditPane::CoordinatorLookup lookup = [](ManagedObjectContext* context) -> FamilySearchCoordinator* {
        MyDocumentController* controller = MyDocumentController::sharedDocumentController();
        if (!controller || !context)
            return nullptr;
        for (const auto& document : controller->documents())
            if (document->managedObjectContext() == context)
                return document->familySearchCoordinator();
        return nullptr;
    };
    return lookup;
}

// Moves the open panel along with the pane's window.
class WindowMoveFollower : public QObject
{
public:
    // The follower is a child of the window it watches, so Qt deletes it along with the window.
    // The window's present position is the starting point for the first difference.
    WindowMoveFollower(QWidget* window, std::function<void(QPoint)> moved) : QObject(window), m_last(window->pos()), m_moved(std::move(moved))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Move) {
            auto* window = static_cast<QWidget*>(watched);
            // Reports the distance from the last known position: a window going from (100, 100) to
            // (130, 90) gives (30, -10). The position is stored before the callback runs, so the
            // next move is measured from here.
            const QPoint delta = window->pos() - m_last;
            m_last = window->pos();
            if (!delta.isNull())
                m_moved(delta);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPoint m_last;
    std::function<void(QPoint)> m_moved;
};

} // namespace

MyTreeEditPane::MyTreeEditPane(const FunctionPaneDescriptionPtr& description)
    : BasePersonAwareEditPane(description, kPersonKey)
{
}

// The focused element is released before the panel is closed, so that widgetWillClose finds no
// view to centre while the pane is being destroyed. The options widget goes while the options view
// it was built on still exists.
MyTreeEditPane::~MyTreeEditPane()
{
    m_focusedElementForWidget.reset();
    delete m_delayedEditTimerForPerson;
    m_delayedEditTimerForPerson = nullptr;
    m_optionsWidget.reset();
    closeCurrentWidget();
    if (PersonContextView* view = personContextView())
        view->setDelegate({});
}

QString MyTreeEditPane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    QString name = text("_MyTreeEditPaneName");
    // Without a person, or with one whose full name is empty, the plain pane name is used.
    if (auto* person = EditingSupport::recordOfDescription<Person>(description, kPersonKey)) {
        const QString fullName = person->fullName();
        if (!fullName.isEmpty())
            name += QLatin1Char(' ') + fullName;
    }
    return name;
}

QImage MyTreeEditPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    return AppImages::iconNamed(QStringLiteral("MyTreeEditPaneListIcon.png")).pixmap(32, 32).toImage();
}

QVariantMap MyTreeEditPane::paneDefaults() const
{
    QVariantMap defaults;
    defaults.insert(QStringLiteral("availableFunctionPaneNames"), QStringList{kPersonContext, kPersonList});
    defaults.insert(QStringLiteral("openFunctionPaneNames"), QStringList{kPersonContext, kPersonList});
    defaults.insert(kPersonContext + QStringLiteral("_layoutGridPath"), QStringLiteral("L;0.8;V"));
    defaults.insert(kPersonList + QStringLiteral("_layoutGridPath"), QStringLiteral("R"));
    return defaults;
}

// Looks in this pane's own settings first, then in the pane defaults, and last in the base class.
// A new display setting needs its default here, its key in viewSettingKeys and a branch in
// forwardSetting.
QVariant MyTreeEditPane::classDefaultValueForKey(const QString& key) const
{
    static const QVariantMap settings{
        {QStringLiteral("personYSpacing"), 150},
        {QStringLiteral("personXWidth"), 70},
        {QStringLiteral("maxParentLevel"), 2},
        {QStringLiteral("maxChildLevel"), 2},
        {QStringLiteral("showPersonPictures"), true},
        {QStringLiteral("coloringMode"), 0},
        {QStringLiteral("extentTreeWithFamilySearchIfAvailable"), 1},
        {QStringLiteral("showPersonBirthDates"), true},
        {QStringLiteral("showPersonDeathDates"), false},
        {QStringLiteral("showPersonKinships"), false},
        {QStringLiteral("generationBandMode"), 0},
        {kOpenEditWindowAfterCreate, true},
    };
    const auto it = settings.constFind(key);
    if (it != settings.constEnd())
        return it.value();
    const QVariantMap defaults = paneDefaults();
    if (defaults.contains(key))
        return defaults.value(key);
    return BasePersonAwareEditPane::classDefaultValueForKey(key);
}

void MyTreeEditPane::didAssignPathPaneContainerController()
{
    // Not the record panes' rule: deleting the person shown does not end this pane.
    BaseFunctionPaneController::didAssignPathPaneContainerController();
}

// The settings the family view has setters for. openEditWindowAfterCreate is left out because the
// pane itself reads it, in openEditWindowForPerson.
const QStringList& MyTreeEditPane::viewSettingKeys()
{
    static const QStringList keys{QStringLiteral("personYSpacing"),      QStringLiteral("personXWidth"),
                                  QStringLiteral("maxParentLevel"),      QStringLiteral("maxChildLevel"),
                                  QStringLiteral("showPersonPictures"),  QStringLiteral("coloringMode"),
                                  QStringLiteral("extentTreeWithFamilySearchIfAvailable"),
                                  QStringLiteral("showPersonBirthDates"), QStringLiteral("showPersonDeathDates"),
                                  QStringLiteral("showPersonKinships"),  QStringLiteral("generationBandMode")};
    return keys;
}

// Brings a stored value into the range the view and the option controls work with: a
// maxParentLevel of 100 becomes 40, and a personXWidth of 10 becomes 40. A value that is not a
// number reads as 0 and then gets the lowest allowed value.
int MyTreeEditPane::clampedSettingValue(const QString& key, const QVariant& value)
{
    const int v = value.toInt();
    if (key == QLatin1String("personXWidth"))
        return std::clamp(v, 40, 200);
    if (key == QLatin1String("personYSpacing"))
        return std::clamp(v, 80, 400);
    if (key == QLatin1String("maxParentLevel") || key == QLatin1String("maxChildLevel"))
        return std::clamp(v, 0, kMaximumLevels);
    if (key == QLatin1String("coloringMode"))
        return std::clamp(v, 0, 3);
    if (key == QLatin1String("generationBandMode"))
        return std::clamp(v, 0, 2);
    // 0 none, 1 brief records; every other stored value asks for full records.
    if (key == QLatin1String("extentTreeWithFamilySearchIfAvailable"))
        return v == 0 || v == 1 ? v : 2;
    // The remaining keys are switches, reduced to 0 or 1.
    return v != 0 ? 1 : 0;
}

// Reads the current value of the setting, limits it and calls the matching setter. A key without a
// branch here has no effect on the view.
void MyTreeEditPane::forwardSetting(PersonContextView* view, const QString& key)
{
    const int v = clampedSettingValue(key, valueForKey(key));
    if (key == QLatin1String("personYSpacing"))
        view->setPersonYSpacing(v);
    else if (key == QLatin1String("personXWidth"))
        view->setPersonXWidth(v);
    else if (key == QLatin1String("maxParentLevel"))
        view->setMaxParentLevel(v);
    else if (key == QLatin1String("maxChildLevel"))
        view->setMaxChildLevel(v);
    else if (key == QLatin1String("showPersonPictures"))
        view->setShowPersonPictures(v != 0);
    else if (key == QLatin1String("coloringMode"))
        view->setColoringMode(v);
    else if (key == QLatin1String("extentTreeWithFamilySearchIfAvailable"))
        view->setExtentTreeWithFamilySearchIfAvailable(v);
    else if (key == QLatin1String("showPersonBirthDates"))
        view->setShowPersonBirthDates(v != 0);
    else if (key == QLatin1String("showPersonDeathDates"))
        view->setShowPersonDeathDates(v != 0);
    else if (key == QLatin1String("showPersonKinships"))
        view->setShowPersonKinships(v != 0);
    else if (key == QLatin1String("generationBandMode"))
        view->setGenerationBandMode(v);
}

void MyTreeEditPane::personContextViewDidAppear(PersonContextView* view)
{
    if (!view)
        return;
    // The callbacks hold a guarded pointer, because the view may still call them after the pane
    // has been destroyed; they then do nothing, or answer null or false.
    QPointer<MyTreeEditPane> self(this);
    PersonContextViewDelegate d;
    d.familySearchCoordinator = [self]() { return self ? self->familySearchCoordinator() : nullptr; };
    d.didClickIntoEmptySpace = [self] {
        if (self)
            self->didClickIntoEmptySpace();
    };
    d.didClickOnPerson = [self](PersonContextViewBasePerson* card) {
        if (self)
            self->didClickOnPerson(card);
    };
    d.didDoubleClickOnPerson = [self](PersonContextViewBasePerson* card) {
        if (self)
            self->didDoubleClickOnPerson(card);
    };
    d.didClickEditButtonForPerson = [self](PersonContextViewBasePerson* card) {
        if (self)
            self->didClickEditButtonForPerson(card);
    };
    // A right click does the same as the edit button, so the callback is copied.
    d.didRightClickOnPerson = d.didClickEditButtonForPerson;
    d.didClickEditButtonForFamilyConnection = [self](PersonContextViewConnectionNode* node) {
        if (self)
            self->didClickEditButtonForFamilyConnection(node);
    };
    d.didDoubleClickOnFamilyConnection = [self](PersonContextViewConnectionNode* node) {
        if (self)
            self->didDoubleClickOnFamilyConnection(node);
    };
    d.didClickOnGhost = [self](PersonContextViewGhostPerson* ghost) {
        if (self)
            self->didClickOnGhost(ghost);
    };
    d.personContextViewDidScroll = [self] {
        if (self)
            self->personContextViewDidScroll();
    };
    d.personContextViewBackgroundHasShadowOnLeftSide = [self] {
        return self && self->personContextViewBackgroundHasShadowOnLeftSide();
    };
    view->setDelegate(std::move(d));
    // All settings are sent before a tree is generated, so that the first one is already built
    // with them.
    for (const QString& key : viewSettingKeys())
        forwardSetting(view, key);
    // The list may have chosen its person before the view existed.
    if (Person* person = rootPersonObject(); person && !view->rootPerson())
        view->generateForRootPerson(person);
}

// A changed setting goes on to the view if there is one. Otherwise nothing is lost:
// personContextViewDidAppear sends all of them once the view exists. The base class hears of the
// change in either case.
void MyTreeEditPane::preferenceValueForKeyHasBeenChanged(const QString& key)
{
    if (viewSettingKeys().contains(key))
        if (PersonContextView* view = personContextView())
            forwardSetting(view, key);
    BasePersonAwareEditPane::preferenceValueForKeyHasBeenChanged(key);
}

// Sub-views ------------------------------------------------------------------------------------------

PersonContextView* MyTreeEditPane::personContextView() const
{
    // The sub-view is looked up on each call and not stored. The result is null while the
    // container or the sub-view is missing, so callers have to test it.
    FunctionPaneContainerView* container = functionPaneContainerView();
    auto* sub = container ? dynamic_cast<MyTreeEditPane_PersonContext*>(container->functionPaneSubViewControllerWithName(kPersonContext))
                          : nullptr;
    return sub ? sub->personContextView() : nullptr;
}

// Returned as a plain QObject; callers use dynamic_cast to reach the list interface, which also
// gives null for a missing list.
QObject* MyTreeEditPane::personList() const
{
    FunctionPaneContainerView* container = functionPaneContainerView();
    return container ? container->functionPaneSubViewControllerWithName(kPersonList) : nullptr;
}

// The person is read from the pane's description, where personListDidSelectPerson writes it. After
// a click on an online card the tree's root differs from it, since that path leaves the
// description alone.
Person* MyTreeEditPane::rootPersonObject() const
{
    return EditingSupport::recordOfDescription<Person>(functionPaneDescription().get(), kPersonKey);
}

// The buttons act on the list's selection and not on the tree's root. While an online person is at
// the root the list selection has been cleared, and there is no person for them.
Person* MyTreeEditPane::personToUseForBottomBarButtons() const
{
    auto* list = dynamic_cast<SharedSubView_PersonListInterface*>(personList());
    return list ? list->selectedPerson() : nullptr;
}

Family* MyTreeEditPane::familyToUseForBottomBarButtons() const
{
    Person* person = personToUseForBottomBarButtons();
    return person ? person->representativeFamily() : nullptr;
}

// May run more than once: the options view is loaded and bound the first time and then kept, while
// the button and the widget that shows the view are made anew for each bar.
void MyTreeEditPane::populateBottomButtonBar(ButtonBar* bar)
{
    BasePersonAwareEditPane::populateBottomButtonBar(bar);
    if (!bar)
        return;
    if (!m_optionsView) {
        if (const Nib* nib = NibCache::nibNamed(QStringLiteral("MyTreeEditPane"))) {
            for (QObject* o : nib->instantiateWithOwner(this)) {
                auto* top = qobject_cast<QWidget*>(o);
                QWidget* options = top ? top->findChild<QWidget*>(QStringLiteral("optionsView")) : nullptr;
                if (options) {
                    // Detached from its form first, because deleting the form's top object below
                    // would delete its children too.
                    options->setParent(nullptr);
                    // The view gets at least its size hint, and keeps a larger size the form has
                    // given it.
                    options->resize(options->sizeHint().expandedTo(options->size()));
                    m_optionsView.reset(options);
                }
                delete o;
            }
            bindOptionsView();
        }
    }
    if (!m_optionsView)
        return;
    auto* button = new ButtonBarButton(QStringLiteral("OptionsButton.png"), QString(), [this](ButtonBarButton*) { openOptionsWidget(); }, 40);
    button->setObjectName(QStringLiteral("optionsButton"));
    button->setButtonToolTip(text("_BaseOptionsAndFontsFunctionPaneController_OptionsButtonToolTip"));
    bar->addView(button, true, true);
    m_optionsButton = button;
    // The old widget is destroyed before the new one is built, so that two widgets never hold the
    // same options view.
    m_optionsWidget.reset();
    m_optionsWidget = std::make_unique<ChartOptionWidget>(m_optionsView.get());
}

// Fills the combo boxes, then ties each control to the setting that has the control's object name
// as its key. The items must be there before the loop, since setCurrentIndex selects nothing in an
// empty box.
void MyTreeEditPane::bindOptionsView()
{
    QWidget* options = m_optionsView.get();
    if (!options)
        return;
    BaseMyTreeEditPaneWidget::localizeFormTexts(options);
    // The index of an item is the stored value, so the order of the texts must not change: gender
    // is 0 and label is 3. The same holds for the two boxes below, whose values run from 0 to 2.
    if (auto* coloring = options->findChild<QComboBox*>(QStringLiteral("coloringMode")))
        for (const char* key : {"_MyTreeEditPane_Options_ColoringByGender", "_MyTreeEditPane_Options_ColoringByPedigree",
                                "_MyTreeEditPane_Options_ColoringByGeneration", "_MyTreeEditPane_Options_ColoringByLabel"})
            coloring->addItem(text(key));
    if (auto* bands = options->findChild<QComboBox*>(QStringLiteral("generationBandMode")))
        for (const char* key : {"_MyTreeEditPane_Options_BandsNone", "_MyTreeEditPane_Options_BandsPlain", "_MyTreeEditPane_Options_BandsColored"})
            bands->addItem(text(key));
    if (auto* online = options->findChild<QComboBox*>(QStringLiteral("extentTreeWithFamilySearchIfAvailable")))
        for (const char* key : {"_MyTreeEditPane_Options_OnlineRelativesNone", "_MyTreeEditPane_Options_OnlineRelativesBrief",
                                "_MyTreeEditPane_Options_OnlineRelativesFull"})
            online->addItem(text(key));
    QStringList keys = viewSettingKeys();
    keys.append(kOpenEditWindowAfterCreate);
    // Each control gets its value before its signal is connected, so that loading the options does
    // not write them back. A key without a matching control fails all three casts and is skipped.
    for (const QString& key : keys) {
        QWidget* control = options->findChild<QWidget*>(key);
        const int value = clampedSettingValue(key, valueForKey(key));
        if (auto* spin = qobject_cast<QSpinBox*>(control)) {
            spin->setValue(value);
            connect(spin, &QSpinBox::valueChanged, this, [this, key](int v) { setValue(v, key); });
        } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
            box->setChecked(value != 0);
            connect(box, &QCheckBox::toggled, this, [this, key](bool on) { setValue(on, key); });
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            combo->setCurrentIndex(value);
            // activated is emitted for a choice by the user and not for setCurrentIndex, so a
            // change made by code is not stored again.
            connect(combo, &QComboBox::activated, this, [this, key](int index) { setValue(index, key); });
        }
    }
}

void MyTreeEditPane::openOptionsWidget()
{
    if (!m_optionsWidget || !m_optionsButton)
        return;
    // The decision is taken at each opening, and the widget must be embedded before it is shown.
    if (panelsAreFrames())
        m_optionsWidget->embedInWidget(m_optionsButton->window());
    m_optionsWidget->showAttachedToView(m_optionsButton, QSizeF(-1, -1), FloatingWidgetAlignmentAboveLeft);
}

// The person list ------------------------------------------------------------------------------------

Person* MyTreeEditPane::personToSelectInitiallyForPersonList(QObject*)
{
    // The list starts with the person stored for the tree, so that the two agree from the
    // beginning.
    return rootPersonObject();
}

// With a person, makes them the root of the tree unless they already are. With null, the current
// tree stays, and the overlay for an empty database comes up only when there is no root and none
// is on its way.
void MyTreeEditPane::personListDidSelectPerson(Person* person)
{
    PersonContextView* view = personContextView();
    if (person) {
        if (view && view->rootPerson()) {
            PersonContextViewBasePerson* root = view->rootPerson();
            auto* local = dynamic_cast<PersonContextViewLocalPerson*>(root);
            // An online root has a FamilySearch id and is not a local card. It lets the choice go
            // through; a local root stops it when it shows the same person, and a root that is
            // neither local nor online always stops it.
            const bool online = !local && !root->familySearchID().isEmpty();
            if (local ? local->person() == person : !online)
                return;
        }
        // The open panel belongs to a card of the tree that is about to be replaced.
        closeCurrentWidget();
        // Stored before the tree and the display name are updated, because the pane's name is made
        // from this attribute.
        functionPaneDescription()->localFunctionPaneAttributes().insert(kPersonKey, person->variant());
        if (view) {
            // Takes away the overlay that may have been set while there was no person to show.
            view->setOverlayLayer(nullptr);
            view->generateForRootPerson(person);
        }
        if (PathPaneContainerController* controller = pathPaneContainerController())
            controller->manualUpdateForDisplayNameChange();
        return;
    }
    // didClickOnPerson clears the list selection when it turns to an online person; with a root in
    // place, that does not disturb the tree. The cast below picks the Person overload, since a
    // bare null would not say which one is meant.
    if (view && !view->rootPerson() && !view->isGeneratePending()) {
        view->generateForRootPerson(static_cast<Person*>(nullptr));
        FunctionPaneContainerView* container = functionPaneContainerView();
        if (auto* sub = container ? dynamic_cast<MyTreeEditPane_PersonContext*>(container->functionPaneSubViewControllerWithName(kPersonContext))
                                  : nullptr)
            view->setOverlayLayer(sub->noPersonsOverlayLayer());
    }
}

// Opens the full edit pane as the next pane of the path. A pane outside a path has no controller
// to append to, so nothing happens there.
void MyTreeEditPane::personListDidClickEditButtonForPerson(Person* person)
{
    if (!person || !pathPaneContainerController())
        return;
    auto description = FunctionPaneDescription::create(QStringLiteral("EditPersonPane"), functionPaneDescription()->managedObjectContext());
    description->localFunctionPaneAttributes().insert(kPersonKey, person->variant());
    pathPaneContainerController()->appendFunctionPaneWithFunctionPaneDescription(description);
}

bool MyTreeEditPane::shouldShowFamilySearchColumn()
{
    FamilySearchCoordinator* coordinator = familySearchCoordinator();
    return coordinator && coordinator->isLoggedIn();
}

// The family view's delegate ---------------------------------------------------------------------------

void MyTreeEditPane::setFamilySearchCoordinatorLookup(CoordinatorLookup lookup)
{
    // An empty function is allowed: familySearchCoordinator then returns null.
    coordinatorLookup() = std::move(lookup);
}

FamilySearchCoordinator* MyTreeEditPane::familySearchCoordinator() const
{
    return coordinatorLookup() ? coordinatorLookup()(managedObjectContext()) : nullptr;
}

void MyTreeEditPane::didClickIntoEmptySpace()
{
    closeCurrentWidget();
}

// A local card is selected through the list, so that list and tree agree; regenerating is left to
// personListDidSelectPerson, which is called directly when there is no list. An online card has no
// entry in the list, so the view itself is asked to generate from the id.
void MyTreeEditPane::didClickOnPerson(PersonContextViewBasePerson* card)
{
    if (!card)
        return;
    auto* list = dynamic_cast<SharedSubView_PersonListInterface*>(personList());
    if (auto* local = dynamic_cast<PersonContextViewLocalPerson*>(card)) {
        if (list)
            list->setSelectedPerson(local->person());
        else
            personListDidSelectPerson(local->person());
    } else {
        // The id is copied before the list selection changes, and the card is not used after that.
        const QString identifier = card->familySearchID();
        if (list)
            list->setSelectedPerson(nullptr);
        // Wrapped in a QVariant to choose the overload for online ids. A card without an id leaves
        // the tree as it is.
        if (PersonContextView* view = personContextView(); view && !identifier.isEmpty())
            view->generateForRootPerson(QVariant(identifier));
    }
    closeCurrentWidget();
}

void MyTreeEditPane::didDoubleClickOnPerson(PersonContextViewBasePerson* card)
{
    auto* local = dynamic_cast<PersonContextViewLocalPerson*>(card);
    if (local && local->person())
        personListDidClickEditButtonForPerson(local->person());
}

// Chooses the panel by the kind of card: a local card with a live record gets the person panel, a
// FamilySearch card the online one. Other cards get none, but the placeholders are removed all the
// same.
void MyTreeEditPane::didClickEditButtonForPerson(PersonContextViewBasePerson* card)
{
    if (!card)
        return;
    std::shared_ptr<BaseMyTreeEditPaneWidget> widget;
    if (auto* local = dynamic_cast<PersonContextViewLocalPerson*>(card)) {
        if (EditingSupport::isLiveRecord(local->person()))
            widget = std::make_shared<MyTreeEditPanePersonEditWidget>(local->person(), local, this);
    } else if (auto* online = dynamic_cast<PersonContextViewFamilySearchPerson*>(card)) {
        widget = std::make_shared<MyTreeEditPaneFamilySearchPersonEditWidget>(online->familySearchID(), online, familySearchCoordinator(), this);
    }
    if (widget)
        showMyTreeEditFloatingWidget(widget, card);
    if (PersonContextView* view = card->personContextView())
        view->removeGhostPersonsIfNecessary();
}

// A connection whose family is missing or deleted has nothing to edit, so it opens no panel and
// leaves the placeholders alone.
void MyTreeEditPane::didClickEditButtonForFamilyConnection(PersonContextViewConnectionNode* node)
{
    if (!node || !EditingSupport::isLiveRecord(node->family()))
        return;
    showMyTreeEditFloatingWidget(std::make_shared<MyTreeEditPaneFamilyEditWidget>(node->family(), this), node);
    if (PersonContextView* view = node->personContextView())
        view->removeGhostPersonsIfNecessary();
}

void MyTreeEditPane::didDoubleClickOnFamilyConnection(PersonContextViewConnectionNode* node)
{
    // Besides a live family this needs a path to append to, since the family opens in a pane of
    // its own and not in a floating panel.
    if (!node || !EditingSupport::isLiveRecord(node->family()) || !pathPaneContainerController())
        return;
    auto description = FunctionPaneDescription::create(QStringLiteral("EditFamilyPane"), functionPaneDescription()->managedObjectContext());
    description->localFunctionPaneAttributes().insert(QStringLiteral("familyObject"), node->family()->variant());
    pathPaneContainerController()->appendFunctionPaneWithFunctionPaneDescription(description);
}

void MyTreeEditPane::didClickOnGhost(PersonContextViewGhostPerson* ghost)
{
    if (ghost)
        createRelativeWithRole(ghost->role());
}

// Creates a person and links them to the local root person: role 0 is a son, 1 a daughter, 2 a
// father, 3 a mother and 4 a partner. An existing family is used where one fits, otherwise a new
// one is made. Returns null when the root is an online person or the role is out of range.
Person* MyTreeEditPane::createRelativeWithRole(int role)
{
    PersonContextView* view = personContextView();
    auto* root = view ? dynamic_cast<PersonContextViewLocalPerson*>(view->rootPerson()) : nullptr;
    Person* r = root ? root->person() : nullptr;
    ManagedObjectContext* context = managedObjectContext();
    // Checked before anything is created, so that a refused call leaves no stray record behind.
    if (!r || !context || !EditingSupport::isLiveRecord(r) || role < 0 || role > 4)
        return nullptr;
    const bool rootIsFemale = r->isFemale();
    const auto newFamily = [context] { return dynamic_cast<Family*>(ContextFamily::createNewFamily(context)); };
    auto* person = dynamic_cast<Person*>(ContextPersons::createNewPerson(context));
    if (!person)
        return nullptr;
    const QString man = QStringLiteral("man");
    const QString woman = QStringLiteral("woman");

    switch (role) {
    case 0:
    case 1: {
        if (role == 1)
            person->setIsFemale(true);
        // A child goes into the first family in which the root is a parent. If there is none, a
        // new family gets the root in the slot for their sex: woman for a female root, otherwise
        // man.
        const QList<Family*> families = r->familiesWithPersonAsParent();
        Family* family = families.isEmpty() ? nullptr : families.first();
        if (!family) {
            family = newFamily();
            family->setToOne(r, rootIsFemale ? woman : man);
        }
        family->addChildToFamily(person);
        break;
    }
    case 2:
    case 3: {
        const QString slot = role == 2 ? man : woman;
        if (role == 3)
            person->setIsFemale(true);
        Family* family = nullptr;
        // Looks for the first family of the root's parents in which the wanted slot is empty. A
        // root whose only such family has a mother but no father gets the new father there, beside
        // her; if both slots are taken, the root becomes a child of a second family.
        for (Family* f : r->familiesWithPersonAsChild())
            if (!(role == 2 ? f->man() : f->woman())) {
                family = f;
                break;
            }
        if (!family) {
            family = newFamily();
            family->addChildToFamily(r);
        }
        family->setToOne(person, slot);
        break;
    }
    case 4: {
        // The partner gets the opposite sex and so the opposite slot. A family where the root is
        // the only parent is completed before a new one is made, which keeps its children with the
        // couple.
        person->setIsFemale(!rootIsFemale);
        Family* family = nullptr;
        for (Family* f : r->familiesWithPersonAsParent())
            if (!(rootIsFemale ? f->man() : f->woman())) {
                family = f;
                break;
            }
        if (!family) {
            family = newFamily();
            family->setToOne(r, rootIsFemale ? woman : man);
        }
        family->setToOne(person, rootIsFemale ? man : woman);
        break;
    }
    default:
        break;
    }
    // The root's last name is a starting value for each role, the partner and the mother included.
    // It does not replace a name the new person already has.
    if (person->lastName().isEmpty() && !r->lastName().isEmpty())
        person->setLastName(r->lastName());
    // The changes are processed before the tree is regenerated, and the panel opens a little
    // later, since it needs the card of the new person.
    context->processPendingChanges();
    view->regenerate();
    openEditWindowForPerson(person, 0.1);
    return person;
}

// Keeps the panel beside its card while the tree scrolls. With the card at (500, 400) on screen
// the panel goes to (450, 340). The flag stops the move from coming back through
// widgetFrameChanged and scrolling the tree again.
void MyTreeEditPane::personContextViewDidScroll()
{
    if (!m_currentWidget || !m_focusedElementForWidget || m_movingWidget)
        return;
    const QPointF p = m_focusedElementForWidget->positionOnScreen();
    m_movingWidget = true;
    m_currentWidget->moveToPoint(BaseFloatingWidget::fromGlobal(QPointF(p.x() - 50, p.y() - 60)));
    m_movingWidget = false;
}

bool MyTreeEditPane::personContextViewBackgroundHasShadowOnLeftSide() const
{
    QWidget* view = functionPaneContainerView();
    QWidget* window = view ? view->window() : nullptr;
    // Tested by class name through Qt's meta-object, so the main window's header is not needed
    // here.
    return window && window->inherits("MainWindow");
}

// Panels ---------------------------------------------------------------------------------------------

PersonContextViewBaseElement* MyTreeEditPane::focusedElementForWidget() const
{
    return m_focusedElementForWidget.get();
}

// Closes the panel that is open and shows the new one beside the element. The order matters:
// placeholders go, then the old panel, and only then is the position read and the new panel
// stored, because closeCurrentWidget clears both members.
void MyTreeEditPane::showMyTreeEditFloatingWidget(const std::shared_ptr<BaseMyTreeEditPaneWidget>& widget,
                                                  PersonContextViewBaseElement* element)
{
    if (!widget || !element)
        return;
    // Placeholders go first: the cards close up without them, and the panel belongs where its card ends up.
    if (PersonContextView* view = element->personContextView())
        view->removeGhostPersonsIfNecessary();
    closeCurrentWidget();
    const QPointF p = element->positionOnScreen();
    // Shared ownership keeps the element valid while the panel is open, even if the tree drops it
    // when it is regenerated.
    m_focusedElementForWidget = std::static_pointer_cast<PersonContextViewBaseElement>(element->shared_from_this());
    m_currentWidget = widget;
    BaseMyTreeEditPaneWidget* raw = widget.get();
    // The lambda captures the raw pointer. A shared pointer would be held by the panel's own
    // connection and keep the panel alive.
    connect(raw, &BaseFloatingWidget::widgetWillClose, this, [this, raw] { widgetWillClose(raw); });
    widget->createNibAndWindow();
    QWidget* paneWindow = functionPaneContainerView() ? functionPaneContainerView()->window() : nullptr;
    if (paneWindow && panelsAreFrames()) {
        // Inside the window it moves with it by itself.
        widget->embedInWidget(paneWindow);
    } else if (FloatingWidgetWindow* window = widget->widgetWindow(); window && paneWindow) {
        // winId makes Qt create the native window; before that windowHandle returns null. The
        // transient parent tells the window system that the panel belongs to the pane's window.
        window->winId();
        if (window->windowHandle() && paneWindow->windowHandle())
            window->windowHandle()->setTransientParent(paneWindow->windowHandle());
        // The follower belongs to the pane's window and can outlive the panel, so it holds the
        // panel by a guarded pointer and moves it only while it is open.
        QPointer<BaseMyTreeEditPaneWidget> weak(raw);
        new WindowMoveFollower(paneWindow, [weak](QPoint delta) {
            if (weak && weak->isOpen() && weak->widgetWindow())
                weak->widgetWindow()->move(weak->widgetWindow()->pos() + delta);
        });
    }
    // Placing the panel sends move events of its own; the flag keeps them from scrolling the tree.
    m_movingWidget = true;
    widget->showAtPoint(BaseFloatingWidget::fromGlobal(QPointF(p.x() - 50, p.y() - 60)));
    m_movingWidget = false;
}

namespace {
// No value means that the platform decides; true or false replaces that decision.
std::optional<bool>& panelsAreFramesOverride()
{
    static std::optional<bool> frames;
    return frames;
}
} // namespace

// Translucent windows blend with what lies below them only where a compositing manager runs; on a
// bare X server their clear parts show black. Asked each time: compositing can be switched on and off.
bool x11WithoutCompositor()
{
#ifdef GENORRA_HAS_XCB
    // On other platforms there is no X11 interface. The answer is then false, as it is below when
    // a request to the server fails.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    // Only the screen number is wanted, because the compositing manager's selection is named per
    // screen, such as _NET_WM_CM_S0 for screen 0. The null name stands for the DISPLAY variable,
    // and the host string that xcb allocates has to be freed here.
    if (xcb_parse_display(nullptr, &host, &display, &screen))
        std::free(host);
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    // The argument 1 asks only for an atom that already exists, so the question does not create it
    // on the server.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return true; // no compositing manager has run on this server yet
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner)
        return false;
    // A running compositing manager owns the selection, so no owner means that there is none.
    const bool none = owner->owner == XCB_NONE;
    std::free(owner);
    return none;
#else
    return false;
#endif
}

// A value set for tests wins. Wayland does not let a program place its top-level windows on the
// screen, which a panel that follows its card depends on, so there the panels are embedded. On X11
// it depends on the compositing manager.
bool MyTreeEditPane::panelsAreFrames()
{
    if (panelsAreFramesOverride())
        return *panelsAreFramesOverride();
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    return platform == QLatin1String("xcb") && x11WithoutCompositor();
}

void MyTreeEditPane::setPanelsAreFramesForTesting(std::optional<bool> frames)
{
    panelsAreFramesOverride() = frames;
}

// When the panel reports its closing, widgetWillClose has already cleared both members, and the
// resets below have no effect.
void MyTreeEditPane::closeCurrentWidget()
{
    if (m_currentWidget)
        m_currentWidget->close();
    // A panel that never opened does not report its closing.
    m_currentWidget.reset();
    m_focusedElementForWidget.reset();
}

// Ignores a panel that is no longer the current one, so that a late report cannot clear its
// successor.
void MyTreeEditPane::widgetWillClose(BaseMyTreeEditPaneWidget* widget)
{
    if (!m_currentWidget || m_currentWidget.get() != widget)
        return;
    // The view is fetched before the element is released, because it is reached through the
    // element. It is centred last, when the pane no longer holds a panel, in case following the
    // panel has scrolled the cards out of sight.
    PersonContextView* view = m_focusedElementForWidget ? m_focusedElementForWidget->personContextView() : nullptr;
    m_focusedElementForWidget.reset();
    m_currentWidget.reset();
    if (view)
        view->centerViewIfNoPersonIsVisible();
}

// The reverse of personContextViewDidScroll: scrolls the tree so that the card stays beside a
// panel the user has moved. With the card at (500, 400) and the panel dragged from (450, 340) to
// (470, 340), the difference is (20, 0).
void MyTreeEditPane::widgetFrameChanged()
{
    if (!m_currentWidget || !m_focusedElementForWidget || m_movingWidget || !m_currentWidget->widgetWindow())
        return;
    PersonContextView* view = m_focusedElementForWidget->personContextView();
    if (!view)
        return;
    const QRect f = m_currentWidget->windowGlobalGeometry();
    const QPointF p = m_focusedElementForWidget->positionOnScreen();
    const QPointF delta(f.x() + 50 - p.x(), f.y() + 60 - p.y());
    // Window positions are whole numbers while card positions can have fractions, so differences
    // below half a pixel are taken as none.
    if (std::abs(delta.x()) < 0.5 && std::abs(delta.y()) < 0.5)
        return;
    view->scrollViewByDelta(delta, false);
}

// Opens the edit panel for a person after a delay in seconds, so 0.1 gives 100 ms. Only one
// opening can be pending: a new call replaces the earlier one, and a null person just cancels it.
// With the setting switched off the call returns before touching a pending timer.
void MyTreeEditPane::openEditWindowForPerson(Person* person, double afterDelay)
{
    if (!valueForKey(kOpenEditWindowAfterCreate).toBool())
        return;
    delete m_delayedEditTimerForPerson;
    m_delayedEditTimerForPerson = nullptr;
    if (!person)
        return;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(int(afterDelay * 1000));
    // The record is kept as a variant and not as a pointer, because it may be deleted before the
    // timer fires.
    const QVariant personVariant = person->variant();
    connect(timer, &QTimer::timeout, this, [this, personVariant] { delayedEditTimerForPersonFired(personVariant); });
    m_delayedEditTimerForPerson = timer;
    timer->start();
}

void MyTreeEditPane::delayedEditTimerForPersonFired(const QVariant& personVariant)
{
    if (m_delayedEditTimerForPerson) {
        // Deleted later and not at once, since this runs inside the timer's own signal.
        m_delayedEditTimerForPerson->deleteLater();
        m_delayedEditTimerForPerson = nullptr;
    }
    auto* person = dynamic_cast<Person*>(ManagedObject::fromVariant(personVariant));
    PersonContextView* view = personContextView();
    // The person may have been deleted during the wait, for example by an undo, and the view may
    // be gone as well.
    if (!view || !EditingSupport::isLiveRecord(person))
        return;
    // A tree still waiting to be generated has no card for the new person yet, so it is generated
    // now. If there is still no card for them, no panel opens.
    if (view->isGeneratePending())
        view->flushPendingGenerate();
    if (PersonContextViewBasePerson* card = view->personContextViewPersonForPerson(person->variant()))
        didClickEditButtonForPerson(card);
}

void MyTreeEditPane::flushFamilySearchCache()
{
    if (PersonContextView* view = personContextView())
        if (PersonContextViewFamilySearchInterface* interface = view->familySearchInterface())
            interface->flushCache();
}

// Opens the comparison of an online person with a local one and reports whether it did. It refuses
// an empty id, a pane outside a path, and a program in which the comparison pane's class is not
// registered. The local person may be null; the pane then gets only the online id.
bool MyTreeEditPane::appendComparePane(const QString& familySearchID, Person* localPerson)
{
    const QString name = QStringLiteral("FamilySearchPersonComparePane");
    PathPaneContainerController* controller = pathPaneContainerController();
    if (!controller || familySearchID.isEmpty() || !FunctionPaneClass::classNamed(name))
        return false;
    auto description = FunctionPaneDescription::create(name, functionPaneDescription()->managedObjectContext());
    description->localFunctionPaneAttributes().insert(QStringLiteral("familySearchPersonID"), familySearchID);
    if (localPerson)
        description->localFunctionPaneAttributes().insert(QStringLiteral("localPerson"), localPerson->variant());
    controller->appendFunctionPaneWithFunctionPaneDescription(description);
    return true;
}

// Takes the same way as a click on a local card: through the list if there is one, otherwise
// straight to the handler for its selection.
void MyTreeEditPane::selectPersonInList(Person* person)
{
    if (auto* list = dynamic_cast<SharedSubView_PersonListInterface*>(personList()))
        list->setSelectedPerson(person);
    else
        personListDidSelectPerson(person);
}
