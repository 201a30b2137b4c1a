/*
 * Hosts a 3D family tree beside a person list, a list of the focused person's relatives and two
 * steering pads. A click in the tree goes to the person list, whose answer focuses the person,
 * while a click on a relative focuses directly. Focusing marks the box, reveals the sub-tree if
 * the setting asks for it, stores the person in the pane's attributes and refills the relatives.
 * Changed settings reach the tree through preferenceValueForKeyHasBeenChanged. The pane finds its
 * sub-views by name in the container, and a lookup can give null at any time before they are
 * built.
 */
#include "VirtualTreeChartPane.h"

#include "SegmentedControl.h"

#include "ui_VirtualTreeChartPane.h"

#include "panes/AppImages.h"
#include "panes/AppRegistration.h"
#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"
#include "panes/GeometryText.h"
#include "panes/NibCache.h"
#include "panes/PathPaneContainerController.h"
#include "panes/UIBindingsController.h"

#include "GLEngineInput.h"
#include "foundation/StringTables.h"
#include "model/Family.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

// Debug lines are off unless asked for (QT_LOGGING_RULES): they name persons.
Q_LOGGING_CATEGORY(lcVirtualTreePane, "genorra.tree3d.pane", QtInfoMsg)

namespace {

// These names are both the lookup keys of the sub-views in the container and the prefixes of the
// layout keys in the class defaults, so a changed name must change in both uses together.
const QString kMainView = QStringLiteral("VirtualTreeChartPane_MainView");
const QString kPersonList = QStringLiteral("SharedSubView_PersonList");
const QString kPersonScope = QStringLiteral("VirtualTreeChartPane_PersonScope");
const QString kNavigation = QStringLiteral("VirtualTreeChartPane_Navigation");
// The key of the focused person in the pane's local attributes. The person list's first selection
// is read back from it, and the edit pane is handed its person under the same key.
const QString kPersonKey = QStringLiteral("personObject");
// The scope setting: 0 shows all trees, 1 the large scope, 2 the small one. The values equal the
// segment ids of the switch in the bottom bar.
const QString kReveal = QStringLiteral("revealOnlySubTree");

QString text(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Localizable"));
}

// A static inside the function is built at its first use, so the factory can be set at any point
// of the start-up. It is returned by reference because setViewFactory assigns to it.
VirtualTreeChartPane_MainView::ViewFactory& viewFactory()
{
    static VirtualTreeChartPane_MainView::ViewFactory factory;
    return factory;
}

// Texts of the form are string-table keys.
void localizeTexts(QWidget* root)
{
    // Just a leading underscore marks a key; any other text in the form is kept as it stands.
    auto look = [](const QString& t) { return t.startsWith(QLatin1Char('_')) ? text(t) : t; };
    for (QLabel* label : root->findChildren<QLabel*>())
        label->setText(look(label->text()));
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
        button->setText(look(button->text()));
    for (QComboBox* box : root->findChildren<QComboBox*>())
        for (int i = 0; i < box->count(); ++i)
            box->setItemText(i, look(box->itemText(i)));
}

// Finds the handle the view itself holds for a box known by its raw pointer, comparing addresses
// through the list of mesh objects. A null view, a null object or an object not in the list gives
// null.
GLEngineMeshObjectPtr sharedObject(const VirtualTree_3DView* view, const GLEngineMeshObject* object)
{
    if (!view || !object)
        return nullptr;
    for (const GLEngineMeshObjectPtr& candidate : view->meshObjects()) {
        if (candidate.get() == object)
            return candidate;
    }
    return nullptr;
}

void registerVirtualTree()
{
    NibCache::registerNib(QStringLiteral("VirtualTreeChartPane"), [](QObject* owner) {
        QList<QObject*> objects;
        auto* content = new FunctionPaneContainerView(QRectF(0, 0, 800, 600));
        content->setObjectName(QStringLiteral("contentView"));
        content->setFunctionPaneController(qobject_cast<BaseFunctionPaneController*>(owner));
        objects.append(content);
        // The unique_ptr frees the options widget should the set-up throw; release then hands it
        // over to whoever receives the list of objects.
        auto options = std::make_unique<QWidget>();
        Ui::VirtualTreeChartPane form;
        form.setupUi(options.get());
        options->setObjectName(QStringLiteral("optionsView"));
        localizeTexts(options.get());
        objects.append(options.release());
        return objects;
    });
    FunctionPaneClass::registerClass<VirtualTreeChartPane>();
    SubViewClass::registerClass<VirtualTreeChartPane_MainView>();
    SubViewClass::registerClass<VirtualTreeChartPane_PersonScope>();
    SubViewClass::registerClass<VirtualTreeChartPane_Navigation>();
}

} // namespace

GENORRA_APP_REGISTRATION("tree3d", registerVirtualTree)

// Pane ---------------------------------------------------------------------------------------------

VirtualTreeChartPane::VirtualTreeChartPane(const FunctionPaneDescriptionPtr& description)
    : BaseOptionsAndFontsFunctionPaneController(description)
{
}

VirtualTreeChartPane::~VirtualTreeChartPane()
{
    // Late layout notices must not reach a pane that is going.
    if (VirtualTree_3DView* view = treeView())
        view->setAlignmentNotifications({}, {});
    m_currentlyFocusedPerson = nullptr;
}

QString VirtualTreeChartPane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return text(QStringLiteral("_VirtualTreeChartPaneName"));
}

QImage VirtualTreeChartPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    return AppImages::iconNamed(QStringLiteral("VirtualTreeChartListIcon.png")).pixmap(32, 32).toImage();
}

// Looks the key up in a table that is built once, at the first call. A key that is not in it, such
// as alignmentMode, is answered by the base class.
QVariant VirtualTreeChartPane::classDefaultValueForKey(const QString& key) const
{
    static const QHash<QString, QVariant> defaults{
        {QStringLiteral("openFunctionPaneNames"), QStringList{kMainView, kPersonList, kPersonScope, kNavigation}},
        {QStringLiteral("availableFunctionPaneNames"), QStringList{kMainView, kPersonList, kPersonScope, kNavigation}},
        {kMainView + QStringLiteral("_layoutGridPath"), QStringLiteral("L;0.99;V")},
        {kPersonList + QStringLiteral("_layoutGridPath"), QStringLiteral("R")},
        {kPersonScope + QStringLiteral("_layoutGridPath"), QStringLiteral("R")},
        {kNavigation + QStringLiteral("_layoutGridPath"), QStringLiteral("R/L;0.99;H")},
        {QStringLiteral("LightingMode"), 0},
        {QStringLiteral("boxModel"), 3},
        {QStringLiteral("connectionsThickness"), 100},
        {QStringLiteral("showPersonPictures"), false},
        {QStringLiteral("connectionsColor"), 0},
        {QStringLiteral("personColor"), 6},
        {QStringLiteral("showDeadPersonsDarker"), false},
        {QStringLiteral("parentsDistance"), 8},
        {QStringLiteral("childsDistance"), 10},
        {kReveal, 0},
    };
    const auto it = defaults.constFind(key);
    if (it != defaults.constEnd())
        return *it;
    return BaseOptionsAndFontsFunctionPaneController::classDefaultValueForKey(key);
}

void VirtualTreeChartPane::nibDidLoad()
{
    BaseOptionsAndFontsFunctionPaneController::nibDidLoad();
    if (QWidget* options = optionsView()) {
        auto* bindings = new UIBindingsController(options, this);
        bindings->bindDynamicProperties();
        setUIBindingsController(bindings);
    }
}

// This and the two getters below convert whatever valueForKey gives. By the rules of QVariant, a
// missing or unconvertible value reads as 0 or false and raises no error.
int VirtualTreeChartPane::integerForKey(const QString& key) const
{
    return valueForKey(key).toInt();
}

double VirtualTreeChartPane::floatForKey(const QString& key) const
{
    return valueForKey(key).toDouble();
}

bool VirtualTreeChartPane::boolForKey(const QString& key) const
{
    return valueForKey(key).toBool();
}

ManagedObjectContext* VirtualTreeChartPane::managedObjectContext() const
{
    return BaseOptionsAndFontsFunctionPaneController::managedObjectContext();
}

FunctionPaneContainerView* VirtualTreeChartPane::functionPaneContainerView() const
{
    return outlet<FunctionPaneContainerView>(QStringLiteral("contentView"));
}

// Walks from the container to the main sub-view and on to its 3D view anew at each call. The
// result is null until all of them exist, so callers have to check it.
VirtualTree_3DView* VirtualTreeChartPane::treeView() const
{
    FunctionPaneContainerView* container = functionPaneContainerView();
    auto* main = container ? dynamic_cast<VirtualTreeChartPane_MainView*>(container->functionPaneSubViewControllerWithName(kMainView))
                           : nullptr;
    return main ? main->mainView3DView() : nullptr;
}

VirtualTreeChartPane_PersonScope* VirtualTreeChartPane::personScope() const
{
    FunctionPaneContainerView* container = functionPaneContainerView();
    return container ? dynamic_cast<VirtualTreeChartPane_PersonScope*>(container->functionPaneSubViewControllerWithName(kPersonScope))
                     : nullptr;
}

VirtualTreeChartPane_Navigation* VirtualTreeChartPane::navigation() const
{
    FunctionPaneContainerView* container = functionPaneContainerView();
    return container ? dynamic_cast<VirtualTreeChartPane_Navigation*>(container->functionPaneSubViewControllerWithName(kNavigation))
                     : nullptr;
}

QObject* VirtualTreeChartPane::personList() const
{
    FunctionPaneContainerView* container = functionPaneContainerView();
    return container ? container->functionPaneSubViewControllerWithName(kPersonList) : nullptr;
}

void VirtualTreeChartPane::contentViewDidAddToSuperView()
{
    // With the field cleared, the focusing below starts without a previous box to unmark.
    m_currentlyFocusedPerson = nullptr;
    BaseOptionsAndFontsFunctionPaneController::contentViewDidAddToSuperView();
    // From here on a 3D view that is made later triggers the focusing itself, in
    // mainViewDidMake3DView.
    m_contentPlaced = true;
    focusListsPersonAndApplyReveal();
}

void VirtualTreeChartPane::focusListsPersonAndApplyReveal()
{
    // The list may have chosen its person before the content was placed: whichever comes first, the
    // list's person ends focused with the reveal setting applied.
    Person* selected = nullptr;
    if (auto* list = dynamic_cast<SharedSubView_PersonListInterface*>(personList()))
        selected = list->selectedPerson();
    if (selected)
        focusOnPerson(selected);
    // Treating the reveal setting as changed focuses the current person again, reveals all trees
    // when the setting is 0 and checks the matching segment. It runs without a selected person
    // too, so that the tree and the switch still follow the setting.
    preferenceValueForKeyHasBeenChanged(kReveal);
}

// Takes the view as an argument because it is called while the main sub-view is still building its
// content, when a lookup through the container need not find it yet.
void VirtualTreeChartPane::mainViewDidMake3DView(VirtualTree_3DView* view)
{
    // Without its distances a layout divides by zero.
    applyDistancesAndModeTo(view);
    // Before the content is placed there is nothing to do here: contentViewDidAddToSuperView will
    // do the focusing.
    if (!m_contentPlaced)
        return;
    // The sub-views are made when the content first shows, which for a window opened hidden (a
    // database reopened) is after it was placed: once they all exist, what placing does happens.
    QTimer::singleShot(0, this, [this] {
        // The pane is the timer's context object, so the call is dropped if the pane is destroyed
        // first. The 3D view can be absent even when the pane lives on, hence the check.
        if (treeView())
            focusListsPersonAndApplyReveal();
    });
}

void VirtualTreeChartPane::applyDistancesAndMode()
{
    applyDistancesAndModeTo(treeView());
}

void VirtualTreeChartPane::applyDistancesAndModeTo(VirtualTree_3DView* view)
{
    if (!view)
        return;
    view->setParentsDistance(float(floatForKey(QStringLiteral("parentsDistance"))));
    view->setChildsDistance(float(floatForKey(QStringLiteral("childsDistance"))));
    view->setAlignmentMode(integerForKey(QStringLiteral("alignmentMode")));
}

// Brings the tree in line with a changed setting by the cheapest step that is enough: new meshes
// for the shape settings, new colours for the colour settings, a new layout for distances and
// mode. Distances and mode are handed to the view first, whatever the key, so a layout started
// below works with the current ones. The base class hears of the change last.
void VirtualTreeChartPane::preferenceValueForKeyHasBeenChanged(const QString& key)
{
    applyDistancesAndMode();
    VirtualTree_3DView* view = treeView();
    if (view) {
        if (key == QLatin1String("boxModel") || key == QLatin1String("connectionsThickness")
            || key == QLatin1String("showPersonPictures")) {
            view->resetObjectMeshs();
            view->resetTiming();
        } else if (key == QLatin1String("connectionsColor") || key == QLatin1String("personColor")
                   || key == QLatin1String("showDeadPersonsDarker")) {
            view->resetObjectColors();
            view->resetTiming();
        } else if (key == QLatin1String("parentsDistance") || key == QLatin1String("childsDistance")
                   || key == QLatin1String("alignmentMode")) {
            // The order matters: the running layout is stopped before the target positions are
            // reset, so that it does not go on working on them, and the new run starts after both
            // resets.
            view->stopThreadedAlign();
            view->resetTargetPositions();
            view->resetTiming();
            view->startThreadedAlign();
            // After a new layout the sub-tree is revealed again around the same person. With the
            // setting at 0 no sub-tree is singled out, so this is skipped.
            if (m_currentlyFocusedPerson && integerForKey(kReveal) != 0)
                focusOnPerson(m_currentlyFocusedPerson);
        }
    }
    // Stands outside the check for the view, because the relatives list and the switch must follow
    // the setting even while there is no 3D view.
    if (key == kReveal) {
        // The pointer is passed by value, so focusOnPerson can clear the field and then set it
        // again from its parameter. If nobody is focused, this empties the relatives list.
        focusOnPerson(m_currentlyFocusedPerson);
        // focusOnPerson reveals nothing when the setting is 0, so trees hidden under an earlier
        // scope are brought back here.
        if (integerForKey(kReveal) == 0 && view)
            view->revealAllTrees();
        if (m_subTreeSegmentedControl) {
            // Checking a button in code does not emit idClicked, so this does not store the
            // setting a second time. An id without a button gives null and leaves the switch as it
            // was.
            if (QAbstractButton* button = m_subTreeSegmentedControl->button(integerForKey(kReveal)))
                button->setChecked(true);
        }
    }
    BaseOptionsAndFontsFunctionPaneController::preferenceValueForKeyHasBeenChanged(key);
}

// Moves the focus from the current person to another one, or to nobody when given null. The old
// box is unmarked first, so at most one box is marked by this pane. Without a 3D view the person
// is still remembered, stored and shown in the relatives list.
void VirtualTreeChartPane::focusOnPerson(Person* person)
{
    VirtualTreeChartPane_PersonScope* scope = personScope();
    VirtualTree_3DView* view = treeView();
    if (m_currentlyFocusedPerson) {
        if (VirtualTree_Person* box = view ? view->personBoxForPerson(m_currentlyFocusedPerson) : nullptr)
            box->setFocused(false);
        m_currentlyFocusedPerson = nullptr;
    }
    if (person) {
        VirtualTree_Person* box = view ? view->personBoxForPerson(person) : nullptr;
        const int reveal = integerForKey(kReveal);
        // Setting 1, the large scope, passes 5 and setting 2, the small one, passes 3. This comes
        // before the focusing below, so the box's sub-tree is already revealed when the view turns
        // to it.
        if (view && reveal != 0)
            view->revealSubTreeForBox(box, reveal == 1 ? 5 : 3);
        m_currentlyFocusedPerson = person;
        if (view) {
            // A person without a box in the tree gives a null handle here, and then no box is
            // marked either.
            view->focusOnMeshObject(sharedObject(view, box));
            if (box)
                box->setFocused(true);
        }
        // personToSelectInitiallyForPersonList reads this entry back. Focusing nobody leaves the
        // entry alone; removing it is left to personListDidSelectPerson.
        functionPaneDescription()->localFunctionPaneAttributes().insert(kPersonKey, person->variant());
    }
    // Runs for null as well, which empties the relatives list.
    if (scope)
        scope->rebuildForPerson(person);
}

// Showing the spinner also starts its timer, through its showEvent, and hiding it stops the timer
// again. There is no spinner until the bottom bar has been filled, hence the checks here and in
// alignmentDidEnd.
void VirtualTreeChartPane::alignmentDidStart()
{
    if (m_progressIndicator)
        m_progressIndicator->show();
}

void VirtualTreeChartPane::alignmentDidEnd()
{
    if (m_progressIndicator)
        m_progressIndicator->hide();
}

void VirtualTreeChartPane::saveAsPNGButton()
{
    VirtualTree_3DView* view = treeView();
    if (!view)
        return;
    // The pane's name, as one file name: no folder in it.
    QString name = displayNameWithDescription(functionPaneDescription().get()).trimmed();
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.remove(QChar(0));
    // Leading dots would make a hidden file on Unix-like systems. The slash is replaced earlier,
    // so "../Tree" first becomes "..-Tree" and then "-Tree". A name made of dots alone ends up
    // empty.
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    view->saveAsImage(name);
}

void VirtualTreeChartPane::openAsFullScreenButton()
{
    if (VirtualTree_3DView* view = treeView())
        view->openAsFullScreen();
}

// The segment's id, 0 to 2, is stored as the setting itself, so the order of the titles in
// populateBottomButtonBar fixes what each value means.
void VirtualTreeChartPane::subTreeSegmentedControlChanged(int segment)
{
    setValue(segment, kReveal);
}

void VirtualTreeChartPane::main3DViewSelectedPerson(Person* person)
{
    // The list answers with personListDidSelectPerson, which focuses.
    if (auto* list = dynamic_cast<SharedSubView_PersonListInterface*>(personList()))
        list->setSelectedPerson(person);
}

// Opens the editor of the person selected in the list; the person passed in is not used. In full
// screen nothing opens.
void VirtualTreeChartPane::main3DViewDoubleClickedPerson(Person*)
{
    VirtualTree_3DView* view = treeView();
    if (view && view->isFullScreen())
        return;
    auto* list = dynamic_cast<SharedSubView_PersonListInterface*>(personList());
    Person* selected = list ? list->selectedPerson() : nullptr;
    PathPaneContainerController* controller = pathPaneContainerController();
    if (!selected || !controller)
        return;
    // The record itself says which pane edits it. If no description can be made from its answer,
    // nothing is opened.
    FunctionPaneDescriptionPtr description = FunctionPaneDescription::fromVariant(selected->objectEditFunctionPaneDescription());
    if (description)
        controller->appendFunctionPaneWithFunctionPaneDescription(description);
}

// Focuses without telling the person list, so the list can keep another selection than the focused
// person. A double click in the tree still opens the list's person.
void VirtualTreeChartPane::personScopeSelectedPerson(Person* person)
{
    focusOnPerson(person);
}

// The cast gives null when the stored entry does not lead to a person, and the list then gets no
// first selection from here.
Person* VirtualTreeChartPane::personToSelectInitiallyForPersonList(QObject*)
{
    return dynamic_cast<Person*>(ManagedObject::fromVariant(functionPaneDescription()->localFunctionPaneAttributes().value(kPersonKey)));
}

// The list's answer to a selection, whether made in the list or passed on from the tree. Focusing
// null does not touch the stored person, so an emptied selection is removed from the attributes
// here; otherwise the old person would be offered again as the first selection.
void VirtualTreeChartPane::personListDidSelectPerson(Person* person)
{
    focusOnPerson(person);
    if (person)
        functionPaneDescription()->localFunctionPaneAttributes().insert(kPersonKey, person->variant());
    else
        functionPaneDescription()->localFunctionPaneAttributes().remove(kPersonKey);
}

void VirtualTreeChartPane::personListDidClickEditButtonForPerson(Person* person)
{
    PathPaneContainerController* controller = pathPaneContainerController();
    if (!person || !controller)
        return;
    // Unlike the double click, this names the edit pane directly and passes the person in the new
    // pane's own attributes.
    auto description = FunctionPaneDescription::create(QStringLiteral("EditPersonPane"), managedObjectContext());
    description->localFunctionPaneAttributes().insert(kPersonKey, person->variant());
    controller->appendFunctionPaneWithFunctionPaneDescription(description);
}

void VirtualTreeChartPane::populateBottomButtonBar(ButtonBar* bar)
{
    BaseOptionsAndFontsFunctionPaneController::populateBottomButtonBar(bar);
    if (!bar)
        return;
    bar->addEmtpySpace(48, true);
    auto* save = new ButtonBarButton(QStringLiteral("SaveAsPNGIcon.png"), text(QStringLiteral("_VirtualTreeChartPane_SaveAsPNGButtonTooltip")),
                                     [this](ButtonBarButton*) { saveAsPNGButton(); }, 20);
    save->setObjectName(QStringLiteral("saveAsPictureButton"));
    bar->addView(save, true, true);
    m_saveAsPictureButton = save;
    auto* fullScreen = new ButtonBarButton(QStringLiteral("OpenAsFullscreenButton.png"),
                                           text(QStringLiteral("_VirtualTreeChartPane_OpenAsFullScreenButtonTooltip")),
                                           [this](ButtonBarButton*) { openAsFullScreenButton(); }, 26);
    fullScreen->setObjectName(QStringLiteral("openAsFullScreenButton"));
    bar->addView(fullScreen, true, true);
    m_openAsFullScreenButton = fullScreen;

    // The scope switch: three exclusive segments.
    QWidget* segments = nullptr;
    QButtonGroup* group = SegmentedControl::make(
        QStringLiteral("subTreeSegmentedControl"),
        {text(QStringLiteral("_VirtualTreeChartPane_ShowAllPerson")), text(QStringLiteral("_VirtualTreeChartPane_ShowPersonsInLargeScope")),
         text(QStringLiteral("_VirtualTreeChartPane_ShowPersonsInSmallScope"))},
        &segments);
    // The stored value is brought into the range of the three segments: a stored 7 checks segment
    // 2, a negative value segment 0. So one segment is checked from the start, which the exclusive
    // group does not see to by itself.
    if (QAbstractButton* selected = group->button(std::clamp(integerForKey(kReveal), 0, 2)))
        selected->setChecked(true);
    // idClicked comes from the user's clicks and not from setChecked, so just real choices are
    // stored.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { subTreeSegmentedControlChanged(id); });
    bar->addView(segments, true, false);
    // Kept so that a change of the setting from elsewhere can move the switch along.
    m_subTreeSegmentedControl = group;
    bar->addEmtpySpace(20, false);
    auto* spinner = new VirtualTreeChartPane_ProgressIndicator;
    spinner->setObjectName(QStringLiteral("progressIndicator"));
    spinner->setFixedSize(16, 16);
    // A child widget hidden explicitly stays hidden when its parent is shown, so the spinner does
    // not appear until alignmentDidStart.
    spinner->hide();
    bar->addView(spinner, false, false);
    m_progressIndicator = spinner;
}

// Main view ----------------------------------------------------------------------------------------

VirtualTreeChartPane_MainView::VirtualTreeChartPane_MainView(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

// The view calls back into this object as its delegate. Both links are cut here, so a view that
// lives on for a while does not call a delegate that is gone.
VirtualTreeChartPane_MainView::~VirtualTreeChartPane_MainView()
{
    if (m_view) {
        m_view->setDelegate(nullptr);
        m_view->setAlignmentNotifications({}, {});
    }
}

// Replaces the maker of the 3D view for sub-views whose content is built later; views that exist
// already are not touched. An empty factory brings back the plain VirtualTree_3DView.
void VirtualTreeChartPane_MainView::setViewFactory(ViewFactory factory)
{
    viewFactory() = std::move(factory);
}

QString VirtualTreeChartPane_MainView::subViewDisplayName()
{
    return text(QStringLiteral("_VirtualTreeChartPane_MainViewName"));
}

QVariant VirtualTreeChartPane_MainView::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(300, 300));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

VirtualTreeChartPane* VirtualTreeChartPane_MainView::pane() const
{
    return qobject_cast<VirtualTreeChartPane*>(functionPane());
}

// Builds the 3D view and ties it to the pane. Settings, layout notices and delegate are set before
// rebuild, so whatever rebuild reads or reports already goes to the right place. The pane is told
// last, when the view has its content.
QWidget* VirtualTreeChartPane_MainView::buildContentViewInCode()
{
    VirtualTree_3DView* view = viewFactory() ? viewFactory()() : new VirtualTree_3DView;
    m_view = view;
    // The notices capture this guarded pointer rather than a plain one. It turns null when the
    // pane is destroyed, so a notice that comes late does nothing.
    QPointer<VirtualTreeChartPane> host = pane();
    if (host) {
        view->setSettings(host.data());
        view->setAlignmentNotifications(
            [host] {
                if (host)
                    host->alignmentDidStart();
            },
            [host] {
                if (host)
                    host->alignmentDidEnd();
            });
    }
    view->setDelegate(this);
    view->rebuild();
    if (host)
        host->mainViewDidMake3DView(view);
    return view;
}

Person* VirtualTreeChartPane_MainView::personOfBox(const VirtualTree_Person* box) const
{
    // A click that hit no box arrives as null and is passed on as "no person".
    if (!box || !box->person())
        return nullptr;
    // Looked up again in the pane's context, so a record the view holds from an older read is not used.
    ManagedObjectContext* context = managedObjectContext();
    if (!context)
        return nullptr;
    return dynamic_cast<Person*>(context->objectWithID(box->person()->objectID()));
}

// Moves the highlight to the box under the pointer; either argument can be null, as when the
// pointer enters or leaves the boxes. The previous box is cleared last, so the two must be
// different boxes: the same one passed twice would end up without its highlight.
void VirtualTreeChartPane_MainView::boxHovered(VirtualTree_Person* box, VirtualTree_Person* previousBox)
{
    if (m_view)
        m_view->subHighlightboxesForBox(box, 1);
    if (box)
        box->setHighlighted(true);
    if (previousBox)
        previousBox->setHighlighted(false);
}

void VirtualTreeChartPane_MainView::boxClicked(VirtualTree_Person* box)
{
    if (VirtualTreeChartPane* host = pane())
        host->main3DViewSelectedPerson(personOfBox(box));
}

void VirtualTreeChartPane_MainView::boxDoubleClicked(VirtualTree_Person* box)
{
    if (VirtualTreeChartPane* host = pane())
        host->main3DViewDoubleClickedPerson(personOfBox(box));
}

// Person scope -------------------------------------------------------------------------------------

VirtualTreeChartPane_PersonScope::VirtualTreeChartPane_PersonScope(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

// The row handler captures this object, so the table is cut loose before the object goes.
VirtualTreeChartPane_PersonScope::~VirtualTreeChartPane_PersonScope()
{
    if (m_tableView)
        m_tableView->removeDelegateAndDataSource();
}

QString VirtualTreeChartPane_PersonScope::subViewDisplayName()
{
    return text(QStringLiteral("_VirtualTreeChartPane_PersonScopeName"));
}

QVariant VirtualTreeChartPane_PersonScope::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(250, 150));
    // The width is held to 400, while the largest float as height amounts to no limit.
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(400, double(std::numeric_limits<float>::max())));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

QWidget* VirtualTreeChartPane_PersonScope::buildContentViewInCode()
{
    auto* table = new AquaSelectionTopicTableView;
    table->setObjectName(QStringLiteral("tableView"));
    // Topic rows can be selected too; selectedRow sorts them out.
    table->setShouldSelectRow([](const AquaSelectionTopicTableView::Row&) { return true; });
    table->setSelectedRowHandler([this](const AquaSelectionTopicTableView::Row& row) { selectedRow(row); });
    m_tableView = table;
    return table;
}

// Lists the relatives in four groups: parents, partners, children, brothers and sisters. The
// display count is of persons and leaves the headings out: two parents and one child make five
// rows but a count of 3. Null gives an empty table and a count of 0. While there is no table the
// rows are dropped, yet the count is still set.
void VirtualTreeChartPane_PersonScope::rebuildForPerson(Person* person)
{
    QList<AquaSelectionTopicTableView::Row> rows;
    int count = 0;
    AquaSelectionTopicTableView* table = m_tableView.data();
    // Adds a heading and its persons. An empty group adds nothing, so no heading stands alone.
    auto section = [&](const char* titleKey, const QList<Person*>& persons) {
        if (persons.isEmpty())
            return;
        rows.append(std::make_shared<AquaSelectionTopicTableView_TopicRow>(
            table, StringTables::localizedString(QString::fromLatin1(titleKey), QStringLiteral("Common"))));
        bool first = true;
        for (Person* p : persons) {
            auto row = std::make_shared<AquaSelectionTopicTableView_PersonRow>(table, p);
            // Just the first person under a heading gets the shadow, as if the heading lay above
            // the list.
            row->setDrawTopOverhangShadow(first);
            first = false;
            rows.append(row);
            ++count;
        }
    };
    // Works on its own copy of the list, so the family's own order stays as it is. The stable sort
    // keeps that order among equal dates and among those without a date.
    auto byBirth = [](QList<Person*> persons) {
        // Those without a birth date first.
        std::stable_sort(persons.begin(), persons.end(), [](const Person* a, const Person* b) {
            const QDateTime da = a->birthDateAsDate();
            const QDateTime db = b->birthDateAsDate();
            // Two persons without a date count as equal, and one without a date comes before one
            // with a date. This keeps the comparison consistent, as the sort requires: births of
            // 1902, none and 1899 come out as none, 1899, 1902.
            if (!da.isValid() || !db.isValid())
                return !da.isValid() && db.isValid();
            return da < db;
        });
        return persons;
    };
    if (person) {
        QList<Person*> parents, partners, children, siblings;
        // Goes through all families in which the person is a child, the man before the woman in
        // each. Nothing removes duplicates, so a parent who appears in two of these families is
        // listed twice.
        for (Family* family : person->familiesWithPersonAsChild()) {
            if (Person* man = family->man())
                parents.append(man);
            if (Person* woman = family->woman())
                parents.append(woman);
        }
        for (Family* family : person->familiesWithPersonAsParent()) {
            if (Person* partner = family->partnerForPerson(person))
                partners.append(partner);
        }
        // Children are sorted within their family and not across families. With children of 1900
        // and 1905 in the first family and one of 1898 in the second, the order stays 1900, 1905,
        // 1898.
        for (Family* family : person->familiesWithPersonAsParent())
            children.append(byBirth(family->allChildsInFamily()));
        for (Family* family : person->familiesWithPersonAsChild()) {
            QList<Person*> brothersAndSisters = byBirth(family->allChildsInFamily());
            // The person is one of the family's children and must not appear among the own
            // brothers and sisters.
            brothersAndSisters.removeAll(person);
            siblings.append(brothersAndSisters);
        }
        section("_Common_Parents", parents);
        section("_Common_Partners", partners);
        section("_Common_Children", children);
        section("_Common_BrothersAndSisters", siblings);
    }
    if (table)
        table->setItems(rows);
    setNumberOfItemsForDisplayName(count);
}

void VirtualTreeChartPane_PersonScope::selectedRow(const AquaSelectionTopicTableView::Row& row)
{
    // A topic row fails this cast, so clicking a heading does nothing.
    auto* personRow = dynamic_cast<AquaSelectionTopicTableView_PersonRow*>(row.get());
    auto* person = personRow ? dynamic_cast<Person*>(personRow->person()) : nullptr;
    if (!person)
        return;
    // Names stay out of the system log unless debugging is asked for.
    qCDebug(lcVirtualTreePane, "SELECT %s", qUtf8Printable(person->fullName()));
    // Focusing refills this very table from inside its selection handler. Nothing after this call
    // may use the row, which can be gone by then.
    if (auto* host = qobject_cast<VirtualTreeChartPane*>(functionPane()))
        host->personScopeSelectedPerson(person);
}

// Progress indicator -------------------------------------------------------------------------------

VirtualTreeChartPane_ProgressIndicator::VirtualTreeChartPane_ProgressIndicator(QWidget* parent) : PaneSpinnerView(parent)
{
    // Twelve steps of 100 ms make one full turn in 1.2 seconds.
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &VirtualTreeChartPane_ProgressIndicator::turn);
}

VirtualTreeChartPane_ProgressIndicator::~VirtualTreeChartPane_ProgressIndicator()
{
    m_timer.stop();
}

void VirtualTreeChartPane_ProgressIndicator::turn()
{
    // Twelve steps of 30 degrees are a full circle, so going from step 11 back to 0 shows no jump.
    m_step = (m_step + 1) % 12;
    update();
}

// The timer runs just while the spinner is visible; hideEvent stops it, so a hidden spinner causes
// no wake-ups.
void VirtualTreeChartPane_ProgressIndicator::showEvent(QShowEvent* event)
{
    PaneSpinnerView::showEvent(event);
    m_timer.start();
}

void VirtualTreeChartPane_ProgressIndicator::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    PaneSpinnerView::hideEvent(event);
}

// Renders the still face into an image and draws that image turned by the current step, so the
// motion comes from the rotation alone.
void VirtualTreeChartPane_ProgressIndicator::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    // The image is made in device pixels to stay sharp: 16 by 16 at a ratio of 2 gives 32 by 32.
    QImage face((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    face.setDevicePixelRatio(ratio);
    face.fill(Qt::transparent);
    // The face does not take over this widget's colours and size by itself, so both are copied
    // before rendering.
    m_face.setPalette(palette());
    m_face.resize(size());
    // Without the flag for the window background, the face's background is left out and the image
    // stays transparent around the rays.
    m_face.render(&face, QPoint(), QRegion(), QWidget::DrawChildren);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The brightest ray leads and the fainter ones trail clockwise: the head moves the other way.
    painter.translate(width() / 2.0, height() / 2.0);
    // The shifts around this line put the centre of the turn in the middle of the widget. Negative
    // angles turn counterclockwise in Qt: step 3 gives -90 degrees.
    painter.rotate(-30.0 * m_step);
    painter.translate(-width() / 2.0, -height() / 2.0);
    painter.drawImage(QPointF(0, 0), face);
}

// Navigation pads ----------------------------------------------------------------------------------

VirtualTreeChartPane_Navigation_BaseTrackingView::VirtualTreeChartPane_Navigation_BaseTrackingView(Kind kind, QWidget* parent)
    : QWidget(parent), m_kind(kind)
{
    // While a button is held, the pad reports about 33 times a second.
    m_timer.setInterval(30);
    connect(&m_timer, &QTimer::timeout, this, &VirtualTreeChartPane_Navigation_BaseTrackingView::timerFired);
    setMinimumSize(60, 60);
}

VirtualTreeChartPane_Navigation_BaseTrackingView::~VirtualTreeChartPane_Navigation_BaseTrackingView()
{
    m_timer.stop();
}

// The face lies 4 pixels inside the widget on all sides, which also leaves room for the shadow
// shifted by one pixel. A pad of 150 has a face of 142.
QRectF VirtualTreeChartPane_Navigation_BaseTrackingView::contentRect() const
{
    return QRectF(rect()).adjusted(4, 4, -4, -4);
}

// Gives the pointer's offset from the centre as a fraction of the size, less a dead zone of 0.1 in
// both directions. At x = 120 of 150 the offset is 45 / 150 = 0.3, which gives 0.2; the edge gives
// 0.4. Taking the 0.1 off lets the value grow from zero instead of jumping at the border of the
// zone. Positions outside the pad are not limited and give larger values. An empty size gives the
// centre and avoids a division by zero.
QPointF VirtualTreeChartPane_Navigation_BaseTrackingView::trackingPosition(const QPointF& p, const QSizeF& size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    auto deadZone = [](double f) {
        if (f > -0.1 && f < 0.1)
            return 0.0;
        return f >= 0.1 ? f - 0.1 : f + 0.1;
    };
    return {deadZone((p.x() - size.width() / 2) / size.width()), deadZone((p.y() - size.height() / 2) / size.height())};
}

void VirtualTreeChartPane_Navigation_BaseTrackingView::timerFired()
{
    // The pointer is asked for at each tick instead of waiting for move events, so steering goes
    // on while it rests or has left the pad.
    const QPointF local = mapFromGlobal(QPointF(GLEngineInput::globalPointerPosition()));
    // Widget coordinates grow downwards; the flip makes upward positive, as the delegate and the
    // arrows expect.
    const QPointF position = trackingPosition(QPointF(local.x(), height() - local.y()), QSizeF(size()));
    if (m_trackingViewDelegate)
        m_trackingViewDelegate(this, position);
    // The delegate is called at each tick even for an unchanged position, since a pointer held
    // still must keep the tree moving. Repainting is needed just when the arrows change.
    if (position != m_lastTrackingPoint)
        update();
    m_lastTrackingPoint = position;
}

void VirtualTreeChartPane_Navigation_BaseTrackingView::mousePressEvent(QMouseEvent* event)
{
    // Starts a full interval, so the first report comes 30 ms after the press and not with it.
    m_timer.stop();
    m_timer.start();
    event->accept();
}

void VirtualTreeChartPane_Navigation_BaseTrackingView::mouseReleaseEvent(QMouseEvent* event)
{
    // Back to the centre, where all arrows have zero opacity. The delegate gets no closing call:
    // the view keeps the targets that the last tick gave it.
    m_lastTrackingPoint = {};
    m_timer.stop();
    update();
    event->accept();
}

void VirtualTreeChartPane_Navigation_BaseTrackingView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF face = contentRect();
    const qreal ratio = AppImages::devicePixelRatio(&painter);
    const QIcon icon = AppImages::iconNamed(backgroundImageName());
    if (!icon.isNull()) {
        // The face with a soft shadow below and to the right.
        const QPixmap pixmap = icon.pixmap(face.size().toSize(), ratio);
        QImage shadow(pixmap.size(), QImage::Format_ARGB32_Premultiplied);
        shadow.setDevicePixelRatio(ratio);
        shadow.fill(Qt::transparent);
        {
            // This painter lives in its own block because it must have finished with the image
            // before the image is drawn below.
            QPainter s(&shadow);
            s.drawPixmap(0, 0, pixmap);
            // SourceIn keeps the fill just where the picture is opaque, so the translucent black
            // takes on the outline of the face.
            s.setCompositionMode(QPainter::CompositionMode_SourceIn);
            s.fillRect(shadow.rect(), QColor(0, 0, 0, 110));
        }
        painter.drawImage(face.translated(1, 1), shadow);
        painter.drawPixmap(face, pixmap, QRectF(pixmap.rect()));
    }
    // The arrows in y-up coordinates of the content rectangle.
    const QRectF r(face.x(), height() - face.bottom(), face.width(), face.height());
    drawArrows(&painter, r);
}

void VirtualTreeChartPane_Navigation_BaseTrackingView::drawArrow(QPainter* painter, const QString& image,
                                                                const QRectF& rectFromBottom, double component)
{
    // The arrow grows stronger with the offset: 0.2 gives an opacity of 0.4, and from 0.5 on it is
    // fully opaque. Inside the pad the offset ends at 0.4, so full strength needs a pointer beyond
    // the edge. Zero or a negative offset draws nothing.
    const double opacity = std::min(2 * component, 1.0);
    if (opacity <= 0)
        return;
    const QIcon icon = AppImages::iconNamed(image);
    if (icon.isNull())
        return;
    // Turns the upward rectangle back into Qt's downward coordinates: in a pad 150 high, one at y
    // = 4 with height 71 starts at 75 from the top.
    const QRectF target(rectFromBottom.x(), height() - rectFromBottom.y() - rectFromBottom.height(), rectFromBottom.width(),
                        rectFromBottom.height());
    const QPixmap pixmap = icon.pixmap(target.size().toSize(), AppImages::devicePixelRatio(painter));
    painter->save();
    painter->setOpacity(opacity);
    painter->drawPixmap(target, pixmap, QRectF(pixmap.rect()));
    painter->restore();
}

QString VirtualTreeChartPane_Navigation_BaseTrackingView::backgroundImageName() const
{
    return m_kind == Kind::Rotation ? QStringLiteral("VirtualTreeChartPane_RotationViewBackground.png")
                                    : QStringLiteral("VirtualTreeChartPane_ZoomViewBackground.png");
}

// Opposite arrows get the same offset with opposite signs, so at most one of a pair is visible.
// The zoom pad uses the vertical offset alone; the rotation pad can show a vertical and a
// horizontal arrow together.
void VirtualTreeChartPane_Navigation_BaseTrackingView::drawArrows(QPainter* painter, const QRectF& r)
{
    const QPointF last = lastTrackingPoint();
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    if (m_kind == Kind::Zoom) {
        drawArrow(painter, QStringLiteral("VirtualTreeChartPane_ZoomViewTop.png"), QRectF(x, y + h / 2 - 10, w, h / 2 + 9), last.y());
        drawArrow(painter, QStringLiteral("VirtualTreeChartPane_ZoomViewBottom.png"), QRectF(x, y + 6, w, h / 2 + 9), -last.y());
        return;
    }
    drawArrow(painter, QStringLiteral("VirtualTreeChartPane_RotationViewTop.png"), QRectF(x, y + h / 2 - 1, w, h / 2), last.y());
    drawArrow(painter, QStringLiteral("VirtualTreeChartPane_RotationViewBottom.png"), QRectF(x, y, w, h / 2), -last.y());
    drawArrow(painter, QStringLiteral("VirtualTreeChartPane_RotationViewRight.png"), QRectF(x + w / 2 - 1, y - 1, w / 2, h), last.x());
    drawArrow(painter, QStringLiteral("VirtualTreeChartPane_RotationViewLeft.png"), QRectF(x + 1, y - 2, w / 2, h), -last.x());
}

VirtualTreeChartPane_Navigation::VirtualTreeChartPane_Navigation(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

VirtualTreeChartPane_Navigation::~VirtualTreeChartPane_Navigation() = default;

QString VirtualTreeChartPane_Navigation::subViewDisplayName()
{
    return text(QStringLiteral("_VirtualTreeChartPane_NavigationName"));
}

QVariant VirtualTreeChartPane_Navigation::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(250, 184));
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(400, 184));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

QWidget* VirtualTreeChartPane_Navigation::buildContentViewInCode()
{
    auto* content = new QWidget;
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(12);
    auto* rotation = new VirtualTreeChartPane_Navigation_RotationTrackingView(content);
    rotation->setObjectName(QStringLiteral("rotationTrackingView"));
    rotation->setFixedSize(150, 150);
    auto* zoom = new VirtualTreeChartPane_Navigation_ZoomTrackingView(content);
    zoom->setObjectName(QStringLiteral("zoomTrackingView"));
    zoom->setFixedSize(60, 150);
    // Both pads share one handler, and trackingViewChanged tells them apart by comparing pointers
    // with the two fields set below.
    const auto delegate = [this](VirtualTreeChartPane_Navigation_BaseTrackingView* pad, const QPointF& position) {
        trackingViewChanged(pad, position);
    };
    rotation->setTrackingViewDelegate(delegate);
    zoom->setTrackingViewDelegate(delegate);
    layout->addStretch();
    layout->addWidget(rotation);
    layout->addWidget(zoom);
    layout->addStretch();
    m_rotationTrackingView = rotation;
    m_zoomTrackingView = zoom;
    return content;
}

// Turns a pad's reports into new targets for the 3D view. Each report adds to the current target,
// so the speed follows the pointer's distance from the centre, and inside the dead zone the target
// stays the same. Without a 3D view the pads have no effect.
void VirtualTreeChartPane_Navigation::trackingViewChanged(VirtualTreeChartPane_Navigation_BaseTrackingView* pad,
                                                          const QPointF& position)
{
    FunctionPaneContainerView* container = functionPaneContainerView();
    auto* main = container ? dynamic_cast<VirtualTreeChartPane_MainView*>(container->functionPaneSubViewControllerWithName(kMainView))
                           : nullptr;
    VirtualTree_3DView* view = main ? main->mainView3DView() : nullptr;
    if (!view || !pad)
        return;
    if (pad == m_rotationTrackingView) {
        GLEngineVertex r = view->targetRotation();
        // The vertical offset changes the rotation's x and the horizontal one its y. An upward
        // offset of 0.2 adds 3 per tick.
        r.x = float(double(r.x) + 15 * position.y());
        r.y = float(double(r.y) + 15 * position.x());
        view->setTargetRotation(r);
    } else if (pad == m_zoomTrackingView) {
        // Upwards brings the camera nearer: an offset of 0.4 takes 6 off the target distance at
        // each tick. No limit is applied here.
        view->setTargetDistance(float(double(view->targetDistance()) - 15 * position.y()));
    }
}

#include "moc_VirtualTreeChartPane.cpp"
