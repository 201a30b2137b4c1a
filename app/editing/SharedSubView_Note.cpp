/*
 * Shows a record's notes in a table above a text editor and writes the edited text back to the
 * note it belongs to. The table's selection decides which note the editor holds:
 * selectionChanged() commits the old text, switches m_shownNote, observes the new note and loads
 * it. PendingEdits tracks the editor and calls back into writeText() to store and showText() to
 * reload. Typed text must therefore be committed before the shown note changes, a note is added or
 * removed, or the sub-view goes away.
 */
#include "editing/SharedSubView_Note.h"

#include "editing/EditingHosts.h"
#include "editing/EditingSupport.h"

#include "panes/AquaSelectionTableView.h"
#include "panes/BeveledSplitView.h"
#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"
#include "panes/GeometryText.h"
#include "panes/PendingEdits.h"
#include "panes/PreferenceSavingArrayController.h"

#include "model/Note.h"
#include "model/NoteContainer.h"
#include "objectstore/ManagedObjectContext.h"

#include <QMenu>
#include <QSplitter>
#include <QVBoxLayout>

void NoteTextEdit::focusOutEvent(QFocusEvent* event)
{
    // The base class handles the focus loss before listeners are told. The signal is sent on every
    // loss of focus, whether or not the text changed.
    QPlainTextEdit::focusOutEvent(event);
    Q_EMIT editingFinished();
}

SharedSubView_Note::SharedSubView_Note(FunctionPaneContainerView* containerView)
    : SharedRecordSubView(containerView)
{
}

SharedSubView_Note::~SharedSubView_Note() = default;

QString SharedSubView_Note::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_SharedSubViews_NoteSubViewName"));
}

QVariant SharedSubView_Note::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(200, 150));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

NoteContainer* SharedSubView_Note::record() const
{
    // Asked from the host on each call; null when there is no host, no record or the record is no
    // longer live.
    auto* h = host<NoteSubViewHost>();
    NoteContainer* r = h ? h->objectForNote() : nullptr;
    return EditingSupport::isLiveRecord(static_cast<ManagedObject*>(r)) ? r : nullptr;
}

QWidget* SharedSubView_Note::buildContentViewInCode()
{
    m_notesArrayController = new PreferenceSavingArrayController(this);
    m_notesArrayController->setColumns({PreferenceSavingArrayController::Column{
        QStringLiteral("textWithoutLineBreaks"), EditingSupport::appString(QStringLiteral("_SharedSubViews_Note_TextColumn")),
        [](const QVariant& object, int role) -> QVariant {
            auto* note = dynamic_cast<Note*>(ManagedObject::fromVariant(object));
            if (!note || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
                return {};
            // The cell takes the text without line breaks so that a note fits in one row, while
            // the tooltip keeps the lines as they were written.
            return role == Qt::ToolTipRole ? note->text() : note->textWithoutLineBreaks();
        },
        SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, true}});
    m_notesArrayController->setKeyForSavingUserDefaults(QStringLiteral("NoteArrayController"));

    auto* splitter = new BeveledSplitView(Qt::Vertical);
    m_notesTableView = makeTable(m_notesArrayController, [this] { removeNote(); }, {});
    m_notesTableView->setObjectName(QStringLiteral("notesTableView"));
    m_notesTableView->setEmptyListInformativeString(
        EditingSupport::appString(QStringLiteral("_SharedSubViews_Note_EmptyListInformativeString")));
    m_notesTableView->setEmptyListInformativeStringFontSize(10);
    m_noteTextView = new NoteTextEdit;
    m_noteTextView->setObjectName(QStringLiteral("noteTextView"));
    // Nothing can be typed until selectionChanged() finds a note to show.
    m_noteTextView->setEnabled(false);
    splitter->addWidget(m_notesTableView);
    splitter->addWidget(m_noteTextView);
    // Index 1 is the editor, so it is favoured over the table when the splitter grows.
    splitter->setStretchFactor(1, 2);

    connect(m_notesArrayController, &PreferenceSavingArrayController::selectedObjectsChanged, this,
            &SharedSubView_Note::selectionChanged);

    // Registered before the fetch and the first selectionChanged(), as both can lead to commits
    // and clean marks for this editor. The first callback stores the text, the second one brings
    // back the note's own.
    PendingEdits::shared().track(m_noteTextView, managedObjectContext(), [this] { writeText(); }, [this] { showText(); });
    if (NoteContainer* r = record()) {
        m_notesArrayController->setManagedObjectContext(managedObjectContext());
        m_notesArrayController->setEntityName(QStringLiteral("Note"));
        m_notesArrayController->setFetchPredicate(
            Predicate::predicateWithFormat(QStringLiteral("object == %@"), {static_cast<ManagedObject*>(r)->variant()}));
        m_notesArrayController->fetch();
        keepCurrent(m_notesArrayController);
    }
    autosaveTableColumns(m_notesTableView, m_notesArrayController, QStringLiteral("NoteTableView"));
    countRowsForTitle(m_notesArrayController);
    setFirstKeyView(m_notesTableView);
    setLastKeyView(m_noteTextView);
    // Called directly so that the editor and buttons are also set up when no selection signal
    // came, for example with no record or no notes.
    selectionChanged();
    return splitter;
}

void SharedSubView_Note::populateBottomButtonBar()
{
    m_addButton = EditingSupport::addBarButton(bottomButtonBar(), QStringLiteral("AddButton.png"),
                                               QStringLiteral("_SharedSubViews_Note_AddButtonToolTip"),
                                               [this] { addNote(); }, false);
    m_removeButton = EditingSupport::addBarButton(bottomButtonBar(), QStringLiteral("RemoveButton.png"),
                                                  QStringLiteral("_SharedSubViews_Note_RemoveButtonToolTip"),
                                                  [this] { removeNote(); }, false);
    SharedRecordSubView::populateBottomButtonBar();
    updateButtons();
}

std::unique_ptr<QMenu> SharedSubView_Note::menuForSelectedObjects(const QVariantList& selected)
{
    // The menu has no parent and belongs to the caller. The passed list only decides whether
    // removal is offered; removeNote() reads the controller's own selection.
    auto menu = std::make_unique<QMenu>();
    menu->addAction(EditingSupport::appString(QStringLiteral("_SharedSubViews_Note_AddNoteContextualMenuItem")), this,
                    [this] { addNote(); });
    if (!selected.isEmpty()) {
        menu->addSeparator();
        menu->addAction(EditingSupport::appString(QStringLiteral("_SharedSubViews_Note_RemoveNoteContextualMenuItem")),
                        this, [this] { removeNote(); });
    }
    return menu;
}

void SharedSubView_Note::addNote()
{
    NoteContainer* r = record();
    if (!r)
        return;
    // Stores what was typed in the note shown so far, before the selection moves to the new one.
    commitText();
    Note* note = r->createNote();
    if (!note)
        return;
    // Gives the controller the chance to take in the new note from the context's changes. If it
    // still has no row, a fetch brings it in, because the note has to be in the list to be
    // selected.
    if (ManagedObjectContext* context = managedObjectContext())
        context->processPendingChanges();
    if (m_notesArrayController->rowOfObject(note->variant()) < 0)
        m_notesArrayController->fetch();
    m_notesArrayController->setSelectedObjects({note->variant()});
    if (m_noteTextView) {
        m_noteTextView->setFocus(Qt::OtherFocusReason);
        // With everything selected, the first key typed replaces any text the new note starts
        // with.
        m_noteTextView->selectAll();
    }
}

void SharedSubView_Note::removeNote()
{
    NoteContainer* r = record();
    const QVariantList selected = m_notesArrayController->selectedObjects();
    if (!r || selected.isEmpty())
        return;
    // Done before the question, so that isEmpty() below sees text that was typed but not yet
    // stored.
    commitText();
    auto* first = dynamic_cast<Note*>(ManagedObject::fromVariant(selected.first()));
    // An empty first note is not worth a question, and none is asked either when
    // showRemoveItemsWarning() returns false. Any answer other than 1000 leaves the notes alone.
    if (first && !first->isEmpty() && EditingSupport::showRemoveItemsWarning()) {
        const int answer = EditingSupport::ask(
            contentView(), QMessageBox::Warning, EditingSupport::appString(QStringLiteral("_SharedSubViews_Note_RemoveNoteMessage")),
            EditingSupport::appString(QStringLiteral("_SharedSubViews_Note_RemoveNoteInformative")),
            {EditingSupport::commonString(QStringLiteral("_Common_OKButton")),
             EditingSupport::commonString(QStringLiteral("_Common_CancelButton"))});
        if (answer != 1000)
            return;
    }
    // The question may have let the document change: remove what is still there.
    for (const QVariant& v : selected)
        if (auto* note = dynamic_cast<Note*>(ManagedObject::fromVariant(v)); note && EditingSupport::isLiveRecord(note))
            r->removeNote(note);
}

void SharedSubView_Note::commitText()
{
    if (m_noteTextView)
        PendingEdits::shared().commit(m_noteTextView);
}

void SharedSubView_Note::writeText()
{
    // Text is stored only in a live note. After the sub-view was removed or the note deleted,
    // there is no target and the call does nothing.
    if (!m_noteTextView || !m_shownNote || !EditingSupport::isLiveRecord(m_shownNote))
        return;
    const QString text = m_noteTextView->toPlainText();
    // Comparing first keeps an unchanged text from being recorded as a change to the note.
    if (text != m_shownNote->text())
        m_shownNote->setValue(text, QStringLiteral("text"));
}

void SharedSubView_Note::selectionChanged()
{
    // Must come first, while m_shownNote is still the old note. If "abc" was typed in note A and B
    // is clicked, "abc" is written to A here; after the switch below it would end up in B.
    commitText();
    const QVariantList selected = m_notesArrayController->selectedObjects();
    // With several notes selected the last one is shown: for A, B, C that is C.
    m_shownNote = selected.isEmpty() ? nullptr : dynamic_cast<Note*>(ManagedObject::fromVariant(selected.last()));
    // Ends the observation of the previous note, so that its later changes no longer reload the
    // editor.
    m_textToken.reset();
    if (m_shownNote)
        m_textToken = m_shownNote->observeValueForKey(QStringLiteral("text"), [this](ManagedObject*, const QString&) {
            // Undo, redo or another view changed the text: show it unless it is being typed.
            if (m_noteTextView && !PendingEdits::shared().isPending(m_noteTextView))
                showText();
        });
    showText();
    if (m_noteTextView)
        m_noteTextView->setEnabled(m_shownNote != nullptr);
    updateButtons();
}

void SharedSubView_Note::showText()
{
    if (!m_noteTextView)
        return;
    const QString text = m_shownNote && EditingSupport::isLiveRecord(m_shownNote) ? m_shownNote->text() : QString();
    // setPlainText() resets the cursor and the undo history, so an editor that already has the
    // right text is left alone.
    if (m_noteTextView->toPlainText() != text) {
        // Keeps listeners of the editor's signals from taking the loading for typing.
        const QSignalBlocker blocker(m_noteTextView);
        m_noteTextView->setPlainText(text);
    }
    // Also needed when the text was already equal: what the editor holds now matches the note, so
    // no edit is pending.
    PendingEdits::shared().setClean(m_noteTextView);
}

void SharedSubView_Note::updateButtons()
{
    if (m_removeButton)
        m_removeButton->setEnabled(m_notesArrayController && m_notesArrayController->canRemove());
}

void SharedSubView_Note::subViewWillBeRemoved()
{
    // The commit needs both the editor and m_shownNote, so it precedes the clearing. With the note
    // set to null afterwards, a late writeText() stores nothing.
    commitText();
    m_textToken.reset();
    m_shownNote = nullptr;
    SharedRecordSubView::subViewWillBeRemoved();
}
