/*
 * Lists events from the shared historical store that fall within the span of the pane's record, in
 * a sortable and searchable table. The work centres on refreshWithObject: it asks the host for the
 * span, queries the store for the chosen categories, wraps the results as map rows and hands them
 * to the array controller behind the table. Store rebuilds, category changes and observed edits of
 * the record lead back to it, and a refresh that runs to its end replaces the record's observers.
 * The content view is built before the button bar, so the bar triggers a further refresh to fill
 * its range text.
 */
#include "editing/SharedSubView_History.h"

#include "editing/EditingHosts.h"
#include "editing/EditingSupport.h"
#include "editing/HistoryDatabaseCategorySelectorView.h"
#include "editing/WikiAPIInterface.h"
#include "panes/AppImages.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"
#include "panes/ButtonsOptionsWidget.h"
#include "panes/GeometryText.h"
#include "panes/PreferenceSavingArrayController.h"

#include "foundation/StringTables.h"
#include "model/Event.h"
#include "model/Family.h"
#include "model/HistoryCategory.h"
#include "model/HistoryDatabase.h"
#include "model/HistoryEvent.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/FamilyEvent.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <cfloat>

namespace SharedSubView_HistoryEventWrapper {

// Copies what the table shows, sorts and filters by into plain map values, so the age and title
// are fixed when the row is made and a later change needs a new refresh. Ages count from start
// alone; end is only stored in the row.
QVariantMap wrap(HistoryEvent* event, const QDateTime& start, const QDateTime& end)
{
    QVariantMap row;
    row.insert(QStringLiteral("historyEvent"), event->variant());
    row.insert(QStringLiteral("localizedTitle"), event->localizedTitle());
    row.insert(QStringLiteral("dateString"), event->dateString());
    // The raw value orders the date column, while the text in "dateString" is what the cell
    // displays. Sorting by the text would order dates by their spelling.
    row.insert(QStringLiteral("dateForSorting"), event->value(QStringLiteral("dateForSorting")));
    row.insert(QStringLiteral("referenceStartDateForAge"), start);
    row.insert(QStringLiteral("referenceEndDateForAge"), end);
    row.insert(QStringLiteral("ageSinceReferenceDate"), event->ageAtStartSinceDate(start));
    row.insert(QStringLiteral("ageSinceReferenceDateAsString"), event->ageSinceDateAsString(start));
    row.insert(QStringLiteral("hasLink"), event->hasLink());
    return row;
}

// Reverses the "historyEvent" entry of wrap. The dynamic_cast turns an object of another class
// into null, so callers must test the result.
HistoryEvent* eventOf(const QVariant& row)
{
    return dynamic_cast<HistoryEvent*>(ManagedObject::fromVariant(row.toMap().value(QStringLiteral("historyEvent"))));
}

} // namespace SharedSubView_HistoryEventWrapper

namespace {

// The year is taken in local time, so a moment stored as 23:30 UTC on 31 December 1949 counts as
// 1950 one hour east of UTC.
int yearOf(const QDateTime& date)
{
    return date.toLocalTime().date().year();
}

} // namespace

SharedSubView_History::SharedSubView_History(FunctionPaneContainerView* containerView)
    : SharedRecordSubView(containerView)
{
}

// The options widget was built around the selector, so it is closed before the selector is
// deleted. Both the widget and the selector may already be null here; deleting a null pointer does
// nothing.
SharedSubView_History::~SharedSubView_History()
{
    removeObservers();
    if (m_optionWidget)
        m_optionWidget->close();
    // Saves the category choice.
    delete m_selector.data();
}

// Registers twice: first to obtain the standard description of the class, then again with a copy
// whose factory is wrapped in a test for the store. The test runs at each creation, not at
// registration.
void SharedSubView_History::registerSubViewClass()
{
    SubViewClass::registerClass<SharedSubView_History>();
    const SubViewClass* registered = SubViewClass::classNamed(QStringLiteral("SharedSubView_History"));
    if (!registered)
        return;
    SubViewClass c = *registered;
    // The standard factory is kept by value in the new one. The lambda outlives this function, so
    // it must not refer to the local c.
    auto create = c.create;
    c.create = [create](FunctionPaneContainerView* view) -> std::unique_ptr<BaseFunctionPaneContainerSubViewController> {
        // Without the store (it failed to open at launch) the pane shows its other sub-views.
        if (!HistoryDatabase::sharedHistoryDatabase())
            return nullptr;
        return create(view);
    };
    SubViewClass::registerClass(std::move(c));
}

QString SharedSubView_History::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_SharedSubView_History"));
}

QVariant SharedSubView_History::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(220, 120));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

// Builds the controller, table and category selector, subscribes to the store and fills the list
// once. Column positions matter beyond this list: 0 icon, 1 title, 2 date, 3 age, 4 link are used
// as bare numbers for header icons, widths and hiding the age column.
QWidget* SharedSubView_History::buildContentViewInCode()
{
    using Column = PreferenceSavingArrayController::Column;
    using SharedSubView_HistoryEventWrapper::eventOf;
    m_controller = new PreferenceSavingArrayController(this);
    m_controller->setColumns(
        {Column{QStringLiteral("icon"), QString(),
                [](const QVariant& row, int role) -> QVariant {
                    // A picture only: an empty text, or the table would ask the event for an "icon" key.
                    if (role == Qt::DisplayRole || role == Qt::EditRole)
                        return QString();
                    HistoryEvent* event = eventOf(row);
                    // An event without a category gets no picture, and neither does a category
                    // whose image is null.
                    if (!event || role != Qt::DecorationRole || !event->historyCategory())
                        return {};
                    const QImage icon = event->historyCategory()->icon();
                    return icon.isNull() ? QVariant() : QVariant(QPixmap::fromImage(icon));
                },
                SortDescriptor::Selector::Compare, false},
         Column{QStringLiteral("localizedTitle"), EditingSupport::appString(QStringLiteral("_SharedSubView_History_TitleColumn")),
                {}, SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, true},
         Column{QStringLiteral("dateForSorting"), EditingSupport::appString(QStringLiteral("_SharedSubView_History_DateColumn")),
                [](const QVariant& row, int role) -> QVariant {
                    if (role != Qt::DisplayRole)
                        return {};
                    // The column's key is "dateForSorting", so the readable text has to be fetched
                    // from its own entry of the row.
                    return row.toMap().value(QStringLiteral("dateString"));
                },
                SortDescriptor::Selector::Compare, true},
         Column{QStringLiteral("ageSinceReferenceDate"), EditingSupport::appString(QStringLiteral("_SharedSubView_History_AgeColumn")),
                [](const QVariant& row, int role) -> QVariant {
                    if (role == Qt::TextAlignmentRole)
                        return int(Qt::AlignRight | Qt::AlignVCenter);
                    if (role != Qt::DisplayRole)
                        return {};
                    // As with the date, the cell shows the text while sorting uses the value under
                    // "ageSinceReferenceDate".
                    return row.toMap().value(QStringLiteral("ageSinceReferenceDateAsString"));
                },
                SortDescriptor::Selector::Compare, true},
         Column{QStringLiteral("link"), QString(),
                [](const QVariant& row, int role) -> QVariant {
                    if (role == Qt::DecorationRole && row.toMap().value(QStringLiteral("hasLink")).toBool())
                        return AppImages::iconNamed(QStringLiteral("SmallForwardButton.png"));
                    if (role == Qt::DisplayRole || role == Qt::EditRole)
                        return QString();
                    return {};
                },
                SortDescriptor::Selector::Compare, false}});
    m_controller->setHeaderIcon(0, AppImages::iconNamed(QStringLiteral("PersonEventTableHeader.png")));
    m_controller->setHeaderIcon(4, AppImages::iconNamed(QStringLiteral("SmallForwardButton.png")));

    m_tableView = makeTable(m_controller, {}, [this] { openInBrowser(); });
    m_tableView->setObjectName(QStringLiteral("historyEventsTableView"));
    QHeaderView* header = m_tableView->horizontalHeader();
    header->setStretchLastSection(false);
    // The title takes the width the others leave. The fixed columns need 24 + 190 + 90 + 24 = 328
    // pixels, so a view 600 wide gives the title about 272, and 90 more when the age column is
    // hidden.
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->resizeSection(0, 24);
    header->resizeSection(2, 190);
    header->resizeSection(3, 90);
    m_tableView->setWordWrap(false);
    header->resizeSection(4, 24);

    // Created before the first refresh, which reads the enabled categories from it and would
    // otherwise give no rows.
    m_selector = new HistoryDatabaseCategorySelectorView(QRectF(0, 0, 400, 550));
    m_selector->setKeyForPreferenceSaving(QStringLiteral("SharedSubView_HistoryConfiguration"));
    m_selector->setChangedAction([this] { categoriesChanged(); });

    // The two store notifications work as a pair: the first empties the table while the old events
    // still exist, the second queries again for the same record. Their tokens go to m_tokens,
    // apart from the record's observers, so a refresh does not drop them.
    m_tokens.push_back(NotificationCenter::defaultCenter().addObserver(
        HistoryDatabase::WillChangeNotification, nullptr, [this](const Notification&) { historyDatabaseWillChange(); }));
    m_tokens.push_back(NotificationCenter::defaultCenter().addObserver(
        HistoryDatabase::DidChangeNotification, nullptr, [this](const Notification&) { refreshWithObject(m_currentObject); }));

    auto* host = this->host<HistorySubViewHost>();
    refreshWithObject(host ? host->objectForHistory() : nullptr);

    m_controller->setKeyForSavingUserDefaults(QStringLiteral("SharedSubView_HistoryArrayControllerPreferences"));
    // A saved order by a column that cannot sort (the picture) or is gone is dropped: its key is no
    // value of a history row.
    QList<SortDescriptor> usable;
    // For example, a saved order by "icon" finds column 0, which is not sortable, and is left out;
    // an order by "localizedTitle" finds column 1 and stays.
    for (const SortDescriptor& descriptor : m_controller->sortDescriptors()) {
        const int column = m_controller->columnForKeyPath(descriptor.key());
        if (column >= 0 && m_controller->columns().at(column).sortable)
            usable.append(descriptor);
    }
    if (usable.size() != m_controller->sortDescriptors().size())
        m_controller->setSortDescriptors(usable);
    // Covers a first use as well as a saved order whose descriptors were all dropped above.
    if (m_controller->sortDescriptors().isEmpty())
        m_controller->setSortDescriptors({SortDescriptor(QStringLiteral("dateForSorting"), true)});
    countRowsForTitle(m_controller);
    setFirstKeyView(m_tableView);
    setLastKeyView(m_tableView);
    return m_tableView;
}

bool SharedSubView_History::showsAgeColumn() const
{
    return m_tableView && !m_tableView->isColumnHidden(3);
}

// Rebuilds rows, range text and observers for the given record. Observers are removed first and
// added again last, so they match the record and the events it has now. A null or no longer live
// record ends the refresh early, with no observers left.
void SharedSubView_History::refreshWithObject(BaseObject* object)
{
    // A direct refresh also settles a queued one: the timer callback finds the flag cleared and
    // does nothing.
    m_refreshPending = false;
    removeObservers();
    m_currentObject = EditingSupport::isLiveRecord(object) ? object : nullptr;
    if (!m_currentObject || !m_controller)
        return;
    auto* host = this->host<HistorySubViewHost>();
    if (!host)
        return;
    if (m_tableView)
        m_tableView->setColumnHidden(3, !host->showAgeColumnForHistory());

    const QDateTime start = host->referenceStartDateForHistoryAgeCalculation();
    const QDateTime end = host->referenceEndDateForHistoryAgeCalculation();
    const QDateTime now = QDateTime::currentDateTime();
    // Only the query is cut off at the present; the rows keep the host's own end. A span from 1950
    // to 2040 viewed in 2020 queries 1950 to 2020. An invalid end stays invalid and gives no rows.
    QDateTime queryEnd = end;
    if (queryEnd.isValid() && queryEnd > now)
        queryEnd = now;
    m_queryStart = start;
    m_queryEnd = queryEnd;

    QVariantList rows;
    HistoryDatabase* db = HistoryDatabase::sharedHistoryDatabase();
    if (db && start.isValid() && queryEnd.isValid() && m_selector) {
        const QList<HistoryCategory*> categories = m_selector->enabledCategoryObjects();
        // No category switched on: nothing to show (an empty list would mean "all" to the store).
        if (!categories.isEmpty()) {
            // The query may come back without a value, which is treated as an empty list, so the
            // table is then emptied rather than left with old rows.
            const auto events = db->eventsBetweenDate(start, queryEnd, categories);
            for (HistoryEvent* event : events.value_or(QList<HistoryEvent*>()))
                rows << SharedSubView_HistoryEventWrapper::wrap(event, start, end);
        }
    }
    m_controller->setContent(rows);

    // Null during the first refresh, since the label is made later in populateBottomButtonBar.
    if (m_rangeText) {
        // The lower numbered place in the text takes the start year and the next one the end year,
        // because chained arg calls fill the lowest remaining marker. The end shown is the clipped
        // one.
        if (start.isValid() && queryEnd.isValid())
            m_rangeText->setText(EditingSupport::appString(QStringLiteral("_SharedSubView_History_ExplanationString"))
                                     .arg(yearOf(start))
                                     .arg(yearOf(queryEnd)));
        else
            m_rangeText->clear();
    }
    addObservers();
}

void SharedSubView_History::scheduleRefresh()
{
    // Many changes of one action give one refresh, after the action.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // A zero delay runs the callback once control is back in the event loop. Using this as context
    // drops the call if the sub-view is destroyed before then.
    QTimer::singleShot(0, this, [this] {
        if (m_refreshPending)
            refreshWithObject(m_currentObject);
    });
}

// Subscribes to whatever can move the span of the record. It only appends tokens, so
// removeObservers must have run before or a change would be reported twice. A person with 5 events
// gives 1 + 5 × 2 = 11 tokens: one for the list, and date and type for each event.
void SharedSubView_History::addObservers()
{
    if (!m_currentObject)
        return;
    // The callback queues the refresh instead of running it, because a refresh clears
    // m_objectTokens, which includes the token whose callback is being executed.
    auto changed = [this](ManagedObject*, const QString&) { scheduleRefresh(); };
    QList<Event*> events;
    if (auto* person = dynamic_cast<Person*>(m_currentObject)) {
        m_objectTokens.push_back(person->observeValueForKey(QStringLiteral("events"), changed));
        for (PersonEvent* event : person->events())
            events << event;
    } else if (auto* family = dynamic_cast<Family*>(m_currentObject)) {
        // A partner set later is followed from the next refresh on.
        m_objectTokens.push_back(family->observeValueForKey(QStringLiteral("man"), changed));
        m_objectTokens.push_back(family->observeValueForKey(QStringLiteral("woman"), changed));
        for (Person* partner : {family->man(), family->woman()}) {
            if (!partner)
                continue;
            // Watching the list itself catches added and removed events; the refresh that follows
            // then observes the new set.
            m_objectTokens.push_back(partner->observeValueForKey(QStringLiteral("events"), changed));
            for (PersonEvent* event : partner->events())
                events << event;
        }
    } else if (auto* event = dynamic_cast<Event*>(m_currentObject)) {
        // An event as the record is watched for its date alone. The events list stays empty in
        // this case, so the loop below adds nothing.
        m_objectTokens.push_back(event->observeValueForKey(QStringLiteral("date"), changed));
    }
    for (Event* event : events) {
        m_objectTokens.push_back(event->observeValueForKey(QStringLiteral("date"), changed));
        m_objectTokens.push_back(event->observeValueForKey(QStringLiteral("type"), changed));
    }
}

void SharedSubView_History::removeObservers()
{
    m_objectTokens.clear();
}

// Leaves m_currentObject in place, as the refresh after the store's change needs it to fill the
// table again.
void SharedSubView_History::historyDatabaseWillChange()
{
    // The rows' events go with the old store.
    if (m_controller)
        m_controller->setContent({});
}

void SharedSubView_History::categoriesChanged()
{
    refreshWithObject(m_currentObject);
}

// Filters the rows already loaded without querying the store. An empty text removes the filter,
// and the [cd] option asks for a match that ignores case and diacritics.
void SharedSubView_History::searchTextChanged(const QString& text)
{
    if (!m_controller)
        return;
    if (text.isEmpty())
        m_controller->setFilterPredicate(nullptr);
    else
        m_controller->setFilterPredicate(
            Predicate::predicateWithFormat(QStringLiteral("localizedTitle CONTAINS[cd] %@"), {text}));
}

void SharedSubView_History::openInBrowser()
{
    if (!m_controller || !m_tableView)
        return;
    const QModelIndex current = m_tableView->currentIndex();
    const QList<int> selected = m_controller->selectionIndexes();
    // The selection wins over the current cell: with rows 4 and 7 listed as selected and the
    // current cell in row 2, row 4 is opened. With neither, the row is -1.
    const int row = !selected.isEmpty() ? selected.first() : (current.isValid() ? current.row() : -1);
    HistoryEvent* event = SharedSubView_HistoryEventWrapper::eventOf(m_controller->objectAtRow(row));
    if (!event || event->wikiLink().isEmpty())
        return;
    // The options button serves as the anchor once the bar exists, the table before that. The cast
    // gives both branches the common type QWidget*.
    HistoryArticles::open(event->wikiLink(), m_optionsButton ? static_cast<QWidget*>(m_optionsButton.data()) : m_tableView.data(), 1);
}

void SharedSubView_History::openOptionsWidget()
{
    if (!m_selector)
        return;
    // Made on first use and kept, so later calls show the same widget around the same selector.
    if (!m_optionWidget) {
        m_optionWidget = std::make_shared<ChartOptionWidget>(m_selector.data());
        m_optionWidget->setCustomTitle(EditingSupport::appString(QStringLiteral("_SharedSubView_History_OptionsTitle")));
    }
    m_optionWidget->showAttachedToView(m_optionsButton ? static_cast<QWidget*>(m_optionsButton.data()) : m_tableView.data(),
                                       QSizeF(-1, -1), 1);
}

void SharedSubView_History::populateBottomButtonBar()
{
    SharedRecordSubView::populateBottomButtonBar();
    ButtonBar* bar = bottomButtonBar();
    if (!bar)
        return;
    auto* options = new ButtonBarButton(QStringLiteral("OptionsButton.png"), QString(),
                                        [this](ButtonBarButton*) { openOptionsWidget(); }, 32);
    options->setObjectName(QStringLiteral("optionsButton"));
    options->resize(options->width(), 20);
    options->setButtonToolTip(StringTables::localizedString(
        QStringLiteral("_BaseOptionsAndFontsFunctionPaneController_OptionsButtonToolTip"), QStringLiteral("Localizable")));
    bar->addView(options, false, true);
    m_optionsButton = options;
    bar->addEmtpySpace(4, false);

    auto* range = new QLabel;
    range->setObjectName(QStringLiteral("rangeTextField"));
    range->setFixedSize(250, 12);
    QFont font = range->font();
    font.setPointSizeF(10);
    range->setFont(font);
    range->setStyleSheet(QStringLiteral("color: #555555;"));
    range->setTextInteractionFlags(Qt::NoTextInteraction);
    bar->addView(range, false, false);
    // Must be set before the refresh at the end, which writes the years into this label.
    m_rangeText = range;
    bar->addEmtpySpace(8, true);

    auto* search = new QLineEdit;
    search->setObjectName(QStringLiteral("searchField"));
    search->setPlaceholderText(EditingSupport::commonString(QStringLiteral("_Common_Search")));
    search->setClearButtonEnabled(true);
    search->setFixedWidth(100);
    QFont searchFont = search->font();
    searchFont.setPointSizeF(8);
    search->setFont(searchFont);
    // The signal also fires when the clear button empties the field, which removes the filter.
    connect(search, &QLineEdit::textChanged, this, &SharedSubView_History::searchTextChanged);
    bar->addView(search, false, true);
    m_searchField = search;
    // The bar is built after the first refresh.
    refreshWithObject(m_currentObject);
}

void SharedSubView_History::subViewWillBeRemoved()
{
    removeObservers();
    // Turns a refresh still waiting in the event loop into a no-op, so it cannot attach observers
    // again after they were removed.
    m_refreshPending = false;
    SharedRecordSubView::subViewWillBeRemoved();
}
