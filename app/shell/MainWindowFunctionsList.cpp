/*
 * Shows the functions of a database grouped in categories, keeps the selection, and tells the pane
 * controller which container to show. Clicks, keys, menu commands and restored preferences lead to
 * the two-argument setSelectedItem, which updates the state at once and the layers shortly after.
 * Each category has a button in the strip at the top; the rows below are rebuilt when another
 * category is selected. awakeFromNib must run before a selection can be made, since it builds the
 * categories. Layer coordinates here start at the bottom, widget coordinates at the top.
 */
#include "shell/MainWindowFunctionsList.h"

#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "layers/Transaction.h"
#include "panes/FunctionPaneDescription.h"
#include "panes/FunctionPaneDescriptionsContainer.h"
#include "panes/PathPaneContainerController.h"
#include "shell/MainWindowFunctionsListCategory.h"
#include "shell/MainWindowFunctionsListCountObserver.h"
#include "shell/MainWindowFunctionsListItem.h"
#include "shell/MainWindowFunctionsListLayers.h"
#include "shell/MyDocument.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Answers the pane area's background for the list (a widget cannot also be that QObject).
class StartAdvisor : public PathPaneBackgroundViewDelegate
{
public:
    // The list is also the QObject parent, so this object goes with it and m_list needs no guard.
    explicit StartAdvisor(MainWindowFunctionsList* list) : PathPaneBackgroundViewDelegate(list), m_list(list) {}
    int pixelPositionForStartAdvisorArrow() const override { return m_list->pixelPositionForStartAdvisorArrow(); }
    QString textForStartAdvisorArrow() const override { return m_list->textForStartAdvisorArrow(); }
    // Lets the list emit the signal, so that the pane area asks for the text again.
    void announce() { Q_EMIT textForStartAdvisorArrowChanged(); }

private:
    MainWindowFunctionsList* m_list;
};

} // namespace

// Only sets up the widget. Categories, items and layers don't exist until awakeFromNib.
MainWindowFunctionsList::MainWindowFunctionsList(PathPaneContainerController* pathPaneContainerController, MyDocument* document,
                                                 QWidget* parent)
    : BaseCALayerView(parent)
    , m_pathPaneContainerController(pathPaneContainerController)
    , m_document(document)
    , m_backgroundDelegate(new StartAdvisor(this))
{
    setObjectName(QStringLiteral("functionsList"));
    setMinimumWidth(180);
    setFocusPolicy(Qt::StrongFocus);
    // Needed besides the window events: the look of the category buttons also depends on whether
    // the application is the active one.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { updateBackdropsForActiveWindow(); });
}

MainWindowFunctionsList::~MainWindowFunctionsList()
{
    // Rows belong to items; take them out of the tree before the items go.
    m_disabledFunctionsObserver = ObserverToken();
    // The observer above and this timer call back into code that uses categories and items, so
    // both end before these are destroyed.
    if (m_updateLayersTimer)
        m_updateLayersTimer->stop();
    m_currentSelectionLayer.reset();
    m_currentContainerLayer.reset();
    // It holds pointers to items for showing their counts, so it goes before the categories that
    // own them.
    m_countObserver.reset();
    m_categories.clear();
}

QString MainWindowFunctionsList::databaseIdentifier() const
{
    // Begins the keys under which the selection is stored, so each database remembers its own.
    return m_document ? m_document->databaseIdentifier() : QString();
}

void MainWindowFunctionsList::awakeFromNib()
{
    // A second call changes nothing, which keeps the category pointers held by the Functions menu
    // valid.
    if (!m_categories.empty())
        return;
    Transaction::begin();
    // The first layout appears at once, without animation.
    Transaction::setDisableActions(true);
    m_disabledFunctionsObserver = UserDefaults::standardUserDefaults().observeKey(
        keyForObservingFunctionEnablingInNSUserDefaults(), [this](const QVariant&) { disabledFunctionsChanged(); });
    m_countObserver = std::make_unique<MainWindowFunctionsListCountObserver>(m_document ? m_document->managedObjectContext() : nullptr);
    buildCategoriesAndItems();
    buildCategoriesSelectionLayers();
    // The first counts are asked for once the items that show them have been built.
    m_countObserver->initialQueryCounts();
    Transaction::commit();
}

MainWindowFunctionsListCategory* MainWindowFunctionsList::categoryForIdentifier(const QString& identifier) const
{
    for (const auto& category : m_categories)
        if (category->identifier() == identifier)
            return category.get();
    return nullptr;
}

// Needs the categories built. For the identifier "abc" it reads "abc_selectedCategory" and
// "abc_selectedItem".
void MainWindowFunctionsList::restoreSelectionFromPreferences()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const QString categoryIdentifier = defaults.stringForKey(QStringLiteral("%1_selectedCategory").arg(databaseIdentifier()));
    const QString itemIdentifier = defaults.stringForKey(QStringLiteral("%1_selectedItem").arg(databaseIdentifier()));
    MainWindowFunctionsListCategory* category = categoryIdentifier.isEmpty() ? nullptr : categoryForIdentifier(categoryIdentifier);
    if (category) {
        // A category without a stored item is restored with nothing selected in it.
        setSelectedItem(itemIdentifier.isEmpty() ? nullptr : category->itemForFunctionIdentifier(itemIdentifier), category);
    } else if (!m_categories.empty()) {
        // Nothing stored, or a category that no longer exists: the first one is taken.
        setSelectedCategory(m_categories.front().get());
    }
}

// Keeps the shown category. Before a category has been selected, the call does nothing.
void MainWindowFunctionsList::setSelectedItem(MainWindowFunctionsListItem* item)
{
    setSelectedItem(item, m_selectedCategory);
}

// Each category remembers its last item, recorded in the setSelectedItem below, and returning to
// the category brings it back.
void MainWindowFunctionsList::setSelectedCategory(MainWindowFunctionsListCategory* category)
{
    if (category)
        setSelectedItem(category->selectedItem(), category);
}

// The one place where the selection changes. `item` is either null or an item of `inCategory`;
// null means that the category shows with no function chosen. State, panes and preferences follow
// at once, while the drawing may wait for the timer.
void MainWindowFunctionsList::setSelectedItem(MainWindowFunctionsListItem* item, MainWindowFunctionsListCategory* inCategory)
{
    if (!inCategory)
        return;
    MainWindowFunctionsListItem* oldItem = m_selectedItem;
    MainWindowFunctionsListCategory* oldCategory = m_selectedCategory;
    if (item != oldItem || inCategory != oldCategory) {
        m_selectedItem = item;
        m_selectedCategory = inCategory;
        inCategory->setSelectedItem(item);
        // Going to another category with the same item, null in both, leaves the panes alone. A
        // change to null clears them.
        if (item != oldItem && m_pathPaneContainerController)
            m_pathPaneContainerController->setFunctionPaneDescriptionContainer(item ? item->functionPaneDescriptionsContainer()
                                                                                    : nullptr);
        // A burst of changes is drawn once, from the state before the first of them.
        if (m_updateLayersTimer) {
            // Selecting A, then B, then C within the delay: the call for C finds the timer running
            // and takes A back as the old item, so the drawing goes straight from A to C and B
            // never shows.
            oldItem = m_pendingOldItem;
            oldCategory = m_pendingOldCategory;
            // Deleting the timer also cancels its timeout, so the earlier change isn't drawn
            // separately.
            delete m_updateLayersTimer;
            m_updateLayersTimer = nullptr;
        }
        if (oldCategory) {
            m_pendingOldItem = oldItem;
            m_pendingOldCategory = oldCategory;
            m_updateLayersTimer = new QTimer(this);
            m_updateLayersTimer->setSingleShot(true);
            connect(m_updateLayersTimer, &QTimer::timeout, this, [this] {
                // The timer can't be deleted directly inside its own signal. The member is cleared
                // before the drawing, so a selection made from there starts a new timer.
                m_updateLayersTimer->deleteLater();
                m_updateLayersTimer = nullptr;
                updateAllLayersWithOldItem(m_pendingOldItem, m_pendingOldCategory);
            });
            m_updateLayersTimer->start(10);
        } else {
            // The first selection has no earlier state to move from and is drawn at once.
            updateAllLayersWithOldItem(oldItem, nullptr);
        }
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(inCategory->identifier(), QStringLiteral("%1_selectedCategory").arg(databaseIdentifier()));
        const QString itemKey = QStringLiteral("%1_selectedItem").arg(databaseIdentifier());
        if (item)
            defaults.setObject(item->functionIdentifier(), itemKey);
        else
            defaults.removeObjectForKey(itemKey);
        Q_EMIT selectionChanged();
    }
    // Sent even when the selection stayed the same, since the text also depends on the number of
    // persons.
    static_cast<StartAdvisor*>(m_backgroundDelegate)->announce();
}

// The arguments describe the state last drawn; the new state is read from the members, which may
// have moved on several times since.
void MainWindowFunctionsList::updateAllLayersWithOldItem(MainWindowFunctionsListItem* oldItem,
                                                         MainWindowFunctionsListCategory* oldCategory)
{
    Transaction::begin();
    // No old category means the first drawing, which isn't animated.
    if (!oldCategory)
        Transaction::setDisableActions(true);
    if (m_selectedCategory != oldCategory) {
        // Comes before the selection layer is updated, because rebuilding the rows discards that
        // layer along with its container.
        buildLayersForCategory(m_selectedCategory);
        if (oldCategory)
            oldCategory->setIsSelected(false);
        if (m_selectedCategory)
            m_selectedCategory->setIsSelected(true);
    }
    if (m_selectedItem != oldItem) {
        updateSelectionLayer();
        // An old item that never had a row has nothing to redraw.
        if (oldItem && oldItem->hasLayer())
            oldItem->layer()->update();
        if (m_selectedItem)
            m_selectedItem->layer()->update();
    }
    Transaction::commit();
    update();
}

void MainWindowFunctionsList::collapseAllFunctionPaneDescriptionsToBase()
{
    if (!m_pathPaneContainerController)
        return;
    const auto& container = m_pathPaneContainerController->functionPaneDescriptionContainer();
    // Leaves the first pane alone; with one pane or none there is nothing to remove.
    if (container && container->functionPaneDescriptions().size() > 1)
        container->removeFunctionPaneDescriptionsToIndex(0, true);
}

QString MainWindowFunctionsList::keyForObservingFunctionEnablingInNSUserDefaults()
{
    return QStringLiteral("disabledFunctionsDictionary");
}

// Only disabled functions are stored, so an identifier missing from the dictionary counts as
// enabled, and so does a null one.
bool MainWindowFunctionsList::isFunctionWithIdentifierDisabled(const QString& identifier)
{
    if (identifier.isNull())
        return false;
    return UserDefaults::standardUserDefaults()
        .dictionaryForKey(keyForObservingFunctionEnablingInNSUserDefaults())
        .value(identifier)
        .toBool();
}

// Enabling removes the entry instead of storing false. The write goes to the key observed since
// awakeFromNib, whose callback rebuilds the rows.
void MainWindowFunctionsList::setIsFunctionEnabled(bool enabled, const QString& forIdentifier)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    QVariantMap dictionary = defaults.dictionaryForKey(keyForObservingFunctionEnablingInNSUserDefaults());
    if (enabled)
        dictionary.remove(forIdentifier);
    else
        dictionary.insert(forIdentifier, true);
    defaults.setObject(dictionary, keyForObservingFunctionEnablingInNSUserDefaults());
}

// Decides whether a function gets a row, a menu entry and a stop for the arrow keys, so these
// agree. It needs the user's consent in the defaults and an existing class for the root pane and
// for the pane this leads to.
bool MainWindowFunctionsList::isItemShown(const MainWindowFunctionsListItem* item)
{
    if (!item || isFunctionWithIdentifierDisabled(item->functionIdentifier()))
        return false;
    // A function whose pane is not part of the program yet acts as disabled.
    const auto& container = item->functionPaneDescriptionsContainer();
    if (!container || container->functionPaneDescriptions().empty())
        return false;
    const auto& root = container->functionPaneDescriptions().front();
    if (!FunctionPaneClass::classNamed(root->functionPaneName()))
        return false;
    // A root pane that only leads on to a missing pane is no function either.
    const QString followUp = root->localFunctionPaneAttributes().value(QStringLiteral("followUpPaneClassName")).toString();
    // A root pane that names no follow-up passes; otherwise the named class must exist too.
    return followUp.isEmpty() || FunctionPaneClass::classNamed(followUp) != nullptr;
}

// The selection is cleared whichever function was switched, so the panes never stay on one that
// has just lost its row.
void MainWindowFunctionsList::disabledFunctionsChanged()
{
    if (m_selectedCategory)
        buildLayersForCategory(m_selectedCategory);
    setSelectedItem(nullptr);
}

// Gives a text only while the editing category is shown and its count of persons is exactly zero;
// the null string means no arrow text.
QString MainWindowFunctionsList::textForStartAdvisorArrow() const
{
    if (!m_selectedCategory || m_selectedCategory->identifier() != QLatin1String("editCategory") || !m_countObserver)
        return QString();
    const MainWindowFunctionsListItem* persons = m_countObserver->itemsForCountDisplay().value(QStringLiteral("Person"));
    if (!persons || persons->countDisplayNumber() != 0)
        return QString();
    return StringTables::localizedString(QStringLiteral("_MainWindowFunctionsList_StartHereString"), QStringLiteral("Localizable"));
}

QRectF MainWindowFunctionsList::rectForCategoriesSelection() const
{
    // Layer coordinates grow upwards, so the strip at the top has the high y: in a list 600 high
    // it begins at 544.
    return QRectF(0, height() - 56, width(), 56);
}

QRectF MainWindowFunctionsList::rectForCategoryListItems() const
{
    // The rest below the strip, 0 to 544 in that example. The lower bound keeps the height from
    // going negative in a list shorter than 56.
    return QRectF(0, 0, width(), qMax(0, height() - 56));
}

// Events

bool MainWindowFunctionsList::mouseDownInLayer(const QPointF&, CALayerResponder* layer)
{
    if (auto* row = dynamic_cast<MainWindowFunctionsListItemLayer*>(layer)) {
        if (row->item())
            setSelectedItem(row->item());
        // A press on a row counts as handled even if the row has no item, so it isn't taken for a
        // click on the empty area.
        return true;
    }
    if (auto* button = dynamic_cast<MainWindowFunctionsListCategoryLayer*>(layer)) {
        setSelectedCategory(button->category());
        return true;
    }
    return false;
}

bool MainWindowFunctionsList::mouseDoubleClickInLayer(const QPointF&, CALayerResponder* layer, bool, bool)
{
    if (dynamic_cast<MainWindowFunctionsListItemLayer*>(layer)) {
        collapseAllFunctionPaneDescriptionsToBase();
        return true;
    }
    return false;
}

void MainWindowFunctionsList::mouseDownWithoutResponderHit(const QPointF&)
{
    // A click on the empty area deselects the function but keeps the category.
    setSelectedItem(nullptr);
}

void MainWindowFunctionsList::resizeEvent(QResizeEvent* event)
{
    BaseCALayerView::resizeEvent(event);
    Transaction::begin();
    // The frames follow the resize directly instead of trailing behind it in an animation.
    Transaction::setDisableActions(true);
    if (m_categoriesContainerLayer)
        m_categoriesContainerLayer->setFrame(rectForCategoriesSelection());
    // The rows need no placing of their own: their autoresizing masks keep them full width and at
    // the top.
    if (m_currentContainerLayer)
        m_currentContainerLayer->setFrame(rectForCategoryListItems());
    Transaction::commit();
}

void MainWindowFunctionsList::changeEvent(QEvent* event)
{
    BaseCALayerView::changeEvent(event);
    // Activation changes reach only top-level windows; a child hears of its window's activation
    // through WindowActivate and WindowDeactivate, and of other windows through the application.
    if (event->type() == QEvent::ActivationChange)
        updateBackdropsForActiveWindow();
}

bool MainWindowFunctionsList::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        updateBackdropsForActiveWindow();
    // The event still goes to the base class, which does the normal handling.
    return BaseCALayerView::event(event);
}

void MainWindowFunctionsList::updateBackdropsForActiveWindow()
{
    // Both are required: the list's window is the active one and the application is in front.
    const bool active = isActiveWindow() && QGuiApplication::applicationState() == Qt::ApplicationActive;
    for (const auto& category : m_categories)
        if (category->hasCategoryLayer())
            category->categoryLayer()->keyWindowChanged(active);
}

// Keyboard

std::vector<MainWindowFunctionsListItem*> MainWindowFunctionsList::shownItems(const MainWindowFunctionsListCategory* category) const
{
    // Keeps the order of the category's items, so an index here equals the position of the visible
    // row.
    std::vector<MainWindowFunctionsListItem*> result;
    if (category)
        for (const auto& item : category->items())
            if (isItemShown(item.get()))
                result.push_back(item.get());
    return result;
}

void MainWindowFunctionsList::moveSelection(int step)
{
    const std::vector<MainWindowFunctionsListItem*> rows = shownItems(m_selectedCategory);
    if (rows.empty())
        return;
    const auto at = std::find(rows.begin(), rows.end(), m_selectedItem);
    qsizetype index;
    // Nothing selected, or the selected item has no row: a positive step enters at the first row,
    // another at the last.
    if (at == rows.end())
        index = step > 0 ? 0 : qsizetype(rows.size()) - 1;
    else
        index = std::clamp<qsizetype>(qsizetype(at - rows.begin()) + step, 0, qsizetype(rows.size()) - 1);
    setSelectedItem(rows[size_t(index)]);
}

void MainWindowFunctionsList::selectCategoryAtIndex(int index)
{
    // Out-of-range indexes are ignored, which the Functions menu and the arrow keys rely on.
    if (index >= 0 && index < int(m_categories.size()))
        setSelectedCategory(m_categories[size_t(index)].get());
}

void MainWindowFunctionsList::keyPressEvent(QKeyEvent* event)
{
    // Keys with Ctrl, Alt or Meta are left to the base class; Shift makes no difference here.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        BaseCALayerView::keyPressEvent(event);
        return;
    }
    // Stays at -1 without a selected category. Left then gives max(0, -2) = 0 and Right gives at
    // most 0, so both go to the first category.
    int categoryIndex = -1;
    for (size_t i = 0; i < m_categories.size(); ++i)
        if (m_categories[i].get() == m_selectedCategory)
            categoryIndex = int(i);
    switch (event->key()) {
    case Qt::Key_Up:
        moveSelection(-1);
        break;
    case Qt::Key_Down:
        moveSelection(1);
        break;
    case Qt::Key_Home:
        // The size includes hidden items, so the step is long enough from any selected row and
        // moveSelection cuts it at the end.
        moveSelection(-int(m_selectedCategory ? m_selectedCategory->items().size() : 0));
        break;
    case Qt::Key_End:
        moveSelection(int(m_selectedCategory ? m_selectedCategory->items().size() : 0));
        break;
    case Qt::Key_Left:
        selectCategoryAtIndex(qMax(0, categoryIndex - 1));
        break;
    case Qt::Key_Right:
        selectCategoryAtIndex(qMin(int(m_categories.size()) - 1, categoryIndex + 1));
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Opens the chosen function at its start and goes on into its pane.
        if (!m_selectedItem) {
            // The first press only selects a row; a second one opens it.
            moveSelection(1);
        } else {
            collapseAllFunctionPaneDescriptionsToBase();
            focusNextChild();
        }
        break;
    default:
        // Returns before the event is accepted, so the base class decides what becomes of other
        // keys.
        BaseCALayerView::keyPressEvent(event);
        return;
    }
    // The focus frame is drawn by paintEvent and not by a layer, so it needs a repaint of its own.
    update();
    event->accept();
}

void MainWindowFunctionsList::focusInEvent(QFocusEvent* event)
{
    BaseCALayerView::focusInEvent(event);
    update();
}

void MainWindowFunctionsList::focusOutEvent(QFocusEvent* event)
{
    BaseCALayerView::focusOutEvent(event);
    update();
}

void MainWindowFunctionsList::paintEvent(QPaintEvent* event)
{
    // The layers are painted first and the focus frame goes on top.
    BaseCALayerView::paintEvent(event);
    if (!hasFocus())
        return;
    // The keyboard's place: the chosen row, else the shown category's button.
    QRectF frame;
    if (m_selectedItem && m_selectedItem->hasLayer() && isItemShown(m_selectedItem)) {
        const QRectF row = m_selectedItem->layer()->frame();
        // Turns the row's layer frame into widget coordinates. In a list 600 high, a row of 30 at
        // y 514 has its bottom() at 544 and is drawn at 600 - 544 = 56, just under the strip. This
        // works because the rows' container starts at the origin.
        frame = QRectF(row.x(), height() - row.bottom(), row.width(), row.height());
    } else {
        // The same places as in buildCategoriesSelectionLayers, but already measured from the top;
        // the two must be changed together.
        for (size_t i = 0; i < m_categories.size(); ++i)
            if (m_categories[i].get() == m_selectedCategory)
                frame = QRectF(4 + 68 * qreal(i), 0, 68, 56);
    }
    if (frame.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The inset of 2 keeps the whole width of the pen inside the row or button.
    painter.drawRoundedRect(frame.adjusted(2, 2, -2, -2), 4, 4);
}

// Layers

void MainWindowFunctionsList::buildCategoriesSelectionLayers()
{
    if (m_categoriesContainerLayer)
        return;
    m_categoriesContainerLayer = std::make_shared<MainWindowFunctionsListCategoryContainerLayer>();
    m_categoriesContainerLayer->setBounds(QRectF(0, 0, 100, 56));
    rootLayer()->addSublayer(m_categoriesContainerLayer);
    m_categoriesContainerLayer->setFrame(rectForCategoriesSelection());
    // The flexible margin below keeps the strip at the top when the height changes.
    m_categoriesContainerLayer->setAutoresizingMask(Layer::WidthSizable | Layer::MinYMargin);
    m_categoriesContainerLayer->setNeedsDisplayOnBoundsChange(true);
    m_categoriesContainerLayer->setNeedsDisplay();
    for (size_t i = 0; i < m_categories.size(); ++i) {
        auto button = m_categories[i]->categoryLayer();
        // Buttons follow each other every 68 points after a margin of 4: index 2 starts at 4 + 136
        // = 140.
        button->setFrame(QRectF(4 + 68 * qreal(i), 0, 68, 56));
        m_categoriesContainerLayer->addSublayer(button);
        button->update();
    }
}

// Replaces the rows on show with those of `category`. Afterwards there is no selection layer;
// updateSelectionLayer has to make a new one.
void MainWindowFunctionsList::buildLayersForCategory(MainWindowFunctionsListCategory* category)
{
    Transaction::begin();
    // This layer sits in the container that is about to be dropped, so it can't be kept.
    if (m_currentSelectionLayer) {
        m_currentSelectionLayer->removeFromSuperlayer();
        m_currentSelectionLayer.reset();
    }
    auto container = std::make_shared<MainWindowFunctionsListContainerLayer>(category);
    container->setUp();
    // The frame must be set before the rows are built, because they take their width and starting
    // height from the container's bounds.
    container->setFrame(rectForCategoryListItems());
    container->setNeedsDisplay();
    rootLayer()->addSublayer(container);
    // The old container goes only after the new one is in, within one transaction, so the list
    // doesn't appear empty in between.
    if (m_currentContainerLayer)
        m_currentContainerLayer->removeFromSuperlayer();
    m_currentContainerLayer = container;
    buildLayersForItemsInCategory(category);
    Transaction::commit();
    Transaction::flush();
}

void MainWindowFunctionsList::buildLayersForItemsInCategory(MainWindowFunctionsListCategory* category)
{
    if (!category || !m_currentContainerLayer)
        return;
    Transaction::begin();
    Transaction::setDisableActions(true);
    const qreal width = m_currentContainerLayer->bounds().width();
    // Rows are stacked from the top down: with a height of 544 and rows of 30, the first lies at
    // 514 and the second at 484. Cutting off the fraction keeps these edges on whole points.
    qreal top = std::trunc(m_currentContainerLayer->bounds().height());
    for (const auto& item : category->items()) {
        if (!isItemShown(item.get())) {
            if (item->hasLayer())
                item->layer()->removeFromSuperlayer();
            // A hidden item doesn't lower `top`, so the next row closes the gap. Its old layer is
            // taken out in case it was shown before.
            continue;
        }
        auto row = item->layer();
        row->setFrame(QRectF(0, top - item->proposedHeight(), width, item->proposedHeight()));
        // Above the selection layer, which has 0 and would otherwise cover the text of the row.
        row->setZPosition(100);
        row->setAutoresizingMask(Layer::WidthSizable | Layer::MinYMargin);
        m_currentContainerLayer->addSublayer(row);
        top -= item->proposedHeight();
        row->update();
    }
    Transaction::commit();
}

// Needs the rows in place, since it copies the frame of the selected one.
void MainWindowFunctionsList::updateSelectionLayer()
{
    Transaction::begin();
    if (m_selectedItem && m_currentContainerLayer && isItemShown(m_selectedItem)) {
        // Made once per container and then reused, so a move of the selection only changes its
        // frame.
        if (!m_currentSelectionLayer) {
            m_currentSelectionLayer = std::make_shared<MainWindowFunctionsListSelectionLayer>();
            m_currentSelectionLayer->setNeedsDisplayOnBoundsChange(true);
            m_currentSelectionLayer->setZPosition(0);
            m_currentContainerLayer->addSublayer(m_currentSelectionLayer);
            m_currentSelectionLayer->setNeedsDisplay();
        }
        m_selectedItem->didBecomeSelectedItem();
        m_currentSelectionLayer->setFrame(m_selectedItem->layer()->frame());
        m_currentSelectionLayer->setAutoresizingMask(Layer::WidthSizable | Layer::MinYMargin);
    } else if (m_currentSelectionLayer) {
        // Also reached when the selected function is no longer shown, so no highlight remains
        // without a row.
        m_currentSelectionLayer->removeFromSuperlayer();
        m_currentSelectionLayer.reset();
    }
    Transaction::commit();
    Transaction::flush();
}
