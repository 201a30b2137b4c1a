/*
 * Edits one local person: names, gender, labels, events, notes, media and the link to the online
 * tree. nibForTabViewsDidLoad connects the controls and then fills them from the record; after
 * that, an observer on the object context reloads them whenever objects change. Typed names pass
 * through PendingEdits, which calls writeNameField to store them, and closing the panel commits
 * whatever is still open. m_reloadPending is shared by the observer and the label list: it merges
 * reloads and keeps check marks set by code from being written back. Online options come back
 * through didSelectOptionWithTag, and deletion goes through an alert whose answer reaches
 * deletePersonWidgetDidCommit.
 */
#include "familyview/MyTreeEditPanePersonEditWidget.h"

#include "panes/PendingEdits.h"

#include "familyview/MyTreeEditPane.h"
#include "familyview/MyTreeEditPaneRecordPages.h"
#include "familyview/PersonContextView.h"
#include "familyview/PersonContextViewFamilySearchInterface.h"
#include "familyview/PersonContextViewLocalPerson.h"

#include "familysearch/FamilySearchCoordinator.h"
#include "familysearch/FamilySearchUpdateJobs.h"
#include "panes/AlertBoxWidget.h"
#include "panes/AppImages.h"
#include "panes/AutoCompletition.h"
#include "panes/FunctionPaneDescription.h"
#include "panes/PathPaneContainerController.h"

#include "foundation/Format.h"
#include "foundation/StringTables.h"
#include "model/Family.h"
#include "model/Label.h"
#include "model/ManagedObjectContext_ContextLabels.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "objectstore/ManagedObjectContext.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString text(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Localizable"));
}

QString text(const char* key)
{
    return text(QString::fromLatin1(key));
}

QIcon icon(const char* name)
{
    return AppImages::iconNamed(QString::fromLatin1(name));
}

} // namespace

MyTreeEditPanePersonEditWidget::MyTreeEditPanePersonEditWidget(Person* person, PersonContextViewLocalPerson* card,
                                                               MyTreeEditPane* pane, QObject* parent)
    : BaseMyTreeEditPaneWidget(pane, parent), m_person(person)
{
    // A weak link, used later to read the possible matches; the card may vanish from the view
    // while the panel is open. It is set before initWithMyTreeEditPane because the option list
    // reads it.
    if (card)
        m_card = std::static_pointer_cast<PersonContextViewLocalPerson>(card->shared_from_this());
    initWithMyTreeEditPane();
    m_deleteButton = new QPushButton(text("_MyTreeEditPanePersonEditWidget_DeletePersonButton"));
    m_deleteButton->setObjectName(QStringLiteral("deletePersonButton"));
    QFont font = m_deleteButton->font();
    font.setPointSize(10);
    m_deleteButton->setFont(font);
    connect(m_deleteButton, &QPushButton::clicked, this, &MyTreeEditPanePersonEditWidget::deletePerson);
    addButtonAtBottom(m_deleteButton);
    // Fields being typed in are kept when the panel closes (Escape, Done, another panel).
    connect(this, &BaseFloatingWidget::widgetWillClose, this, [this] { commitEditing(); });
}

MyTreeEditPanePersonEditWidget::~MyTreeEditPanePersonEditWidget() = default;

QString MyTreeEditPanePersonEditWidget::nibNameForTabViews() const
{
    return QStringLiteral("MyTreeEditPanePersonEditWidget");
}

QList<ManagedObject*> MyTreeEditPanePersonEditWidget::objectsToAddToToDo() const
{
    return m_person ? QList<ManagedObject*>{m_person} : QList<ManagedObject*>{};
}

ManagedObject* MyTreeEditPanePersonEditWidget::editedRecord() const
{
    return m_person;
}

// Needs a person that is set, as the record is read throughout. Controls are looked up by name and
// may be missing, so most later steps test them. The fields are filled near the end, once their
// handlers are in place.
void MyTreeEditPanePersonEditWidget::nibForTabViewsDidLoad()
{
    const auto page = [this](const char* name) { return tabObject<QWidget>(QString::fromLatin1(name)); };
    addViewToTabView(page("nameAndGenderView"), text("_MyTreeEditPanePersonEditWidget_NameAndGenderTabViewName"));
    addViewToTabView(page("eventsView"), text("_MyTreeEditPanePersonEditWidget_EventsTabViewName"));
    addViewToTabView(page("notesView"), text("_MyTreeEditPanePersonEditWidget_NotesTabViewName"));
    addViewToTabView(page("mediaView"), text("_MyTreeEditPanePersonEditWidget_MediaTabViewName"));

    FamilySearchCoordinator* coordinator = myTreeEditPane() ? myTreeEditPane()->familySearchCoordinator() : nullptr;
    // The online tab depends on the login and the link at the moment of loading: no login gives no
    // tab, a linked person gets the pinned page and an unlinked one the options page.
    const bool loggedIn = coordinator && coordinator->isLoggedIn();
    const bool linked = m_person->isConnectedToFamilySearchPerson();
    if (loggedIn)
        addViewToTabView(page(linked ? "familySearchViewPinnedView" : "familySearchViewOptions"),
                         text("_MyTreeEditPanePersonEditWidget_FamilySearchTabViewName"));

    ManagedObjectContext* context = m_person->managedObjectContext();
    m_firstNameField = tabObject<QLineEdit>(QStringLiteral("firstNameField"));
    m_middleNameField = tabObject<QLineEdit>(QStringLiteral("middleNameField"));
    m_lastNameComboBox = tabObject<AutoCompletitionComboBox>(QStringLiteral("lastNameAutocompletitionComboBox"));
    m_marriedNameComboBox = tabObject<AutoCompletitionComboBox>(QStringLiteral("marriedNameAutocompletitionComboBox"));
    // Both boxes are given the same source, the lastName of Person records, so the married name is
    // completed from last names too.
    for (AutoCompletitionComboBox* box : {m_lastNameComboBox.data(), m_marriedNameComboBox.data()}) {
        if (!box)
            continue;
        box->setName(QStringLiteral("Person"), QStringLiteral("lastName"), context, false);
    }
    // Each name field writes what the user typed into it, before a save, a close or an undo too.
    for (QWidget* field : nameFields())
        PendingEdits::shared().track(field, context, [this, field] { writeNameField(field); }, [this] { reloadNameAndGender(); });

    m_genderPopUpButton = tabObject<QComboBox>(QStringLiteral("genderPopUpButton"));
    if (m_genderPopUpButton) {
        m_genderPopUpButton->clear();
        // The order matters: male lands at index 0 and female at index 1, and reloadNameAndGender
        // selects by that index. genderChosen reads the stored 0 or 1 instead.
        for (const bool female : {false, true}) {
            const QImage symbol = Person::genderIconForGender(female);
            const QIcon genderIcon = symbol.isNull() ? QIcon() : QIcon(QPixmap::fromImage(symbol));
            m_genderPopUpButton->addItem(genderIcon, text(female ? "_MyTreeEditPanePersonEditWidget_Female"
                                                                 : "_MyTreeEditPanePersonEditWidget_Male"),
                                         female ? 1 : 0);
        }
        m_genderPopUpButton->setIconSize(QSize(14, 14));
        // The activated signal comes from a user's choice and not from setCurrentIndex, so a
        // reload does not write the gender back.
        connect(m_genderPopUpButton, &QComboBox::activated, this, &MyTreeEditPanePersonEditWidget::genderChosen);
    }
    m_labelsTableView = tabObject<QListWidget>(QStringLiteral("labelsTableView"));
    if (m_labelsTableView)
        connect(m_labelsTableView, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
            // itemChanged does not tell a click from a change made by code. While m_reloadPending
            // is set the change is not written, and the extra role marks rows that reloadLabels
            // has finished building.
            if (!m_reloadPending && item && item->data(Qt::UserRole + 1).toBool())
                toggleLabelAtRow(m_labelsTableView->row(item));
        });

    // The callbacks below copy this pointer, so the person has to exist whenever one of them runs.
    Person* person = m_person;
    m_pages = new MyTreeEditPaneRecordPages(this, person,
                                            {QStringLiteral("PersonEvent"),
                                             [person] {
                                                 QList<Event*> events;
                                                 // Copied one by one, because a list of PersonEvent
                                                 // pointers does not convert to a list of Event
                                                 // pointers.
                                                 for (PersonEvent* e : person->events())
                                                     events.append(e);
                                                 return events;
                                             },
                                             [person]() -> Event* {
                                                 // The first of the four life events still missing, else a residence.
                                                 QString key = QStringLiteral("_PersonEvent_Residence");
                                                 // A person with a birth and a death gets a
                                                 // christening next, then a burial, and from then on
                                                 // residences. The loop stops at the first gap, so
                                                 // the order of the keys is the order of the
                                                 // suggestions.
                                                 for (const char* candidate : {"_PersonEvent_Birth", "_PersonEvent_Christening",
                                                                               "_PersonEvent_Death", "_PersonEvent_Burial"}) {
                                                     if (!person->firstEventOfType(PersonEvent::eventTypeForKey(QString::fromLatin1(candidate)))) {
                                                         key = QString::fromLatin1(candidate);
                                                         break;
                                                     }
                                                 }
                                                 // Created after the search, so that the new event
                                                 // cannot fill one of the gaps being looked for.
                                                 PersonEvent* event = person->createNewPersonEvent();
                                                 event->setType(PersonEvent::eventTypeForKey(key));
                                                 return event;
                                             },
                                             [person](Event* event) { person->removePersonEvent(static_cast<PersonEvent*>(event)); }});
    m_pages->setUp();

    if (auto* compare = tabObject<QPushButton>(QStringLiteral("compareButton")))
        connect(compare, &QPushButton::clicked, this, &MyTreeEditPanePersonEditWidget::compareFamilySearchWithLocal);
    if (auto* host = tabObject<QWidget>(QStringLiteral("familySearchOptionsContainer"))) {
        auto* view = new OptionsTableView;
        view->setObjectName(QStringLiteral("familySearchOptionsTableView"));
        // The view has no parent until it is placed in the host, so it is deleted here if that
        // fails.
        if (view->initWithSuperview(host))
            m_familySearchOptionsTableView = view;
        else
            delete view;
    }
    m_familySearchViewOptionsProgressIndicator = tabObject<QProgressBar>(QStringLiteral("familySearchViewOptionsProgressIndicator"));
    // Stays hidden until the option to create an online person starts its job.
    if (m_familySearchViewOptionsProgressIndicator)
        m_familySearchViewOptionsProgressIndicator->hide();
    // A linked person already has an online record, and without a login nothing could be matched
    // or created, so the list stays empty in both cases.
    if (loggedIn && !linked)
        updateFamilySearchOptionsView();

    reloadNameAndGender();
    reloadLabels();
    setViewToMakeFirstResponder(m_firstNameField);

    QPointer<MyTreeEditPanePersonEditWidget> self(this);
    // Notifications can come in bursts. The first one sets the flag and queues a single reload,
    // and the others return early, so ten changes in a row cause one reload.
    m_changeToken = NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, context, [self](const Notification&) {
            if (!self || self->m_reloadPending)
                return;
            self->m_reloadPending = true;
            // A zero timer runs once control is back in the event loop, after the code that made
            // the change has finished. Passing the panel as context drops the call if the panel is
            // destroyed first.
            QTimer::singleShot(0, self, [self] {
                if (!self)
                    return;
                // Cleared before the reload and also for a deleted person; otherwise later
                // notifications would be ignored.
                self->m_reloadPending = false;
                if (self->m_person && !self->m_person->isDeleted()) {
                    self->reloadNameAndGender();
                    self->reloadLabels();
                }
            });
        });
}

// Runs at load, after object changes and as the reload callback given to PendingEdits. It shows
// the stored values and writes nothing to the person.
void MyTreeEditPanePersonEditWidget::reloadNameAndGender()
{
    const auto show = [](QLineEdit* field, const QString& value) {
        // A field with uncommitted typing is left as it is, so a change elsewhere in the database
        // does not wipe out what the user is entering.
        if (field && !PendingEdits::shared().isPending(field))
            PendingEdits::shared().show(field, value);
    };
    show(m_firstNameField, m_person->firstName());
    show(m_middleNameField, m_person->value(QStringLiteral("nameMiddle")).toString());
    show(m_lastNameComboBox ? m_lastNameComboBox->lineEdit() : nullptr, m_person->lastName());
    show(m_marriedNameComboBox ? m_marriedNameComboBox->lineEdit() : nullptr, m_person->marriedName());
    if (m_genderPopUpButton)
        m_genderPopUpButton->setCurrentIndex(m_person->isFemale() ? 1 : 0);
}

// The two boxes stand here by their inner line edits, since those are what PendingEdits tracks and
// what writeNameField compares. Missing controls are left out, so callers get no null entries.
QList<QWidget*> MyTreeEditPanePersonEditWidget::nameFields() const
{
    QList<QWidget*> fields;
    for (QWidget* field : {static_cast<QWidget*>(m_firstNameField.data()), static_cast<QWidget*>(m_middleNameField.data()),
                           static_cast<QWidget*>(m_lastNameComboBox ? m_lastNameComboBox->lineEdit() : nullptr),
                           static_cast<QWidget*>(m_marriedNameComboBox ? m_marriedNameComboBox->lineEdit() : nullptr)})
        if (field)
            fields.append(field);
    return fields;
}

// Stores one field's text, finding the property by comparing the field's address. Nothing is
// written for a deleted person, as a commit may still arrive after the record has gone.
void MyTreeEditPanePersonEditWidget::writeNameField(QWidget* field)
{
    if (!m_person || m_person->isDeleted() || !field)
        return;
    const QString text = AutoCompletitionComboBox::valueOfField(qobject_cast<QLineEdit*>(field));
    // Each setter is called just for a changed value, so committing an untouched field does not
    // change the record. When the field matches but the text is equal, the later branches fail on
    // the address and nothing happens.
    if (field == m_firstNameField.data() && text != m_person->firstName())
        m_person->setFirstName(text);
    else if (field == m_middleNameField.data() && text != m_person->value(QStringLiteral("nameMiddle")).toString())
        m_person->setNameMiddle(text);
    else if (m_lastNameComboBox && field == m_lastNameComboBox->lineEdit() && text != m_person->lastName())
        m_person->setLastName(text);
    else if (m_marriedNameComboBox && field == m_marriedNameComboBox->lineEdit() && text != m_person->marriedName())
        m_person->setMarriedName(text);
}

void MyTreeEditPanePersonEditWidget::commitEditing()
{
    // Names are stored before the event, note and media pages. This runs on closing and before the
    // delete question, and m_pages may still be null if the tabs have not loaded.
    for (QWidget* field : nameFields())
        PendingEdits::shared().commit(field);
    if (m_pages)
        m_pages->commitEditing();
}

void MyTreeEditPanePersonEditWidget::genderChosen(int index)
{
    // A negative index means that no entry is selected.
    if (!m_genderPopUpButton || index < 0)
        return;
    const bool female = m_genderPopUpButton->itemData(index).toInt() == 1;
    if (female != m_person->isFemale())
        m_person->setIsFemale(female);
}

// Rebuilds the label list so that row n of the widget shows entry n of m_arrangedLabels;
// toggleLabelAtRow relies on that match. The labels the person holds are checked.
void MyTreeEditPanePersonEditWidget::reloadLabels()
{
    ManagedObjectContext* context = m_person->managedObjectContext();
    m_arrangedLabels = ContextLabels::allLabelsInContext(context);
    // Sorted by title in the user's locale. The stable sort keeps labels with equal titles in the
    // order the context gave them, so they do not swap places between reloads.
    std::stable_sort(m_arrangedLabels.begin(), m_arrangedLabels.end(), [](ManagedObject* a, ManagedObject* b) {
        return static_cast<Label*>(a)->title().localeAwareCompare(static_cast<Label*>(b)->title()) < 0;
    });
    if (!m_labelsTableView)
        return;
    const QList<Label*> held = m_person->labels();
    // The flag silences itemChanged while rows are rebuilt. Its old value is put back afterwards:
    // if a reload was already queued it stays true, and that reload still counts as pending.
    const bool wasPending = m_reloadPending;
    m_reloadPending = true;
    m_labelsTableView->clear();
    for (ManagedObject* object : std::as_const(m_arrangedLabels)) {
        auto* label = static_cast<Label*>(object);
        auto* item = new QListWidgetItem(label->title());
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        // Flags, check state and marker are set before the item joins the list, so these calls
        // send no itemChanged for it.
        item->setCheckState(held.contains(label) ? Qt::Checked : Qt::Unchecked);
        item->setData(Qt::UserRole + 1, true);
        m_labelsTableView->addItem(item);
    }
    m_reloadPending = wasPending;
}

void MyTreeEditPanePersonEditWidget::toggleLabelAtRow(int row)
{
    // Guards against a row outside the list, such as the -1 that QListWidget::row gives for an
    // unknown item.
    if (row < 0 || row >= m_arrangedLabels.size())
        return;
    auto* label = static_cast<Label*>(m_arrangedLabels.at(row));
    // The person's own labels decide the direction, not the check mark: a held label is removed
    // and any other is added.
    if (m_person->labels().contains(label))
        m_person->removeLabel(label);
    else
        m_person->addLabel(label);
}

// Deleting ------------------------------------------------------------------------------------------

void MyTreeEditPanePersonEditWidget::deletePerson()
{
    // Typed text is stored first, so the question shows the current name. If the user then
    // cancels, those edits remain.
    commitEditing();
    auto alert = std::make_shared<AlertBoxWidget>(250);
    // The tags tell the answers apart: 10 confirms and 0 cancels. deletePersonWidgetDidCommit
    // tests for 10, so the two places must agree.
    alert->addButtonWithTitle(text("_MyTreeEditPanePersonEditWidget_DeletePersonAlertBoxButton"), 10);
    alert->addButtonWithTitle(StringTables::localizedString(QStringLiteral("_Common_CancelButton"), QStringLiteral("Common")), 0);
    alert->setAlertTextHeadline(text("_MyTreeEditPanePersonEditWidget_DeletePersonAlertBoxHeadline"));
    alert->setAlertTextString(
        Format::stringWithFormat(text("_MyTreeEditPanePersonEditWidget_DeletePersonAlertBoxInformative"), m_person->fullName()));
    // The person's name is database text, never markup.
    if (alert->textField())
        alert->textField()->setTextFormat(Qt::PlainText);
    // The alert's action can run after the panel is gone; the guarded pointer is null then and
    // nothing is deleted.
    QPointer<MyTreeEditPanePersonEditWidget> self(this);
    alert->setCommitTarget(this);
    alert->setCommitAction([self](BaseFloatingWidget* w) {
        if (self)
            self->deletePersonWidgetDidCommit(static_cast<AlertBoxWidget*>(w));
    });
    alert->showAttachedToView(m_deleteButton, QSizeF(-1, -1), FloatingWidgetAlignmentBelowRight);
    m_deleteAlert = alert;
    // Online records may name the person; they are read again after the change.
    if (MyTreeEditPane* pane = myTreeEditPane())
        pane->flushFamilySearchCache();
}

void MyTreeEditPanePersonEditWidget::deletePersonWidgetDidCommit(AlertBoxWidget* alert)
{
    // Any answer other than tag 10 leaves the person alone. The record is tested again because it
    // could have been deleted while the question was open.
    if (!alert || alert->lastButtonClickedTag() != 10 || !m_person || m_person->isDeleted())
        return;
    // Closing may let the pane drop its last reference.
    const std::shared_ptr<BaseFloatingWidget> keepAlive = weak_from_this().lock();
    // Closing comes before the removal, so that the closing handler commits its fields while the
    // person still exists.
    close();
    Person* person = m_person;
    ManagedObjectContext* context = person->managedObjectContext();
    // Collected before the removal, while the person can still be asked for its families.
    const QList<Family*> families = person->familiesWithPerson();
    ContextPersons::removePerson(context, person);
    // Lets the context work through the removal first, so that the tests below see each family
    // without the person.
    context->processPendingChanges();
    for (Family* family : families) {
        // Suppose there are three families: one already deleted, one not empty, and one empty
        // without children. Just the third is removed.
        if (family->isDeleted() || !family->isEmpty())
            continue;
        // A family that still holds children keeps them together as brothers and sisters.
        if (!family->allChildsInFamily().isEmpty())
            continue;
        ContextFamily::removeFamily(context, family);
    }
    // Run a second time for the families removed in the loop.
    context->processPendingChanges();
}

// The online page ------------------------------------------------------------------------------------

void MyTreeEditPanePersonEditWidget::updateFamilySearchOptionsView()
{
    OptionsTableView* options = m_familySearchOptionsTableView;
    if (!options)
        return;
    // Choices from this list arrive in didSelectOptionWithTag.
    options->setDelegate(this);
    const std::shared_ptr<PersonContextViewLocalPerson> card = m_card.lock();
    PersonContextView* view = myTreeEditPane() ? myTreeEditPane()->personContextView() : nullptr;
    PersonContextViewFamilySearchInterface* interface = view ? view->familySearchInterface() : nullptr;
    // Matches need both the card, which names them, and the interface, which holds their records.
    // Without either, just the option to create a new online person is listed.
    if (card && interface) {
        // Each match with a record gives two options, 1000 to compare and 2000 to assign, both
        // carrying the record. With two matches of which one has no record, the list holds three
        // options: compare, assign and create.
        for (const QString& identifier : card->possibleMatchingPersons()) {
            const QVariantMap record = interface->personDictionaryForID(identifier);
            if (record.isEmpty())
                continue;
            const QString name = record.value(QStringLiteral("fullName")).toString();
            options->addOptionWithTitle(Format::stringWithFormat(text("_MyTreeEditPanePersonEditWidget_FSOption_ComparePossibleMatch"), name),
                                        icon("ComparePane_CompareButton.png"), 1000, record);
            options->addOptionWithTitle(Format::stringWithFormat(text("_MyTreeEditPanePersonEditWidget_FSOption_AssignPossibleMatch"), name),
                                        icon("ComparePane_AddToLocalArrow.png"), 2000, record);
        }
    }
    options->addOptionWithTitle(text("_MyTreeEditPanePersonEditWidget_FSOption_CreateNewPerson"), icon("ComparePane_AddToFSArrow.png"), 1, {});
}

void MyTreeEditPanePersonEditWidget::didSelectOptionWithTag(int tag, const QVariant& andUserInfo)
{
    MyTreeEditPane* pane = myTreeEditPane();
    FamilySearchCoordinator* coordinator = pane ? pane->familySearchCoordinator() : nullptr;
    // Empty for the create option, which carries no user info and does not read it.
    const QVariantMap record = andUserInfo.toMap();
    switch (tag) {
    case 1: {
        if (!coordinator)
            return;
        if (m_familySearchViewOptionsProgressIndicator) {
            // A range from 0 to 0 makes QProgressBar show a busy bar without a percentage, as the
            // job's length is not known.
            m_familySearchViewOptionsProgressIndicator->setRange(0, 0);
            m_familySearchViewOptionsProgressIndicator->show();
        }
        if (m_familySearchOptionsTableView)
            m_familySearchOptionsTableView->hide();
        // The coordinator is given shared ownership of the job, while the callbacks hold the panel
        // through a guarded pointer. They are set before queuing, so no result can arrive ahead of
        // them.
        auto job = std::make_shared<FamilySearchCreatePersonJob>(this);
        job->setPersonToCreate(m_person);
        QPointer<MyTreeEditPanePersonEditWidget> self(this);
        job->setDidCompleteSelector([self](BaseFamilySearchJob* j) {
            if (self)
                self->createPersonJobDidComplete(j);
        });
        job->setDidFailSelector([self](BaseFamilySearchJob* j, const std::optional<Error>& error) {
            if (self)
                self->createPersonJobDidFail(j, error);
        });
        coordinator->addJobToQueAndStartWhenReady(job);
        return;
    }
    case 1000:
        // The pane gets the online ID from the chosen record and the local person, so both sides
        // of the comparison are filled.
        if (pane)
            pane->appendComparePane(record.value(QStringLiteral("id")).toString(), m_person);
        close();
        return;
    case 2000:
        // The version follows just when the ID was accepted, so that both come from the same
        // record; the context then processes the change before the panel closes. A refused ID
        // leaves the version untouched, and the panel still closes.
        if (coordinator && coordinator->assignIDFromPersonDictionary(record, m_person)) {
            coordinator->assignVersionFromPersonDictionary(record, m_person);
            m_person->managedObjectContext()->processPendingChanges();
        }
        close();
        return;
    default:
        return;
    }
}

void MyTreeEditPanePersonEditWidget::createPersonJobDidComplete(BaseFamilySearchJob*)
{
    // The panel stays open while the job runs and closes here, once the online person has been
    // created.
    close();
}

void MyTreeEditPanePersonEditWidget::createPersonJobDidFail(BaseFamilySearchJob* job, const std::optional<Error>& error)
{
    // The content view may already be gone; the error is then presented without a window.
    QWidget* window = contentView() ? contentView()->window() : nullptr;
    FamilySearchCoordinator::presentErrorSheetForError(error, job, window);
}

void MyTreeEditPanePersonEditWidget::compareFamilySearchWithLocal()
{
    // For a person who is already linked the ID comes from the record itself, unlike option 1000,
    // where it comes from a possible match.
    if (MyTreeEditPane* pane = myTreeEditPane())
        pane->appendComparePane(m_person->value(QStringLiteral("familySearchID")).toString(), m_person);
}
