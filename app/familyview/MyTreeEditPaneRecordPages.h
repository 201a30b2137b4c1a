#pragma once

#include "media/ImagesViewer.h"
#include "media/ImagesViewerProtocol.h"

#include "foundation/NotificationCenter.h"

#include <QComboBox>
#include <QLineEdit>
#include <QList>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class AddMediaController;
class BaseMedia;
class BaseMyTreeEditPaneWidget;
class Event;
class ImagesViewer;
class MediaRelation;
class Note;
class PlaceSelectionWidget;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class SourceContainer;

// The events, notes and media pages that the person and the family panels share. The panel's form
// names the controls; the record (a person or a family) is edited at once, each action one undo step.
class MyTreeEditPaneRecordPages : public QObject, public ImagesViewerProtocol
{
    Q_OBJECT
public:
    struct EventAccess
    {
        QString eventClass; // "PersonEvent" or "FamilyEvent"
        std::function<QList<Event*>()> events;
        std::function<Event*()> createEvent; // with the type already chosen
        std::function<void(Event*)> removeEvent;
    };

    MyTreeEditPaneRecordPages(BaseMyTreeEditPaneWidget* widget, SourceContainer* record, EventAccess events);
    ~MyTreeEditPaneRecordPages() override;

    // Finds the controls of the form and fills them.
    void setUp();
    // Writes a note or event field still being typed in.
    void commitEditing();
    void reload();

    // Events page.
    void addEvent();
    void removeEvent();
    void editEvent();
    void assignPlaceToEvent(QPushButton* sender);
    void placeSelectionWidgetDidCommit(PlaceSelectionWidget* widget);
    [[nodiscard]] QList<Event*> arrangedEvents() const { return m_arrangedEvents; }
    [[nodiscard]] QList<Event*> selectedEvents() const;
    void selectEvents(const QList<Event*>& events);
    [[nodiscard]] std::shared_ptr<PlaceSelectionWidget> placeSelectionWidget() const { return m_placeWidget.lock(); }

    // Notes page.
    void addNote();
    void removeNote();
    [[nodiscard]] QList<Note*> arrangedNotes() const { return m_arrangedNotes; }

    // Media page.
    [[nodiscard]] QList<MediaRelation*> arrangedMediaRelations() const { return m_arrangedMedia; }
    void addNewMedia(QPushButton* sender);
    void removeMedia();
    [[nodiscard]] ImagesViewer* imagesViewer() const { return m_imagesViewer.data(); }

    // ImagesViewerProtocol
    QImage imageForIndex(int index) override;
    std::optional<QString> labelForImageAtIndex(int index) override;
    std::shared_ptr<Layer> noImagesPresentSplashLayer() override;
    bool imageAtIndexDoubleClicked(int index) override;
    std::optional<QStringList> fileTypesForDragDropOnImagesViewer(ImagesViewer* viewer) override;
    bool filesNamesDropped(const QStringList& paths, ImagesViewer* viewer) override;

private:
    void reloadEvents();
    void reloadNotes();
    void reloadMedia();
    void showSelectedEvent();
    void showSelectedNote();
    void eventTypeChosen(int index);
    void commitEventDate();
    void commitNoteText();
    void writeEventDate();
    void writeNoteText();
    [[nodiscard]] Note* selectedNote() const;

    BaseMyTreeEditPaneWidget* m_widget; // owns this
    SourceContainer* m_record;
    EventAccess m_events;
    QList<Event*> m_arrangedEvents;
    QList<Note*> m_arrangedNotes;
    QList<MediaRelation*> m_arrangedMedia;
    QPointer<QTableWidget> m_eventsTable;
    QPointer<QComboBox> m_eventsTypePopUp;
    QPointer<QLineEdit> m_eventDateField;
    QPointer<QListWidget> m_notesTable;
    QPointer<QPlainTextEdit> m_noteTextView;
    QPointer<ImagesViewer> m_imagesViewer;
    std::unique_ptr<AddMediaController> m_addMediaController;
    std::weak_ptr<PlaceSelectionWidget> m_placeWidget;
    ObserverToken m_changeToken;
    bool m_reloading = false;
    bool m_reloadPending = false;
};
