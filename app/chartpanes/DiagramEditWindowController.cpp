/*
 * Edits one chart in its own window and turns changes to it into undoable steps. Editing actions,
 * the inspector's change hook and the edit view's hooks bracket their work with beginUndoStep and
 * endUndoStep, which archive the chart before and after and push a ChartEditCommand. Undo and redo
 * build a new container from an archive and swap it into the controller and the view, so object
 * pointers must not be kept across them. A close request is held back by the event filter until
 * the save sheet answers through saveChanges or discardChanges.
 */
#include "chartpanes/DiagramEditWindowController.h"

#include "chartpanes/BaseDiagramFunctionPaneController.h"
#include "chartpanes/ChartSavePanel.h"
#include "chartpanes/DiagramBitmapRenderer_SaveAsPNG.h"
#include "chartpanes/DiagramEditViewInspector.h"
#include "chartpanes/DiagramPrinter.h"
#include "chartpanes/LayerTransaction.h"

#include "panes/AppImages.h"
#include "panes/BeveledSplitView.h"
#include "panes/PrintToFile.h"
#include "shell/MyDocument.h"

#include "charts/BaseDiagramObject.h"
#include "charts/DiagramLineObject.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/DiagramTextObject.h"
#include "charts/SavedChart_ArchiveAndThumbnail.h"
#include "foundation/StringTables.h"
#include "objectstore/ManagedObjectContext.h"

#include <QCloseEvent>
#include <QHash>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUndoCommand>
#include <QVBoxLayout>

#include <cmath>

namespace {

QString localized(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Localizable"));
}

// Zoom factors on an integer slider.
constexpr int kSliderScale = 1000;

// Where each object of one archive stands in the other (its place in the chart's object list, which
// archiving keeps), or -1 where the step made or removed it.
using ObjectPlaces = std::vector<int>;

// One user step: the chart's archive before and after it (compressed). Undo and redo put the chart
// back from it, so the result is exactly what was there; the selected objects that are in both
// stay selected.
class ChartEditCommand : public QUndoCommand
{
public:
    ChartEditCommand(DiagramEditWindowController* editor, QByteArray before, QByteArray after, ObjectPlaces beforeToAfter,
                     ObjectPlaces afterToBefore, const QString& name)
        : QUndoCommand(name), m_editor(editor), m_before(qCompress(before)), m_after(qCompress(after)),
          m_beforeToAfter(std::move(beforeToAfter)), m_afterToBefore(std::move(afterToBefore))
    {
    }
    // The selection at this moment belongs to the state after the step, so its places are
    // translated from after to before; redo goes the other way.
    void undo() override { restore(m_before, m_afterToBefore); }
    void redo() override
    {
        // The step has happened already when it is pushed.
        if (m_first) {
            // QUndoStack::push calls redo at once. Restoring here would replace the container and
            // its objects in the middle of the user's work, for a state the chart is already in.
            m_first = false;
            return;
        }
        restore(m_after, m_beforeToAfter);
    }

private:
    void restore(const QByteArray& compressed, const ObjectPlaces& places);

    // Becomes null when the editor is destroyed; restore then does nothing.
    QPointer<DiagramEditWindowController> m_editor;
    QByteArray m_before;
    QByteArray m_after;
    ObjectPlaces m_beforeToAfter;
    ObjectPlaces m_afterToBefore;
    bool m_first = true;
};

} // namespace

// The header names this class as a friend. ChartEditCommand lives in the unnamed namespace, where
// the header cannot name it, so it reaches the editor's private members through here.
class DiagramEditWindowControllerAccess
{
public:
    static void restore(DiagramEditWindowController* editor, const QByteArray& data, const ObjectPlaces& places)
    {
        // Unpacked before anything is touched: if the archive yields no container, the chart, view
        // and selection stay as they are.
        auto container = DiagramObjectsContainer::containerFromData(data);
        if (!container)
            return;
        // The selection is remembered as places in the new object list, because the restored chart
        // consists of other objects than the ones now selected. This has to be worked out while
        // the old container is still in the editor.
        std::vector<int> kept;
        if (const auto& old = editor->m_container) {
            QHash<const BaseDiagramObject*, int> placeOf;
            for (size_t i = 0; i < old->objects().size(); ++i)
                placeOf.insert(old->objects()[i].get(), int(i));
            for (BaseDiagramObject* selected : editor->m_editView->selectedObjects()) {
                const int from = placeOf.value(selected, -1);
                // With places {0, -1, 1}, a selected object at 2 is found again at 1, while one at
                // 1 has no counterpart and drops out of the selection. An object that is not in
                // the old list gets -1 as well.
                const int to = from >= 0 && size_t(from) < places.size() ? places[size_t(from)] : -1;
                // Guards the lookup below against a place beyond the restored list.
                if (to >= 0 && size_t(to) < container->objects().size())
                    kept.push_back(to);
            }
        }
        editor->m_container = container;
        {
            LayerTransaction transaction;
            // Zoom and visible rectangle are read before the new container goes in and put back
            // after it, so that the swap cannot change what is saved here.
            const float zoom = editor->m_editView->zoomFactor();
            const QRectF visible = editor->m_editView->currentViewRect();
            editor->m_editView->setObjectsContainer(container);
            // Undo keeps the user's view where it was.
            editor->m_editView->setZoomFactor(zoom, false);
            editor->m_editView->setCurrentViewRect(visible);
            editor->m_editView->updateContainerTransformAnimated(false);
            QList<BaseDiagramObject*> selection;
            for (int place : kept)
                selection.append(container->objects()[size_t(place)].get());
            if (!selection.isEmpty())
                editor->m_editView->setSelectedObjects(selection);
        }
        // Brings the slider in line with the zoom the view ended up with.
        editor->zoomFactorChanged();
    }
};

void ChartEditCommand::restore(const QByteArray& compressed, const ObjectPlaces& places)
{
    if (m_editor)
        DiagramEditWindowControllerAccess::restore(m_editor, qUncompress(compressed), places);
}

DiagramEditWindowController::DiagramEditWindowController(std::shared_ptr<DiagramObjectsContainer> container,
                                                         ManagedObjectContext* context, ManagedObject* savedChart,
                                                         MyDocument* document)
    : QObject(document), m_container(std::move(container)), m_document(document), m_managedObjectContext(context)
{
    // An explicit context wins, then the saved chart's own, then the document's. With none of them
    // the pointer stays null and saveChanges stores nothing.
    if (!m_managedObjectContext)
        m_managedObjectContext = savedChart ? savedChart->managedObjectContext()
                                 : document ? document->managedObjectContext()
                                            : nullptr;
    // The ID is kept instead of the pointer, so that savedChart can look the object up afresh and
    // notice when it has been deleted meanwhile.
    if (savedChart)
        m_savedChartID = savedChart->objectID();
    m_undoStack = new QUndoStack(this);
    m_window = std::make_unique<QMainWindow>();
    m_window->setObjectName(QStringLiteral("DiagramEditWindow"));
    m_window->resize(1100, 760);
    // Lets eventFilter see the window's close event before the window handles it.
    m_window->installEventFilter(this);

    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* splitter = new BeveledSplitView(Qt::Horizontal);
    auto* chartArea = new QWidget;
    m_editView = new DiagramEditView(QRectF(0, 0, 800, 600), chartArea);
    m_editView->setObjectName(QStringLiteral("editView"));
    m_editView->setDelegate(this);
    m_inspector = new DiagramEditViewInspector(m_editView);
    // The inspector hands over its change as a function, so that the archive can be taken on both
    // sides of it. Selection changes caused inside the function still count as the same step.
    m_inspector->setChangeHook([this](const std::function<void()>& change) {
        beginUndoStep();
        change();
        endUndoStep(localized(QStringLiteral("_DiagramEditor_UndoChange")));
    });
    splitter->addWidget(chartArea);
    splitter->addWidget(m_inspector);
    // Extra width goes to the chart; the inspector keeps its own when the window grows.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    column->addWidget(splitter, 1);
    auto* bottomBar = new QWidget;
    bottomBar->setObjectName(QStringLiteral("bottomBar"));
    bottomBar->setFixedHeight(32);
    column->addWidget(bottomBar);
    m_window->setCentralWidget(central);

    // The view calls these around its own edits. An edit that leaves the archive unchanged is
    // dropped in endUndoStep, so the view can open a step before it knows whether anything will
    // move.
    m_editView->setEditStepHooks([this] { beginUndoStep(); },
                                 [this] { endUndoStep(localized(QStringLiteral("_DiagramEditor_UndoMove"))); });

    // Window set-up, in the order of the window's loading.
    populateBottomBar(bottomBar);
    addToolbarToWindow();
    {
        // The page settings go into the container before the view receives it, and the fitting
        // zoom is worked out only once the view has its chart.
        LayerTransaction transaction;
        if (m_document)
            m_container->setPrintInfo(BaseDiagramFunctionPaneController::printSettingsFromPageLayout(m_document->pageLayout()));
        m_editView->setObjectsContainer(m_container);
        m_editView->setZoomFactorToFitWithMaxZoomFactor(kMaximumZoomFactor, kMinimumZoomFactor, 0);
    }
    zoomFactorChanged();
    connect(m_editView, &DiagramEditView::selectedObjectsChanged, this, &DiagramEditWindowController::updateToolbarItems);
    // No selection signal has been sent to these listeners yet, so the delete button and the
    // inspector are brought to their first state by hand.
    updateToolbarItems();
    m_inspector->selectedObjectsChanged();

    // The actions belong to no menu here; adding them to the window is what makes their shortcuts
    // work. QUndoStack enables and disables them as steps come and go.
    auto* undo = m_undoStack->createUndoAction(m_window.get(), localized(QStringLiteral("_DiagramEditor_Undo")));
    undo->setShortcut(QKeySequence::Undo);
    auto* redo = m_undoStack->createRedoAction(m_window.get(), localized(QStringLiteral("_DiagramEditor_Redo")));
    // Ctrl+Shift+Z is added because the platform's standard redo key can be a different one.
    redo->setShortcuts({QKeySequence::Redo, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    m_window->addAction(undo);
    m_window->addAction(redo);
    auto* selectAll = new QAction(m_window.get());
    selectAll->setShortcut(QKeySequence::SelectAll);
    connect(selectAll, &QAction::triggered, m_editView, &DiagramEditView::selectAll);
    m_window->addAction(selectAll);

    // The callback holds a bare pointer to this controller, which is why the token is kept in a
    // member and dropped in the destructor.
    m_printInfoToken = NotificationCenter::defaultCenter().addObserver(QStringLiteral("PrintInfoChanged"), nullptr,
                                                                       [this](const Notification&) { printInfoChanged(); });
    // True lets the document go on closing. The guarded pointer makes an editor that no longer
    // exists answer true instead of being called.
    if (m_document)
        m_document->addCloseGuard(this, [self = QPointer<DiagramEditWindowController>(this)] { return !self || self->closeForDocument(); });
    windowTitleChanged();
}

DiagramEditWindowController::~DiagramEditWindowController()
{
    // The sheet can still be there when the controller goes, for example when the document deletes
    // its children; it must not call back into a destroyed delegate.
    if (m_saveSheet)
        m_saveSheet->setDelegate(nullptr);
    m_printInfoToken = ObserverToken();
    // The edit view goes with the window; the inspector's font panel with the inspector.
    m_window.reset();
}

// The document owns the editor as its QObject parent, and the editor also deletes itself after
// closing. A caller that keeps the result needs a QPointer or the closed signal.
DiagramEditWindowController* DiagramEditWindowController::openEditor(MyDocument* document,
                                                                     std::shared_ptr<DiagramObjectsContainer> container,
                                                                     ManagedObject* savedChart)
{
    auto* editor = new DiagramEditWindowController(std::move(container), nullptr, savedChart, document);
    editor->showWindow();
    return editor;
}

// Null without a context, before the first save of a new chart, and after the stored chart was
// deleted. In the last two cases saveChanges inserts a new object.
ManagedObject* DiagramEditWindowController::savedChart() const
{
    if (!m_managedObjectContext || m_savedChartID.isNull())
        return nullptr;
    ManagedObject* chart = m_managedObjectContext->objectRegisteredForID(m_savedChartID);
    return chart && !chart->isDeleted() ? chart : nullptr;
}

// Finds an action by the object name given in addToolbarToWindow, such as "SaveAsPNG" or "Add". An
// unknown identifier gives null.
QAction* DiagramEditWindowController::toolbarItem(const QString& identifier) const
{
    auto* toolbar = m_window->findChild<QToolBar*>(QStringLiteral("DiagramEditWindowToolbar"));
    if (!toolbar)
        return nullptr;
    for (QAction* action : toolbar->actions())
        if (action->objectName() == identifier)
            return action;
    return nullptr;
}

QWidget* DiagramEditWindowController::objectForPrinting()
{
    // Made anew for each request, since undo and redo replace m_container and an older printer
    // would still hold the previous chart. The widget returned by an earlier call is destroyed
    // here.
    m_printer = std::make_unique<DiagramPrinter>(m_container);
    return m_printer.get();
}

void DiagramEditWindowController::showWindow()
{
    m_window->show();
    m_window->raise();
    m_editView->setFocus();
}

void DiagramEditWindowController::windowTitleChanged()
{
    const QString name = m_document ? m_document->displayName() : QString();
    m_window->setWindowTitle(localized(QStringLiteral("_DiagramEditorWindowTitle")).arg(name));
}

// ---- Bottom bar and toolbar ----

void DiagramEditWindowController::populateBottomBar(QWidget* bar)
{
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 0, 8, 0);
    layout->setSpacing(12);
    auto image = [](const char* name) {
        auto* label = new QLabel;
        label->setPixmap(AppImages::iconNamed(QString::fromLatin1(name)).pixmap(16, 16));
        label->setFixedSize(16, 16);
        return label;
    };
    layout->addWidget(image("ZoomSmallerIcon.png"));
    m_zoomSlider = new QSlider(Qt::Horizontal);
    m_zoomSlider->setObjectName(QStringLiteral("zoomSlider"));
    m_zoomSlider->setFixedSize(250, 20);
    m_zoomSlider->setRange(int(kMinimumZoomFactor * kSliderScale), int(kMaximumZoomFactor * kSliderScale));
    m_zoomSlider->setToolTip(localized(QStringLiteral("_BaseChartFunctionPaneController_ZoomSliderToolTip")));
    // Passes a new value on only when it comes from dragging or from a slider with the keyboard
    // focus. A value set by other means does not change the zoom.
    connect(m_zoomSlider, &QSlider::valueChanged, this, [this] {
        if (m_zoomSlider->isSliderDown() || m_zoomSlider->hasFocus())
            zoomSliderChanged();
    });
    connect(m_zoomSlider, &QSlider::sliderMoved, this, [this] { zoomSliderChanged(); });
    layout->addWidget(m_zoomSlider);
    layout->addWidget(image("ZoomLargerIcon.png"));
    layout->addSpacing(30);
    auto* fit = new QToolButton;
    fit->setObjectName(QStringLiteral("sizeToFitButton"));
    fit->setIcon(AppImages::iconNamed(QStringLiteral("SizeToFitButton.png")));
    fit->setFixedWidth(24);
    fit->setAutoRaise(true);
    fit->setToolTip(localized(QStringLiteral("_BaseChartFunctionPaneController_SizeToFitButtonToolTip")));
    connect(fit, &QToolButton::clicked, this, &DiagramEditWindowController::sizeToFit);
    layout->addWidget(fit);
    layout->addStretch(1);
}

void DiagramEditWindowController::addToolbarToWindow()
{
    auto* toolbar = m_window->addToolBar(QStringLiteral("DiagramEditWindowToolbar"));
    toolbar->setObjectName(QStringLiteral("DiagramEditWindowToolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Makes one button. The identifier becomes the action's object name, which toolbarItem
    // searches for, and the label is a key into the string table.
    auto add = [this, toolbar](const char* identifier, const char* image, const char* label,
                               void (DiagramEditWindowController::*action)()) {
        QAction* item = toolbar->addAction(AppImages::iconNamed(QString::fromLatin1(image)), localized(QString::fromLatin1(label)));
        item->setObjectName(QString::fromLatin1(identifier));
        connect(item, &QAction::triggered, this, action);
        return item;
    };
    // An empty widget that takes up spare width. The three of them share it equally, which sets
    // the button groups apart.
    auto space = [toolbar] {
        auto* spacer = new QWidget;
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        toolbar->addWidget(spacer);
    };
    // "Add": a pull-down button with the two kinds of new objects.
    auto* addButton = new QToolButton;
    addButton->setObjectName(QStringLiteral("AddButton"));
    addButton->setIcon(AppImages::iconNamed(QStringLiteral("ToolbarAddDiagramObject.png")));
    addButton->setText(localized(QStringLiteral("_DiagramEditorToolbar_Add")));
    addButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The button has no action of its own, so a click opens the menu straight away.
    addButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(addButton);
    menu->addAction(localized(QStringLiteral("_DiagramEditorToolbar_AddText")), this, &DiagramEditWindowController::addTextObject)
        ->setObjectName(QStringLiteral("AddText"));
    menu->addAction(localized(QStringLiteral("_DiagramEditorToolbar_AddLine")), this, &DiagramEditWindowController::addLineObject)
        ->setObjectName(QStringLiteral("AddLine"));
    addButton->setMenu(menu);
    // addWidget returns the action that stands for the button in the toolbar. It needs the name
    // too, because toolbarItem looks at actions and not at widgets.
    toolbar->addWidget(addButton)->setObjectName(QStringLiteral("Add"));
    m_deleteToolbarItem = add("Delete", "ToolbarDelete.png", "_DiagramEditorToolbar_DeleteObjects",
                              &DiagramEditWindowController::deleteSelectedObjects);
    space();
    add("BringToFront", "ToolbarSendToFront.png", "_DiagramEditorToolbar_BringToFront", &DiagramEditWindowController::bringToFront);
    add("SendToBack", "ToolbarSendToBack.png", "_DiagramEditorToolbar_SendToBack", &DiagramEditWindowController::sendToBack);
    space();
    add("SaveAsPNG", "ToolbarSaveAsPNG.png", "_DiagramEditorToolbar_SaveAsPNG", &DiagramEditWindowController::saveAsPNG);
    add("SaveAsPDF", "ToolbarSaveAsPDF.png", "_DiagramEditorToolbar_SaveAsPDF", &DiagramEditWindowController::saveAsPDF);
    space();
    add("PageSetup", "ToolbarPageSetup.png", "_DiagramEditorToolbar_PageSetup", &DiagramEditWindowController::pageSetup);
    add("Print", "ToolbarPrint.png", "_DiagramEditorToolbar_Print", &DiagramEditWindowController::print);
}

void DiagramEditWindowController::updateToolbarItems()
{
    if (m_deleteToolbarItem)
        m_deleteToolbarItem->setEnabled(!m_editView->selectedObjects().isEmpty());
}

void DiagramEditWindowController::zoomSliderChanged()
{
    // Slider value 1500 gives a zoom of 1.5. The division is done in float; in integers it would
    // give 1.
    m_editView->setZoomFactor(float(m_zoomSlider->value()) / kSliderScale, false);
}

void DiagramEditWindowController::sizeToFit()
{
    m_editView->setZoomFactorToFitWithMaxZoomFactor(kMaximumZoomFactor, kMinimumZoomFactor, 0);
    // The fitting zoom is chosen by the view, so the slider has to be told afterwards.
    zoomFactorChanged();
}

void DiagramEditWindowController::zoomFactorChanged()
{
    // The view gets its delegate before the bottom bar is built, so a call in between would find
    // no slider.
    if (!m_zoomSlider)
        return;
    // Without the blocker a focused slider would send its rounded value back to the view: a zoom
    // of 0.3337 is shown as 334 and would return as 0.334.
    const QSignalBlocker block(m_zoomSlider);
    m_zoomSlider->setValue(int(std::lround(m_editView->zoomFactor() * kSliderScale)));
}

void DiagramEditWindowController::printInfoChanged()
{
    // Reads the layout again from this editor's document, so the notification's content does not
    // matter. The settings go to the current container, which may be one that undo put in.
    if (m_document)
        m_container->setPrintInfo(BaseDiagramFunctionPaneController::printSettingsFromPageLayout(m_document->pageLayout()));
}

// ---- Undo ----

void DiagramEditWindowController::beginUndoStep()
{
    // A step inside a step (the inspector answering a selection the step made) is part of it.
    if (m_undoDepth++ > 0)
        return;
    // If the chart cannot be archived, this stays empty and endUndoStep records nothing.
    m_undoBefore = m_container->data().value_or(QByteArray());
    // Weak pointers do not keep deleted objects alive, and they cannot mistake a new object at a
    // reused address for an old one, as plain pointers could.
    m_undoBeforeObjects.assign(m_container->objects().cbegin(), m_container->objects().cend());
}

void DiagramEditWindowController::endUndoStep(const QString& name)
{
    // With a depth of 2 the inner call brings it to 1 and returns; the outer call brings it to 0
    // and goes on to record the step.
    if (m_undoDepth > 0 && --m_undoDepth > 0)
        return;
    // Also catches a call without a matching beginUndoStep, because the archive is taken out of
    // the member at the end of each step.
    if (m_undoBefore.isEmpty())
        return;
    QByteArray after = m_container->data().value_or(QByteArray());
    // Emptied before the checks below, so that an abandoned step leaves nothing behind for the
    // next one.
    QByteArray before = std::exchange(m_undoBefore, QByteArray());
    const std::vector<std::weak_ptr<BaseDiagramObject>> beforeObjects = std::exchange(m_undoBeforeObjects, {});
    // A click that moved nothing is no step.
    if (after.isEmpty() || after == before)
        return;
    // The objects live through the step, so the same object is the same object before and after it.
    const auto& afterObjects = m_container->objects();
    QHash<const BaseDiagramObject*, int> afterPlace;
    for (size_t i = 0; i < afterObjects.size(); ++i)
        afterPlace.insert(afterObjects[i].get(), int(i));
    // Both maps start at -1 and only survivors are filled in. Deleting the middle one of three
    // objects gives {0, -1, 1} for before to after and {0, 2} for after to before. An added object
    // keeps its -1 in the second map.
    ObjectPlaces beforeToAfter(beforeObjects.size(), -1);
    ObjectPlaces afterToBefore(afterObjects.size(), -1);
    for (size_t i = 0; i < beforeObjects.size(); ++i) {
        // Locking fails for an object the step destroyed. One that still lives but has left the
        // chart is not in afterPlace; both end up as -1.
        const std::shared_ptr<BaseDiagramObject> object = beforeObjects[i].lock();
        const int place = object ? afterPlace.value(object.get(), -1) : -1;
        beforeToAfter[i] = place;
        if (place >= 0)
            afterToBefore[size_t(place)] = int(i);
    }
    // The stack takes ownership of the command and discards any steps that were undone but not
    // redone.
    m_undoStack->push(new ChartEditCommand(this, std::move(before), std::move(after), std::move(beforeToAfter),
                                           std::move(afterToBefore), name));
}

// ---- Toolbar actions ----

void DiagramEditWindowController::addObjectAndSelect(const std::shared_ptr<BaseDiagramObject>& object, const QString& stepName)
{
    // Adding, restacking and selecting form one step, so a single undo takes the object away
    // again. The object joins the container first, since the view then works on it as part of the
    // chart.
    beginUndoStep();
    m_container->addDiagramObject(object);
    m_editView->bringObjectsToFront({object.get()});
    m_editView->flushSelectedObjects();
    m_editView->addToSelectedObjects(object.get());
    endUndoStep(stepName);
}

void DiagramEditWindowController::addTextObject()
{
    const QPointF centre = m_editView->centerOfCurrentViewRectInObjectSpace();
    auto text = std::make_shared<DiagramTextObject>();
    text->setText(localized(QStringLiteral("_DiagramEditorToolbar_NewTextObjectText")));
    // The frame is centred on what the user sees: a centre of (300, 200) gives a frame from (250,
    // 150) to (350, 250).
    text->setFrame(QRectF(centre.x() - 50, centre.y() - 50, 100, 100));
    addObjectAndSelect(text, localized(QStringLiteral("_DiagramEditorToolbar_AddText")));
}

void DiagramEditWindowController::addLineObject()
{
    const QPointF centre = m_editView->centerOfCurrentViewRectInObjectSpace();
    auto line = std::make_shared<DiagramLineObject>();
    // The end points lie 50 to each side of the visible centre on both axes, a diagonal across a
    // 100 by 100 square.
    line->addFromPoint(QPointF(centre.x() - 50, centre.y() - 50));
    line->addToPoint(QPointF(centre.x() + 50, centre.y() + 50));
    addObjectAndSelect(line, localized(QStringLiteral("_DiagramEditorToolbar_AddLine")));
}

void DiagramEditWindowController::deleteSelectedObjects()
{
    // The toolbar button is disabled without a selection, but the delete keys arrive here through
    // handleKeyDownEvent regardless.
    if (m_editView->selectedObjects().isEmpty())
        return;
    beginUndoStep();
    m_editView->deleteSelection();
    endUndoStep(localized(QStringLiteral("_DiagramEditorToolbar_DeleteObjects")));
}

void DiagramEditWindowController::bringToFront()
{
    // An empty selection needs no check of its own: when the order stays the same, both archives
    // are equal and no step is pushed. The same holds for sendToBack.
    beginUndoStep();
    m_editView->bringObjectsToFront(m_editView->selectedObjects());
    endUndoStep(localized(QStringLiteral("_DiagramEditorToolbar_BringToFront")));
}

void DiagramEditWindowController::sendToBack()
{
    beginUndoStep();
    m_editView->sendObjectsToBack(m_editView->selectedObjects());
    endUndoStep(localized(QStringLiteral("_DiagramEditorToolbar_SendToBack")));
}

void DiagramEditWindowController::saveAsPNG()
{
    DiagramBitmapRenderer_SaveAsPNG::saveAsPPNGWithWindowForSheets(m_container, m_window.get());
}

void DiagramEditWindowController::saveAsPDF()
{
    // Written atomically; a failed write is reported.
    DiagramBitmapRenderer_SaveAsPNG::saveAsPDFWithWindowForSheets(m_container, m_window.get());
}

void DiagramEditWindowController::pageSetup()
{
    if (m_document)
        m_document->runPageLayout();
}

void DiagramEditWindowController::print()
{
    QPrinter printer(QPrinter::HighResolution);
    // Set before the dialog opens, so that it starts from the document's page layout. What the
    // user changes there applies to this print job and is not written back to the document.
    if (m_document)
        printer.setPageLayout(m_document->pageLayout());
    QPrintDialog dialog(&printer, m_window.get());
    if (dialog.exec() != QDialog::Accepted)
        return;
    DiagramPrinter chartPrinter(m_container);
    std::optional<Error> error;
    // The drawing is passed as a function that gets its target as an argument, so it must draw
    // into that printer and not assume it is the one set up above.
    const bool failed = !PrintToFile::printReplacingTheChosenFile(
        printer, &error, [&](QPrinter* target, std::optional<Error>* failure) { return chartPrinter.printIntoPrinter(target, failure); });
    // An alert needs a text to show, so a failure that comes without an error ends quietly.
    if (failed && error)
        ChartSavePanel::runAlert(m_window.get(), error->localizedDescription(), QString());
}

void DiagramEditWindowController::handleKeyDownEvent(QKeyEvent* event)
{
    // Covers both the key that deletes backwards and the one that deletes forwards.
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
        deleteSelectedObjects();
}

// ---- Closing ----

bool DiagramEditWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Ignoring the event keeps the window open, and returning true stops it from reaching the
    // window itself. Once closeWindowForGood has set m_closing, the event passes through as usual.
    if (watched == m_window.get() && event->type() == QEvent::Close && !m_closing) {
        event->ignore();
        windowShouldClose();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void DiagramEditWindowController::windowShouldClose()
{
    // A second close request while the question is still open must not put up another sheet. The
    // pointer clears itself when the sheet is destroyed, after which closing can be asked for
    // again.
    if (m_saveSheet)
        return;
    ManagedObject* chart = savedChart();
    // Suggests the stored title when the chart was saved before; a new chart starts with an empty
    // name.
    auto* sheet = new CustomSaveSheetController(chart ? chart->value(QStringLiteral("title")).toString() : QString());
    sheet->setDelegate(this);
    sheet->setMessageText(localized(QStringLiteral("_DiagramEditor_SaveMessageText")));
    sheet->setInformativeText(localized(QStringLiteral("_DiagramEditor_SaveInformativeText")));
    m_saveSheet = sheet;
    sheet->openSheetForWindow(m_window.get());
}

bool DiagramEditWindowController::closeForDocument()
{
    // The document waits for the answer: the prompt runs modally here.
    m_closedByPrompt = false;
    // If a sheet is already showing, this returns without making another and the wait below is for
    // that one.
    windowShouldClose();
    CustomSaveSheetController::waitForAnswer(m_saveSheet);
    return m_closedByPrompt;
}

bool DiagramEditWindowController::saveChanges()
{
    // Returns true on every path, so the result does not tell whether the chart was stored;
    // closing the window does. Without a name or a context nothing is written and the editor stays
    // open.
    const QString title = m_saveSheet ? m_saveSheet->saveName() : QString();
    if (title.isEmpty() || !m_managedObjectContext)
        return true;
    ManagedObject* chart = savedChart();
    if (!chart) {
        chart = m_managedObjectContext->insertNewObjectForEntityForName(QStringLiteral("SavedChart"));
        if (!chart)
            return true;
        // Remembered before the data is written: if that fails, the next try can find this object
        // instead of inserting a second one.
        m_savedChartID = chart->objectID();
    }
    chart->setValue(title, QStringLiteral("title"));
    // On an error the window stays open with all edits still in it, so the user can try again or
    // discard.
    if (const std::optional<Error> error = SavedChart_ArchiveAndThumbnail::setDataWithDiagramObjectsContainer(chart, *m_container)) {
        ChartSavePanel::runAlert(m_window.get(), error->localizedDescription(), QString());
        return true;
    }
    closeWindowForGood();
    return true;
}

bool DiagramEditWindowController::discardChanges()
{
    // Nothing has to be rolled back in the stored chart, since this controller writes to it only
    // in saveChanges.
    closeWindowForGood();
    return true;
}

void DiagramEditWindowController::closeWindowForGood()
{
    // Both flags are set before close is called: eventFilter would otherwise hold the event back
    // and ask again. The guard is removed first as well, so the document no longer asks an editor
    // that is on its way out.
    m_closedByPrompt = true;
    m_closing = true;
    if (m_document)
        m_document->removeCloseGuard(this);
    m_window->close();
    Q_EMIT closed();
    // Deferred because the callers are still running: saveChanges and discardChanges return
    // through this object, and receivers of closed may still use it.
    deleteLater();
}
