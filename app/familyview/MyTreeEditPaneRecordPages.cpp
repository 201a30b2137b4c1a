/*
 * Connects the event, note and media controls of a panel's form to a SourceContainer record and
 * writes the user's actions to the model at once. After setUp has found the controls, data runs
 * from the record into sorted lists and from there into rows, and a selected row leads back to the
 * object at the same index. Adding and removing reload their own page, while a change notification
 * from the record's context reloads all three. m_reloading silences selection signals during a
 * rebuild, and PendingEdits holds typed text until it is committed.
 */
#include "familyview/MyTreeEditPaneRecordPages.h"

#include "panes/PendingEdits.h"

#include "familyview/BaseMyTreeEditPaneWidget.h"
#include "familyview/MyTreeEditPane.h"

#include "editing/EditingSupport.h"
#include "editing/PlaceSelectionWidget.h"
#include "editing/RecordMenus.h"
#include "media/AddMediaController.h"
#include "media/ImagesViewer.h"
#include "panes/ImageLayer.h"

#include "model/BaseMedia.h"
#include "model/Event.h"
#include "model/MediaRelation.h"
#include "model/Note.h"
#include "model/Place.h"
#include "model/SourceContainer.h"
#include "objectstore/ManagedObjectContext.h"
#include "VTImagesHelper.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

MyTreeEditPaneRecordPages::MyTreeEditPaneRecordPages(BaseMyTreeEditPaneWidget* widget, SourceContainer* record, EventAccess events)
    : QObject(widget), m_widget(widget), m_record(record), m_events(std::move(events))
{
}

MyTreeEditPaneRecordPages::~MyTreeEditPaneRecordPages()
{
    // The viewer sits in the form's container and may still exist here, so it must stop asking
    // this object for pictures. If the form went first, the QPointer is already null.
    if (m_imagesViewer)
        m_imagesViewer->setDataSource(nullptr);
}

void MyTreeEditPaneRecordPages::setUp()
{
    m_eventsTable = m_widget->tabObject<QTableWidget>(QStringLiteral("eventsTableView"));
    m_eventsTypePopUp = m_widget->tabObject<QComboBox>(QStringLiteral("eventsTypePopUp"));
    m_eventDateField = m_widget->tabObject<QLineEdit>(QStringLiteral("eventDateField"));
    m_notesTable = m_widget->tabObject<QListWidget>(QStringLiteral("notesTableView"));
    m_noteTextView = m_widget->tabObject<QPlainTextEdit>(QStringLiteral("noteTextView"));

    // A button that the form lacks is skipped. The button is passed on because the place picker
    // and the media controller need it as their sender.
    const auto button = [this](const char* name, auto action) {
        if (auto* b = m_widget->tabObject<QPushButton>(QString::fromLatin1(name)))
            connect(b, &QPushButton::clicked, this, [this, b, action] { action(b); });
    };
    button("addEventButton", [this](QPushButton*) { addEvent(); });
    button("removeEventButton", [this](QPushButton*) { removeEvent(); });
    button("editEventButton", [this](QPushButton*) { editEvent(); });
    button("assignPlaceButton", [this](QPushButton* b) { assignPlaceToEvent(b); });
    button("addNoteButton", [this](QPushButton*) { addNote(); });
    button("removeNoteButton", [this](QPushButton*) { removeNote(); });
    button("addMediaButton", [this](QPushButton* b) { addNewMedia(b); });
    button("removeMediaButton", [this](QPushButton*) { removeMedia(); });

    if (m_eventsTable) {
        m_eventsTable->horizontalHeader()->setStretchLastSection(true);
        m_eventsTable->verticalHeader()->hide();
        connect(m_eventsTable, &QTableWidget::itemSelectionChanged, this, &MyTreeEditPaneRecordPages::showSelectedEvent);
        connect(m_eventsTable, &QTableWidget::cellDoubleClicked, this, [this] { editEvent(); });
    }
    if (m_eventsTypePopUp) {
        // Filled before the reload at the end of setUp, which selects the entry for the current
        // event's type. The activated signal comes from the user's choice alone, so that selection
        // does not write the type back.
        RecordMenus::fillComboBox(m_eventsTypePopUp, RecordMenus::eventMenu(m_events.eventClass));
        connect(m_eventsTypePopUp, &QComboBox::activated, this, &MyTreeEditPaneRecordPages::eventTypeChosen);
    }
    ManagedObjectContext* recordContext = m_record ? m_record->managedObjectContext() : nullptr;
    // The date and the note write what the user typed, before a save, a close or an undo too.
    PendingEdits::shared().track(m_eventDateField, recordContext, [this] { writeEventDate(); }, [this] { showSelectedEvent(); });
    PendingEdits::shared().track(m_noteTextView, recordContext, [this] { writeNoteText(); }, [this] { showSelectedNote(); });
    if (m_notesTable)
        connect(m_notesTable, &QListWidget::itemSelectionChanged, this, [this] {
            if (!m_reloading)
                showSelectedNote();
        });

    if (auto* host = m_widget->tabObject<QWidget>(QStringLiteral("imagesViewerContainer"))) {
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        m_imagesViewer = new ImagesViewer(host);
        m_imagesViewer->setObjectName(QStringLiteral("imagesViewer"));
        layout->addWidget(m_imagesViewer);
        m_imagesViewer->setDataSource(this);
    }

    if (ManagedObjectContext* context = m_record ? m_record->managedObjectContext() : nullptr) {
        QPointer<MyTreeEditPaneRecordPages> self(this);
        m_changeToken = NotificationCenter::defaultCenter().addObserver(
            ManagedObjectContext::ObjectsDidChangeNotification, context, [self](const Notification&) {
                // After the change has settled: undo and redo arrive in the middle of their work.
                if (!self || self->m_reloadPending)
                    return;
                // Five notifications before the event loop turns give one reload. The flag is
                // cleared before reload runs, so a change announced during it can queue another.
                self->m_reloadPending = true;
                QTimer::singleShot(0, self, [self] {
                    if (self) {
                        self->m_reloadPending = false;
                        self->reload();
                    }
                });
            });
    }
    reload();
}

void MyTreeEditPaneRecordPages::reload()
{
    // A deleted record is not asked for anything; the pages keep what they showed last.
    if (!m_record || m_record->isDeleted())
        return;
    reloadEvents();
    reloadNotes();
    reloadMedia();
}

// Both commits go through PendingEdits, which got writeEventDate and writeNoteText as callbacks in
// setUp. These write to whatever is selected when they run, so an action that moves the selection
// has to call this first.
void MyTreeEditPaneRecordPages::commitEditing()
{
    commitEventDate();
    commitNoteText();
}

// Events ---------------------------------------------------------------------------------------------

void MyTreeEditPaneRecordPages::reloadEvents()
{
    // Taken before m_arrangedEvents is replaced, because rows become events through that list.
    // With A, B, C and row 1 selected this keeps B; if the new order is B, A, C, selectEvents
    // marks row 0.
    const QList<Event*> selected = selectedEvents();
    m_arrangedEvents = m_events.events ? m_events.events() : QList<Event*>{};
    std::stable_sort(m_arrangedEvents.begin(), m_arrangedEvents.end(),
                     [](const Event* a, const Event* b) { return a->naturalSortingOrder() < b->naturalSortingOrder(); });
    if (!m_eventsTable)
        return;
    m_reloading = true;
    m_eventsTable->clearContents();
    m_eventsTable->setRowCount(int(m_arrangedEvents.size()));
    for (int row = 0; row < m_arrangedEvents.size(); ++row) {
        Event* event = m_arrangedEvents.at(row);
        const QStringList cells{event->localizedEventTypeString(), event->date(), event->place()};
        for (int column = 0; column < cells.size() && column < m_eventsTable->columnCount(); ++column) {
            auto* item = new QTableWidgetItem(cells.at(column));
            // Left without the editable flag, so a double click opens the edit pane and not a cell
            // editor.
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            m_eventsTable->setItem(row, column, item);
        }
    }
    m_reloading = false;
    selectEvents(selected);
}

// Maps rows to events by index, which holds while the table matches m_arrangedEvents. The rows are
// sorted because the selection model promises no order: rows picked as 4, then 1 come back as 1,
// 4, so last() is the event lowest in the table.
QList<Event*> MyTreeEditPaneRecordPages::selectedEvents() const
{
    QList<Event*> events;
    if (!m_eventsTable || !m_eventsTable->selectionModel())
        return events;
    QList<int> rows;
    for (const QModelIndex& index : m_eventsTable->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    for (int row : rows)
        if (row >= 0 && row < m_arrangedEvents.size())
            events.append(m_arrangedEvents.at(row));
    return events;
}

// Events no longer listed are skipped; they are merely compared as pointers, so a removed one is
// not read. The flag holds back the signal for each row, and one showSelectedEvent call at the end
// updates the fields.
void MyTreeEditPaneRecordPages::selectEvents(const QList<Event*>& events)
{
    if (!m_eventsTable)
        return;
    m_reloading = true;
    m_eventsTable->clearSelection();
    for (Event* event : events) {
        const int row = int(m_arrangedEvents.indexOf(event));
        if (row < 0)
            continue;
        m_eventsTable->selectionModel()->select(m_eventsTable->model()->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    m_reloading = false;
    showSelectedEvent();
}

// Shows the last of the selected events. A typed date goes to that event alone, while a chosen
// type or place goes to the whole selection.
void MyTreeEditPaneRecordPages::showSelectedEvent()
{
    if (m_reloading)
        return;
    const QList<Event*> selected = selectedEvents();
    Event* event = selected.isEmpty() ? nullptr : selected.last();
    if (m_eventsTypePopUp) {
        m_eventsTypePopUp->setEnabled(event);
        RecordMenus::selectTag(m_eventsTypePopUp, event ? event->type() : -100000);
    }
    if (m_eventDateField) {
        m_eventDateField->setEnabled(event);
        // A reload does not overwrite a date still being typed. Without an event the field is
        // emptied in any case.
        if (!PendingEdits::shared().isPending(m_eventDateField) || !event)
            PendingEdits::shared().show(m_eventDateField, event ? event->date() : QString());
    }
}

void MyTreeEditPaneRecordPages::eventTypeChosen(int index)
{
    if (!m_eventsTypePopUp || index < 0)
        return;
    const QVariant tag = m_eventsTypePopUp->itemData(index);
    if (!tag.isValid())
        return;
    for (Event* event : selectedEvents())
        event->setType(tag.toInt());
}

void MyTreeEditPaneRecordPages::commitEventDate()
{
    if (m_eventDateField)
        PendingEdits::shared().commit(m_eventDateField);
}

// Called back by PendingEdits. The list can lag behind the context until the queued reload has
// run, hence the isDeleted check. An equal date is not written, which avoids a needless change to
// the event.
void MyTreeEditPaneRecordPages::writeEventDate()
{
    if (!m_eventDateField || m_reloading)
        return;
    const QList<Event*> selected = selectedEvents();
    if (selected.isEmpty())
        return;
    Event* event = selected.last();
    if (event->isDeleted() || event->date() == m_eventDateField->text())
        return;
    event->setDate(m_eventDateField->text());
}

void MyTreeEditPaneRecordPages::addEvent()
{
    if (!m_events.createEvent)
        return;
    // Must come first: the typed date belongs to the event selected now, and the selection moves
    // to the new one below.
    commitEditing();
    Event* event = m_events.createEvent();
    if (!event)
        return;
    if (ManagedObjectContext* context = m_record->managedObjectContext())
        context->processPendingChanges();
    reloadEvents();
    selectEvents({event});
}

void MyTreeEditPaneRecordPages::removeEvent()
{
    if (!m_events.removeEvent)
        return;
    // selectedEvents returns its own list, so removing does not disturb the loop. The table is
    // reloaded at once, not by the queued reload, so that no row stands for a removed event.
    for (Event* event : selectedEvents())
        m_events.removeEvent(event);
    reloadEvents();
}

void MyTreeEditPaneRecordPages::editEvent()
{
    MyTreeEditPane* pane = m_widget->myTreeEditPane();
    if (!pane)
        return;
    commitEditing();
    for (Event* event : selectedEvents())
        EditingSupport::appendEditPaneForObject(pane->pathPaneContainerController(), event);
}

void MyTreeEditPaneRecordPages::assignPlaceToEvent(QPushButton* sender)
{
    ManagedObjectContext* context = m_record ? m_record->managedObjectContext() : nullptr;
    if (!context)
        return;
    auto widget = std::make_shared<PlaceSelectionWidget>(context);
    QPointer<MyTreeEditPaneRecordPages> self(this);
    // The picker is held weakly here, and it may commit after the panel is gone, so the action
    // checks self. The cast holds because the action is set on this PlaceSelectionWidget.
    widget->setCommitTarget(this);
    widget->setCommitAction([self](BaseFloatingWidget* w) {
        if (self)
            self->placeSelectionWidgetDidCommit(static_cast<PlaceSelectionWidget*>(w));
    });
    const QList<Event*> selected = selectedEvents();
    if (!selected.isEmpty())
        widget->setSelectedPlace(selected.last()->assignedPlace());
    widget->showAttachedToView(sender, QSizeF(250, 350), FloatingWidgetAlignmentBelowRight);
    m_placeWidget = widget;
}

// The place goes to the events selected at commit time, not to those selected when the picker
// opened. Without a chosen place nothing changes.
void MyTreeEditPaneRecordPages::placeSelectionWidgetDidCommit(PlaceSelectionWidget* widget)
{
    Place* place = widget ? widget->selectedPlace() : nullptr;
    if (!place)
        return;
    for (Event* event : selectedEvents())
        event->setAssignedPlace(place);
    reloadEvents();
}

// Notes ----------------------------------------------------------------------------------------------

void MyTreeEditPaneRecordPages::reloadNotes()
{
    // Read before the list is replaced, as with the events. A note that is still listed is
    // selected again, otherwise the last one is: after B is removed from A, B, C, indexOf gives -1
    // and row 1, now C, is taken.
    Note* selected = selectedNote();
    m_arrangedNotes = m_record->notes();
    if (!m_notesTable)
        return;
    m_reloading = true;
    m_notesTable->clear();
    for (Note* note : std::as_const(m_arrangedNotes)) {
        // Database text shown as plain text.
        auto* item = new QListWidgetItem(note->textWithoutLineBreaks().left(200));
        m_notesTable->addItem(item);
    }
    const int row = int(m_arrangedNotes.indexOf(selected));
    if (row >= 0)
        m_notesTable->setCurrentRow(row);
    else if (!m_arrangedNotes.isEmpty())
        m_notesTable->setCurrentRow(int(m_arrangedNotes.size()) - 1);
    m_reloading = false;
    // Signals were silenced during the rebuild, so the text is shown from here, unless the user is
    // still typing in it.
    if (!m_noteTextView || !PendingEdits::shared().isPending(m_noteTextView))
        showSelectedNote();
}

Note* MyTreeEditPaneRecordPages::selectedNote() const
{
    if (!m_notesTable)
        return nullptr;
    const int row = m_notesTable->currentRow();
    return row >= 0 && row < m_arrangedNotes.size() ? m_arrangedNotes.at(row) : nullptr;
}

void MyTreeEditPaneRecordPages::showSelectedNote()
{
    if (!m_noteTextView)
        return;
    // Without a note the view is emptied and disabled, and writeNoteText writes nothing while it
    // is disabled.
    Note* note = selectedNote();
    m_noteTextView->setEnabled(note);
    const QString text = note ? note->text() : QString();
    PendingEdits::shared().show(m_noteTextView, text);
}

void MyTreeEditPaneRecordPages::commitNoteText()
{
    if (m_noteTextView)
        PendingEdits::shared().commit(m_noteTextView);
}

void MyTreeEditPaneRecordPages::writeNoteText()
{
    if (!m_noteTextView || !m_noteTextView->isEnabled())
        return;
    Note* note = selectedNote();
    if (!note || note->isDeleted() || note->text() == m_noteTextView->toPlainText())
        return;
    note->setValue(m_noteTextView->toPlainText(), QStringLiteral("text"));
}

void MyTreeEditPaneRecordPages::addNote()
{
    commitEditing();
    Note* note = m_record->createNote();
    if (ManagedObjectContext* context = m_record->managedObjectContext())
        context->processPendingChanges();
    reloadNotes();
    const int row = int(m_arrangedNotes.indexOf(note));
    if (m_notesTable && row >= 0)
        m_notesTable->setCurrentRow(row);
    if (m_noteTextView) {
        // If reloadNotes already made the new note current, setCurrentRow sends no signal, so the
        // text is shown explicitly. Selecting it all lets the first keystroke replace it.
        showSelectedNote();
        m_noteTextView->setFocus(Qt::OtherFocusReason);
        m_noteTextView->selectAll();
    }
}

void MyTreeEditPaneRecordPages::removeNote()
{
    Note* note = selectedNote();
    if (!note)
        return;
    m_record->removeNote(note);
    reloadNotes();
}

// Media ----------------------------------------------------------------------------------------------

void MyTreeEditPaneRecordPages::reloadMedia()
{
    // The sorted list must be in place before the viewer gets the count, because imageForIndex and
    // labelForImageAtIndex look up their index in it. Relations of equal order keep the record's
    // sequence.
    m_arrangedMedia = m_record->mediaRelations();
    std::stable_sort(m_arrangedMedia.begin(), m_arrangedMedia.end(),
                     [](const MediaRelation* a, const MediaRelation* b) { return a->order() < b->order(); });
    if (m_imagesViewer && m_imagesViewer->numberOfPictures() != m_arrangedMedia.size())
        m_imagesViewer->setNumberOfPictures(int(m_arrangedMedia.size()));
}

QImage MyTreeEditPaneRecordPages::imageForIndex(int index)
{
    if (index < 0 || index >= m_arrangedMedia.size())
        return {};
    BaseMedia* media = m_arrangedMedia.at(index)->baseMedia();
    if (!media)
        return {};
    const QImage thumbnail = media->thumbnail();
    return thumbnail.isNull() ? media->picture() : thumbnail;
}

// A negative index gives the text for no media. An index past the end, or a relation without
// media, gives an empty label.
std::optional<QString> MyTreeEditPaneRecordPages::labelForImageAtIndex(int index)
{
    if (index < 0)
        return EditingSupport::appString(QStringLiteral("_SharedSubViews_Media_NoMediaFound"));
    if (index >= m_arrangedMedia.size() || !m_arrangedMedia.at(index)->baseMedia())
        return QString();
    return m_arrangedMedia.at(index)->baseMedia()->title();
}

std::shared_ptr<Layer> MyTreeEditPaneRecordPages::noImagesPresentSplashLayer()
{
    auto layer = ImageLayer::layer();
    layer->setImage(VTImagesHelper::imageNamed(QStringLiteral("NoPictureIcon.png")));
    layer->setNeedsDisplayOnBoundsChange(true);
    return layer;
}

bool MyTreeEditPaneRecordPages::imageAtIndexDoubleClicked(int index)
{
    if (index < 0 || index >= m_arrangedMedia.size())
        return true;
    MyTreeEditPane* pane = m_widget->myTreeEditPane();
    if (pane)
        EditingSupport::appendEditPaneForObject(pane->pathPaneContainerController(), m_arrangedMedia.at(index)->baseMedia());
    m_widget->close();
    return true;
}

std::optional<QStringList> MyTreeEditPaneRecordPages::fileTypesForDragDropOnImagesViewer(ImagesViewer*)
{
    return QStringList{QStringLiteral("text/uri-list")};
}

bool MyTreeEditPaneRecordPages::filesNamesDropped(const QStringList& paths, ImagesViewer*)
{
    // The reload waits until all paths are done: three files added to two pictures take the viewer
    // from 2 to 5 in one step.
    for (const QString& path : paths)
        m_record->createNewMediaWithPath(path);
    reloadMedia();
    return true;
}

void MyTreeEditPaneRecordPages::addNewMedia(QPushButton* sender)
{
    // Built on the first click and kept, so later clicks reuse the window and button of that first
    // call.
    if (!m_addMediaController) {
        QWidget* window = m_widget->contentView() ? m_widget->contentView()->window() : nullptr;
        m_addMediaController =
            std::make_unique<AddMediaController>(m_record, window, m_record->managedObjectContext(), sender);
    }
    m_addMediaController->open();
}

void MyTreeEditPaneRecordPages::removeMedia()
{
    if (!m_imagesViewer || m_arrangedMedia.isEmpty())
        return;
    // The front picture is the one removed; its index is checked against m_arrangedMedia before
    // use.
    const int front = m_imagesViewer->frontPictureIndex();
    if (front < 0 || front >= m_arrangedMedia.size())
        return;
    if (BaseMedia* media = m_arrangedMedia.at(front)->baseMedia())
        m_record->removeMedia(media);
    reloadMedia();
}
