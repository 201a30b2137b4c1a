/*
 * Looks up candidates for places that have no coordinate, one place at a time. Each answer arrives
 * in foundCoordinates, which stores it in the entry at the front of the queue, removes that entry
 * from the queue and asks for the next until none is left. Selecting a place fills the second list
 * from its stored candidates, and assigning one writes its coordinate to the record. Both tables
 * rely on matching order: row n of the places table is m_places[n], and row n of the proposed
 * table is candidate n of the selected entry.
 */
#include "editing/FindMissingCoordinatesForPlacesSheet.h"

#include "editing/CoordinatesSelectionWidget.h"
#include "editing/EditingSupport.h"

#include "panes/AppImages.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/BeveledSplitView.h"
#include "panes/NibCache.h"

#include "foundation/Format.h"
#include "model/Coordinate.h"
#include "model/Place.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/Predicate.h"
#include "foundation/DisplayText.h"

#include <QCollator>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kCheckMark = QStringLiteral("CheckMark.png");

// The icon of a candidate that is not the assigned one. A candidate without the key reads as false
// and gets the second image.
QString sourceImage(const QVariantMap& candidate)
{
    return candidate.value(QStringLiteral("isFromLocalDatabase")).toBool() ? QStringLiteral("CoordinatesWidgetFromDatabase.png")
                                                                          : QStringLiteral("CoordinatesWidgetFromGenorra.png");
}

// Candidates carry latitude and longitude as texts. Assigning and displaying both parse them here,
// so the number shown and the number stored come from the same reading.
double coordinateOfText(const QVariant& text)
{
    return CoordinatesSelectionWidget::leadingNumberOfCoordinateString(text.toString());
}

// The table is made without a parent; the splitter takes ownership when it is added. The model is
// set here because a view gets a new selection model with each setModel, and nibDidLoad connects
// to that selection model afterwards.
AquaSelectionInfoTableView* makeTable(const QString& name, QStandardItemModel* model)
{
    auto* table = new AquaSelectionInfoTableView;
    table->setObjectName(name);
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

QStandardItem* textItem(const QString& text)
{
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    return item;
}

// An empty image name gives a blank cell, which is how a place not yet assigned appears.
QStandardItem* iconItem(const QString& image)
{
    auto* item = new QStandardItem;
    item->setEditable(false);
    if (!image.isEmpty())
        item->setIcon(AppImages::iconNamed(image));
    return item;
}

} // namespace

// ---- Entry ----

void FindMissingCoordinatesForPlacesSheet_Place::setProposedPlaces(const QVariantList& places)
{
    m_proposedPlaces = places;
    // The flag is what separates "asked, nothing found" from "not asked yet": the list is empty in
    // both cases.
    m_proposedPlacesQueried = true;
}

QString FindMissingCoordinatesForPlacesSheet_Place::locationString() const
{
    // The record may have been deleted while the sheet still holds its pointer, so it is checked
    // before each use. A record that is gone reads as an empty text.
    return EditingSupport::isLiveRecord(m_place) ? m_place->locationString() : QString();
}

QString FindMissingCoordinatesForPlacesSheet_Place::matchCount() const
{
    if (!m_proposedPlacesQueried)
        return QStringLiteral("-");
    // An empty list leaves the cell blank, whether nothing matched or the lookup failed; the
    // message below the lists tells the two apart.
    return m_proposedPlaces.isEmpty() ? QString() : QString::number(m_proposedPlaces.size());
}

QString FindMissingCoordinatesForPlacesSheet_Place::assignedImage() const
{
    return m_coordinateHasBeenAssigned ? kCheckMark : QString();
}

void FindMissingCoordinatesForPlacesSheet_Place::assignProposedPlaceToEvents(int candidateIndex)
{
    // The index comes from a table row, so it is checked against the list as it is now. Nothing is
    // changed unless the record is still there and yields a coordinate to fill.
    if (candidateIndex < 0 || candidateIndex >= m_proposedPlaces.size() || !EditingSupport::isLiveRecord(m_place))
        return;
    const QVariantMap candidate = m_proposedPlaces.at(candidateIndex).toMap();
    Coordinate* coordinate = m_place->createCoordinate();
    if (!coordinate)
        return;
    coordinate->setLatitude(coordinateOfText(candidate.value(QStringLiteral("latitude"))));
    coordinate->setLongitude(coordinateOfText(candidate.value(QStringLiteral("longitude"))));
    // Every row's image is set anew, so an earlier choice loses its check mark. With three
    // candidates, assigning 0 and then 2 gives row 0 its source icon back and puts the check mark
    // on row 2.
    for (int i = 0; i < m_proposedPlaces.size(); ++i) {
        QVariantMap row = m_proposedPlaces.at(i).toMap();
        row.insert(QStringLiteral("assignedImage"), i == candidateIndex ? kCheckMark : sourceImage(row));
        // toMap returned a copy, so the changed row has to be written back into the list.
        m_proposedPlaces[i] = row;
    }
    m_coordinateHasBeenAssigned = true;
}

// ---- Sheet ----

void FindMissingCoordinatesForPlacesSheet::registerNib()
{
    // nibDidLoad finds the split view, progress bar, message label and close button by the object
    // names given here, so a name must be changed in both places. The two tables are not part of
    // the form: they need the sheet's own models and are added in nibDidLoad.
    NibCache::registerNib(QStringLiteral("FindMissingCoordinatesForPlacesSheet"), [](QObject*) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("contentView"));
        content->resize(650, 450);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(8, 8, 8, 8);
        auto* split = new BeveledSplitView(Qt::Vertical);
        split->setObjectName(QStringLiteral("splitView"));
        split->setChildrenCollapsible(false);
        column->addWidget(split, 1);
        auto* bottom = new QWidget;
        bottom->setObjectName(QStringLiteral("bottomBarContentView"));
        auto* row = new QHBoxLayout(bottom);
        row->setContentsMargins(8, 4, 8, 4);
        auto* progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("progressIndicator"));
        progress->setTextVisible(false);
        progress->setMaximumWidth(220);
        auto* message = new QLabel;
        message->setObjectName(QStringLiteral("messageText"));
        message->setWordWrap(true);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* close = new QPushButton(EditingSupport::appString(QStringLiteral("_FindMissingCoordinatesForPlacesSheet_CloseButton")));
        close->setObjectName(QStringLiteral("closeButton"));
        close->setDefault(true);
        row->addWidget(progress);
        row->addWidget(message, 1);
        row->addWidget(close);
        // The bar's height is the footer's: an unsized widget would add a whole default window to the sheet.
        bottom->resize(650, 52);
        return QList<QObject*>{content, bottom};
    });
}

FindMissingCoordinatesForPlacesSheet::FindMissingCoordinatesForPlacesSheet(ManagedObjectContext* context)
    : m_context(context), m_placesModel(new QStandardItemModel(this)), m_proposedModel(new QStandardItemModel(this))
{
    // The form is registered before initSheet so that it can be found from then on. Both models
    // already exist by now, which nibDidLoad depends on. Virtual calls made from this body reach
    // this class's overrides.
    registerNib();
    initSheet();
}

FindMissingCoordinatesForPlacesSheet::~FindMissingCoordinatesForPlacesSheet()
{
    // Cancelling here keeps a late answer from calling a delegate that is being destroyed.
    stopPlaceEvaluation();
}

QString FindMissingCoordinatesForPlacesSheet::titleForHeader() const
{
    return EditingSupport::appString(QStringLiteral("_FindMissingCoordinatesForPlacesSheet_HeaderTitle"));
}

void FindMissingCoordinatesForPlacesSheet::nibDidLoad()
{
    m_splitView = outlet<QSplitter>(QStringLiteral("splitView"));
    m_progressIndicator = outlet<QProgressBar>(QStringLiteral("progressIndicator"));
    m_messageText = outlet<QLabel>(QStringLiteral("messageText"));
    m_placesModel->setHorizontalHeaderLabels(
        {QString(), EditingSupport::appString(QStringLiteral("_FindMissingCoordinatesForPlacesSheet_PlaceColumn")),
         EditingSupport::appString(QStringLiteral("_FindMissingCoordinatesForPlacesSheet_MatchesColumn"))});
    m_proposedModel->setHorizontalHeaderLabels(
        {QString(), EditingSupport::appString(QStringLiteral("_CoordinatesSelectionWidget_NameColumn")),
         EditingSupport::appString(QStringLiteral("_CoordinatesSelectionWidget_StateColumn")),
         EditingSupport::appString(QStringLiteral("_CoordinatesSelectionWidget_CountryColumn")),
         EditingSupport::appString(QStringLiteral("_CoordinatesSelectionWidget_PopulationColumn")),
         EditingSupport::appString(QStringLiteral("_CoordinatesSelectionWidget_LatitudeColumn")),
         EditingSupport::appString(QStringLiteral("_CoordinatesSelectionWidget_LongitudeColumn"))});
    auto* placesTable = makeTable(QStringLiteral("placesTableView"), m_placesModel);
    auto* proposedTable = makeTable(QStringLiteral("proposedPlacesTableView"), m_proposedModel);
    m_placesTableView = placesTable;
    m_proposedPlacesTableView = proposedTable;
    // An empty list says why it is empty, in the list itself.
    placesTable->setEmptyListInformativeString(
        EditingSupport::appString(QStringLiteral("_FindMissingCoordinatesForPlacesSheet_NoPlacesFoundEmptyListString")));
    proposedTable->setDoubleAction([this] { assignPlace(); });
    if (m_splitView) {
        m_splitView->addWidget(placesTable);
        m_splitView->addWidget(proposedTable);
        // The divider stays between 150 and 350 points from the top.
        placesTable->setMinimumHeight(150);
        placesTable->setMaximumHeight(350);
        // Starting heights only: QSplitter shares out the space it really has in the proportion
        // 220 to 230.
        m_splitView->setSizes({220, 230});
    }
    // Connected before the list is filled, so each later change of selection refills the proposed
    // list. That the call comes from this signal also matters inside showProposedPlaces, which
    // checks its sender.
    connect(placesTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FindMissingCoordinatesForPlacesSheet::showProposedPlaces);
    if (auto* close = outlet<QPushButton>(QStringLiteral("closeButton")))
        connect(close, &QPushButton::clicked, this, &FindMissingCoordinatesForPlacesSheet::close);
    fillPlacesController();
    // The widths are measured after the rows are in, otherwise only the headers would count.
    // Matches that arrive later do not change them.
    placesTable->resizeColumnsToContents();
    placesTable->horizontalHeader()->setStretchLastSection(true);
}

void FindMissingCoordinatesForPlacesSheet::close()
{
    // The lookup is stopped before the sheet closes, so no further answer comes in. Places not yet
    // asked stay in the queue.
    stopPlaceEvaluation();
    BaseSheet::close();
}

void FindMissingCoordinatesForPlacesSheet::fillPlacesController()
{
    m_placesToEvaluate.clear();
    m_places.clear();
    if (m_context) {
        FetchRequest request(QStringLiteral("Place"));
        // Only places without a coordinate are fetched. A place assigned later stays in the list
        // with its check mark, so the user can still choose another candidate, until this method
        // runs again.
        request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("coordinate == NULL")));
        for (ManagedObject* object : m_context->executeFetchRequest(request))
            if (auto* place = dynamic_cast<Place*>(object))
                m_places.push_back(std::make_shared<FindMissingCoordinatesForPlacesSheet_Place>(place));
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The collator orders names by the user's locale, ignoring case. The sort is stable, so places
    // with equal names keep the order in which they were fetched.
    std::stable_sort(m_places.begin(), m_places.end(), [&collator](const auto& a, const auto& b) {
        return collator.compare(a->locationString(), b->locationString()) < 0;
    });
    m_placesModel->setRowCount(0);
    for (int row = 0; row < int(m_places.size()); ++row) {
        // Rows are added in the order of m_places, and the sorting is finished by now. Sorting the
        // vector or the model alone afterwards would make a selected row point at the wrong entry.
        m_placesModel->appendRow({iconItem(QString()), textItem(m_places[row]->locationString()), textItem(QString())});
        showPlaceRow(row);
    }
    // The queue shares its entries with m_places, so an answer stored through the queue shows up
    // in the list as well.
    m_placesToEvaluate = m_places;
    m_failedLookups = 0;
    m_lastFailure.clear();
    showMessage();
    startPlaceEvaluation();
}

void FindMissingCoordinatesForPlacesSheet::showPlaceRow(int row)
{
    // Callers pass the index of a search in m_places. An entry that was not found gives the index
    // one past the end, which is ignored here.
    if (row < 0 || row >= int(m_places.size()) || row >= m_placesModel->rowCount())
        return;
    const auto& entry = m_places[row];
    m_placesModel->setItem(row, 0, iconItem(entry->assignedImage()));
    m_placesModel->item(row, 2)->setText(entry->matchCount());
}

void FindMissingCoordinatesForPlacesSheet::startPlaceEvaluation()
{
    // Any earlier lookup is cancelled first, so at most one lookup object is in use.
    stopPlaceEvaluation();
    m_findCoordinatesWrapper = new FindCoordinatesWrapper(m_context, this);
    if (m_progressIndicator) {
        // With no places the range is 0 to 0, which QProgressBar shows as a busy bar, but
        // evaluateNextEvent then finds the queue empty and hides it at once.
        m_progressIndicator->setRange(0, int(m_places.size()));
        m_progressIndicator->setValue(0);
        m_progressIndicator->show();
    }
    evaluateNextEvent();
}

void FindMissingCoordinatesForPlacesSheet::evaluateNextEvent()
{
    // Places without a name are answered inside the request call; asking the next one from there would
    // nest a call per such place, so the loop below goes on instead.
    if (m_inEvaluation) {
        // Reached when foundCoordinates runs inside the request call below. For three nameless
        // places in a row, each answer only sets this flag and returns, and the loop takes the
        // next place, so the stack does not grow. An answer that comes later from the network
        // finds m_inEvaluation false and starts the loop itself.
        m_evaluateAgain = true;
        return;
    }
    m_inEvaluation = true;
    do {
        m_evaluateAgain = false;
        // The lookup may have been stopped during the previous round's call.
        if (!m_findCoordinatesWrapper)
            break;
        if (m_placesToEvaluate.empty()) {
            stopPlaceEvaluation();
            showMessage();
            break;
        }
        const auto entry = m_placesToEvaluate.front();
        Place* place = entry->place();
        const bool live = EditingSupport::isLiveRecord(place);
        const int remaining = int(m_placesToEvaluate.size());
        // The bar counts answered places: with 5 in all and 3 still queued it stands at 2.
        if (m_progressIndicator)
            m_progressIndicator->setValue(m_progressIndicator->maximum() - remaining);
        // A record that is gone is asked for with empty names. It is then answered like a nameless
        // place and leaves the queue the usual way, instead of holding up those behind it.
        m_findCoordinatesWrapper->findCoordinatesForPlaceName(live ? place->place() : QString(),
                                                              live ? place->country() : QString(), this, 0);
    } while (m_evaluateAgain);
    m_inEvaluation = false;
}

void FindMissingCoordinatesForPlacesSheet::foundCoordinates(const QVariantList& places, const QString&, const QString&, bool)
{
    // The answer is matched to a place by queue position alone, not by the names passed along.
    // This holds because only one request runs at a time and the front entry is removed nowhere
    // but here.
    if (m_placesToEvaluate.empty())
        return;
    QVariantList rows;
    for (const QVariant& candidate : places) {
        QVariantMap row = candidate.toMap();
        row.insert(QStringLiteral("assignedImage"), sourceImage(row));
        rows.append(row);
    }
    // The reason is read before the next request starts, since lastFailure speaks only of the
    // latest one.
    if (m_findCoordinatesWrapper && !m_findCoordinatesWrapper->lastFailure().isEmpty()) {
        ++m_failedLookups;
        m_lastFailure = m_findCoordinatesWrapper->lastFailure();
    }
    const auto entry = m_placesToEvaluate.front();
    entry->setProposedPlaces(rows);
    // The entry must be off the queue before evaluateNextEvent, or the same place would be asked
    // again. It also has to be gone before showMessage, which says that nothing was found only
    // once the queue is empty.
    m_placesToEvaluate.erase(m_placesToEvaluate.begin());
    const auto it = std::find(m_places.begin(), m_places.end(), entry);
    const int row = int(it - m_places.begin());
    showPlaceRow(row);
    // The proposed list is refilled only if the answer belongs to the place being looked at;
    // answers for other places wait in their entries.
    if (selectedPlace() == entry.get())
        showProposedPlaces();
    showMessage();
    evaluateNextEvent();
}

QString FindMissingCoordinatesForPlacesSheet::message() const
{
    return m_messageText ? m_messageText->text() : QString();
}

void FindMissingCoordinatesForPlacesSheet::showMessage()
{
    // An empty list of matches must not look like an answer when no service was reached.
    QString text;
    // Failures take precedence over the "nothing found" text and are shown while the lookups are
    // still running. With 3 failures among 10 places the text receives 3, 10 and the latest
    // reason; earlier reasons are not kept.
    if (m_failedLookups > 0) {
        text = Format::stringWithFormat(EditingSupport::appString(QStringLiteral("_FindMissingCoordinatesForPlacesSheet_LookupFailedMessage")),
                                        m_failedLookups, int(m_places.size()), m_lastFailure);
    } else if (m_placesToEvaluate.empty() && !m_places.empty()
               && std::all_of(m_places.begin(), m_places.end(), [](const auto& e) { return e->proposedPlaces().isEmpty(); })) {
        text = EditingSupport::appString(QStringLiteral("_FindMissingCoordinatesForPlacesSheet_NothingFoundMessage"));
    }
    if (m_messageText) {
        // The failure text comes from the connection, so it is shown as plain text and any markup
        // in it is not interpreted.
        m_messageText->setTextFormat(Qt::PlainText);
        m_messageText->setText(text);
        m_messageText->setToolTip(DisplayText::toolTip(text));
    }
}

void FindMissingCoordinatesForPlacesSheet::stopPlaceEvaluation()
{
    // Can be called repeatedly: after the first call the pointer is null, which is also what
    // isEvaluating reports. The queue and the collected candidates are left as they are.
    if (m_findCoordinatesWrapper) {
        m_findCoordinatesWrapper->cancelFindCoordinates();
        // May be inside the lookup's own call: it goes once that call has returned.
        m_findCoordinatesWrapper->deleteLater();
        m_findCoordinatesWrapper = nullptr;
    }
    if (m_progressIndicator) {
        m_progressIndicator->setValue(m_progressIndicator->maximum());
        m_progressIndicator->hide();
    }
}

FindMissingCoordinatesForPlacesSheet_Place* FindMissingCoordinatesForPlacesSheet::selectedPlace() const
{
    if (!m_placesTableView || !m_placesTableView->selectionModel())
        return nullptr;
    const QModelIndexList rows = m_placesTableView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return nullptr;
    const int row = rows.first().row();
    // The returned pointer is owned by m_places and lasts until fillPlacesController clears the
    // list.
    return row >= 0 && row < int(m_places.size()) ? m_places[row].get() : nullptr;
}

void FindMissingCoordinatesForPlacesSheet::selectPlace(int row)
{
    if (!m_placesTableView)
        return;
    if (row < 0)
        m_placesTableView->clearSelection();
    else
        m_placesTableView->selectRow(row);
}

void FindMissingCoordinatesForPlacesSheet::selectProposedPlace(int row)
{
    if (m_proposedPlacesTableView)
        m_proposedPlacesTableView->selectRow(row);
}

void FindMissingCoordinatesForPlacesSheet::showProposedPlaces()
{
    FindMissingCoordinatesForPlacesSheet_Place* entry = selectedPlace();
    // The selected row is noted before the model is emptied, because removing the rows also
    // removes the selection.
    const int selected = m_proposedPlacesTableView && m_proposedPlacesTableView->selectionModel()
                                 && !m_proposedPlacesTableView->selectionModel()->selectedRows().isEmpty()
                             ? m_proposedPlacesTableView->selectionModel()->selectedRows().first().row()
                             : -1;
    m_proposedModel->setRowCount(0);
    if (!entry)
        return;
    for (const QVariant& value : entry->proposedPlaces()) {
        const QVariantMap row = value.toMap();
        const qint64 population = row.value(QStringLiteral("population")).toLongLong();
        m_proposedModel->appendRow(
            {iconItem(row.value(QStringLiteral("assignedImage")).toString()), textItem(row.value(QStringLiteral("name")).toString()),
             textItem(row.value(QStringLiteral("state")).toString()), textItem(row.value(QStringLiteral("country")).toString()),
             textItem(population > 0 ? QLocale().toString(population) : QString()),
             textItem(Coordinate::userReadableLatitude(float(coordinateOfText(row.value(QStringLiteral("latitude")))))),
             textItem(Coordinate::userReadableLongitude(float(coordinateOfText(row.value(QStringLiteral("longitude"))))))});
    }
    // After a refill for the same place the selection is put back. When the user has moved to
    // another place, the sender is the places table's selection model and the old row number would
    // pick an unrelated candidate, so nothing is selected.
    if (selected >= 0 && selected < m_proposedModel->rowCount() && sender() != m_placesTableView->selectionModel())
        m_proposedPlacesTableView->selectRow(selected);
}

void FindMissingCoordinatesForPlacesSheet::assignPlace()
{
    FindMissingCoordinatesForPlacesSheet_Place* entry = selectedPlace();
    if (!entry || !m_proposedPlacesTableView || !m_proposedPlacesTableView->selectionModel())
        return;
    const QModelIndexList rows = m_proposedPlacesTableView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    const int candidate = rows.first().row();
    // Candidates exist only once the place's answer has arrived and taken it off the queue, so no
    // later answer of this run replaces the list and its check mark.
    entry->assignProposedPlaceToEvents(candidate);
    const auto it = std::find_if(m_places.begin(), m_places.end(), [entry](const auto& e) { return e.get() == entry; });
    showPlaceRow(int(it - m_places.begin()));
    showProposedPlaces();
    // The refill emptied the list, so the assigned row is selected here whether or not
    // showProposedPlaces restored it.
    m_proposedPlacesTableView->selectRow(candidate);
}
