/*
 * Supplies the edit panes for person events, family events and person facts, and the sub view at
 * the top of each that edits type, date and other basic values. A pane finds its record through a
 * key in its function pane description and answers the shared sub views, for example which object
 * carries the notes or the place. The standard info views look up the same record, bind their text
 * fields to it and write combo box choices straight into it. Observers on the record bring changes
 * back into the boxes, and for LDS events a further block appears that alters the height of the
 * view.
 */
#include "editing/EditEventPanes.h"

#include "editing/EditingSupport.h"
#include "editing/RecordMenus.h"

#include "panes/DateCheckTextField.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/GeometryText.h"
#include "panes/UIBindingsController.h"

#include "model/Event.h"
#include "model/FamilyEvent.h"
#include "model/Fact.h"
#include "model/PersonEvent.h"
#include "model/PersonFact.h"
#include "model/Place.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cfloat>

namespace {

// Each key is used by a pane, by its title, icon and validity checks and by its standard info
// view. They have to agree with the key under which the record was put into the description, or no
// record is found.
const QString kPersonEventObject = QStringLiteral("personEventObject");
const QString kFamilyEventObject = QStringLiteral("familyEventObject");
const QString kPersonFactObject = QStringLiteral("personFactObject");

// An event view is 220 high, and 280 once the LDS block of 60 is shown. A fact view keeps its
// height.
constexpr int kStandardInfoHeight = 220;
constexpr int kLDSOptionsHeight = 60;
constexpr int kFactInfoHeight = 104;

// Adds the type after a blank, and returns the bare name without a trailing blank when the record
// is missing or its type has no text.
QString paneTitle(const QString& nameKey, const QString& type)
{
    const QString name = EditingSupport::appString(nameKey);
    return type.isEmpty() ? name : name + QLatin1Char(' ') + type;
}

// The frame size defaults are handed out as text, so width and height are packed into one string
// here.
QString sizeText(double width, double height)
{
    return GeometryText::stringFromSize(QSizeF(width, height));
}

// The object name is the same string that is later given to the bindings controller for this
// field, so the two have to be changed together.
QLineEdit* addLineField(QFormLayout* form, const QString& labelKey, const QString& name)
{
    auto* field = new QLineEdit;
    field->setObjectName(name);
    form->addRow(EditingSupport::appString(labelKey), field);
    return field;
}

} // namespace

// ---- Shared host answers ----

NoteContainer* EditEventPaneBase::objectForNote() const
{
    // The cast gives null both without a record and for a record that cannot carry notes. The
    // answers below work the same way, so whoever asks has to expect null.
    return dynamic_cast<NoteContainer*>(record());
}

BaseObject* EditEventPaneBase::objectForSource() const
{
    return dynamic_cast<BaseObject*>(record());
}

MediaContainer* EditEventPaneBase::objectForMedia() const
{
    return dynamic_cast<MediaContainer*>(record());
}

BaseObject* EditEventPaneBase::objectForLabel() const
{
    return dynamic_cast<BaseObject*>(record());
}

BaseObject* EditEventPaneBase::objectForChangeDate() const
{
    return dynamic_cast<BaseObject*>(record());
}

Event* EditEventPane::event() const
{
    // Looked up anew at each call and not kept, so a record that is no longer available shows up
    // as null.
    return dynamic_cast<Event*>(record());
}

ManagedObject* EditEventPane::objectForPlace() const
{
    // The place is a property of the event, so the event itself is the object to edit;
    // realPlaceObject gives the place already assigned to it.
    return event();
}

Place* EditEventPane::realPlaceObject() const
{
    Event* e = event();
    return e ? e->assignedPlace() : nullptr;
}

BaseObject* EditEventPane::objectForHistory() const
{
    return event();
}

// The history covers five years on either side of the event: for 15 June 1900 it begins on 15 June
// 1895 and ends on 15 June 1905. Without an event or a usable date both ends are invalid, which
// stands for no range.
QDateTime EditEventPane::referenceStartDateForHistoryAgeCalculation() const
{
    Event* e = event();
    const QDateTime date = e ? e->dateAsDate() : QDateTime();
    return date.isValid() ? date.addYears(-5) : QDateTime();
}

QDateTime EditEventPane::referenceEndDateForHistoryAgeCalculation() const
{
    Event* e = event();
    const QDateTime date = e ? e->dateAsDate() : QDateTime();
    return date.isValid() ? date.addYears(5) : QDateTime();
}

// Shared by person and family events, which differ just in the name of their standard info view.
// The list names the sub views and the map gives each its position under the same name, so a new
// sub view needs an entry in both.
QVariantMap EditEventPane::eventPaneDefaults(const QString& standardInfo)
{
    return defaultsWithSubViews(
        {standardInfo, QStringLiteral("SharedSubView_Media"), QStringLiteral("SharedSubView_History"),
         QStringLiteral("SharedSubView_Note"), QStringLiteral("SharedSubView_Source"), QStringLiteral("SharedSubView_Label"),
         QStringLiteral("SharedSubView_ChangeDate"), QStringLiteral("SharedSubView_Place")},
        {{standardInfo, QStringLiteral("L;0.8;H/L;0.5;V")},
         {QStringLiteral("SharedSubView_Media"), QStringLiteral("L/R/R;0.5;H")},
         {QStringLiteral("SharedSubView_History"), QStringLiteral("L/R/R")},
         {QStringLiteral("SharedSubView_Note"), QStringLiteral("L/L/R")},
         {QStringLiteral("SharedSubView_Source"), QStringLiteral("L/L/R")},
         {QStringLiteral("SharedSubView_Label"), QStringLiteral("L/L/R")},
         {QStringLiteral("SharedSubView_ChangeDate"), QStringLiteral("L/R/R/R;0.5;H")},
         {QStringLiteral("SharedSubView_Place"), QStringLiteral("L/R/L")}});
}

// ---- Person event ----

EditPersonEventPane::EditPersonEventPane(const FunctionPaneDescriptionPtr& description)
    : EditEventPane(description, kPersonEventObject)
{
}

// Works from the description passed in and not from the pane's own record, so a title can be made
// for any description, even one whose record is missing.
QString EditPersonEventPane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    auto* e = EditingSupport::recordOfDescription<Event>(description, kPersonEventObject);
    return paneTitle(QStringLiteral("_EditPersonEventPaneName"), e ? e->localizedEventTypeString() : QString());
}

// A missing record gives a null image, not a placeholder.
QImage EditPersonEventPane::displayIconWithDescription(const FunctionPaneDescription* description)
{
    auto* e = EditingSupport::recordOfDescription<Event>(description, kPersonEventObject);
    return e ? e->icon() : QImage();
}

// Checks the record under the person event key, the one the constructor hands to the base class;
// with a different key the check would look at another record than the pane edits.
bool EditPersonEventPane::isPaneValidForFunctionPaneDescription(const FunctionPaneDescription* description)
{
    return isRecordValid(description, kPersonEventObject);
}

QVariantMap EditPersonEventPane::paneDefaults() const
{
    return eventPaneDefaults(QStringLiteral("EditPersonEventPane_StandardInfo"));
}

// ---- Family event ----

EditFamilyEventPane::EditFamilyEventPane(const FunctionPaneDescriptionPtr& description)
    : EditEventPane(description, kFamilyEventObject)
{
}

// The record is read as a plain Event, which is enough for its type text; the family key and the
// title key are what set this apart from the person event.
QString EditFamilyEventPane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    auto* e = EditingSupport::recordOfDescription<Event>(description, kFamilyEventObject);
    return paneTitle(QStringLiteral("_EditFamilyEventPaneName"), e ? e->localizedEventTypeString() : QString());
}

QImage EditFamilyEventPane::displayIconWithDescription(const FunctionPaneDescription* description)
{
    auto* e = EditingSupport::recordOfDescription<Event>(description, kFamilyEventObject);
    return e ? e->icon() : QImage();
}

bool EditFamilyEventPane::isPaneValidForFunctionPaneDescription(const FunctionPaneDescription* description)
{
    return isRecordValid(description, kFamilyEventObject);
}

// The positions are those of the person event pane; just the first sub view is a different one.
QVariantMap EditFamilyEventPane::paneDefaults() const
{
    return eventPaneDefaults(QStringLiteral("EditFamilyEventPane_StandardInfo"));
}

// ---- Person fact ----

EditPersonFactPane::EditPersonFactPane(const FunctionPaneDescriptionPtr& description)
    : EditEventPaneBase(description, kPersonFactObject)
{
}

// Facts are not events, so the record is read as Fact and the type text comes from the fact's own
// method.
QString EditPersonFactPane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    auto* f = EditingSupport::recordOfDescription<Fact>(description, kPersonFactObject);
    return paneTitle(QStringLiteral("_EditPersonFactPaneName"), f ? f->localizedFactTypeString() : QString());
}

QImage EditPersonFactPane::displayIconWithDescription(const FunctionPaneDescription* description)
{
    auto* f = EditingSupport::recordOfDescription<Fact>(description, kPersonFactObject);
    return f ? f->objectIcon() : QImage();
}

bool EditPersonFactPane::isPaneValidForFunctionPaneDescription(const FunctionPaneDescription* description)
{
    return isRecordValid(description, kPersonFactObject);
}

// History and place are absent here: the answers those views need are defined in EditEventPane,
// while this pane builds directly on EditEventPaneBase. The positions are therefore listed
// separately and not taken from eventPaneDefaults.
QVariantMap EditPersonFactPane::paneDefaults() const
{
    return defaultsWithSubViews(
        {QStringLiteral("EditPersonFactPane_StandardInfo"), QStringLiteral("SharedSubView_Media"),
         QStringLiteral("SharedSubView_Note"), QStringLiteral("SharedSubView_Source"), QStringLiteral("SharedSubView_Label"),
         QStringLiteral("SharedSubView_ChangeDate")},
        {{QStringLiteral("EditPersonFactPane_StandardInfo"), QStringLiteral("L;0.8;H/L;0.5;V")},
         {QStringLiteral("SharedSubView_Media"), QStringLiteral("L/R")},
         {QStringLiteral("SharedSubView_Note"), QStringLiteral("L/L/R")},
         {QStringLiteral("SharedSubView_Source"), QStringLiteral("R")},
         {QStringLiteral("SharedSubView_Label"), QStringLiteral("L/L/R")},
         {QStringLiteral("SharedSubView_ChangeDate"), QStringLiteral("L/R/R")}});
}

// ---- Event standard info ----

EditEventPane_StandardInfo::EditEventPane_StandardInfo(FunctionPaneContainerView* containerView, QString eventClass,
                                                       QString recordKey)
    : BaseFunctionPaneContainerSubViewController(containerView), m_eventClass(std::move(eventClass)),
      m_recordKey(std::move(recordKey))
{
}

EditEventPane_StandardInfo::~EditEventPane_StandardInfo() = default;

// Goes through the description and the key given by the subclass. The handlers below call this
// each time they run instead of holding on to the pointer, and do nothing when it is null.
Event* EditEventPane_StandardInfo::event() const
{
    return EditingSupport::recordOfDescription<Event>(functionPaneDescription().get(), m_recordKey);
}

// Depends on m_ldsShown and not on the block's visibility, because Qt reports a widget as
// invisible while its parent is hidden. With the block shown the result is 220 + 60 = 280.
int EditEventPane_StandardInfo::frameHeight() const
{
    return kStandardInfoHeight + (m_ldsShown && m_ldsOptionsView ? m_ldsOptionsView->height() : 0);
}

// Minimum and maximum have the same height, so the view can grow in width from 300 upwards but not
// in height. The answer changes with the LDS block, which is why the container has to be told when
// that block comes or goes.
QVariant EditEventPane_StandardInfo::defaultValueForKey(const QString& key) const
{
    if (key == QLatin1String("minFrameSize"))
        return sizeText(300, frameHeight());
    if (key == QLatin1String("maxFrameSize"))
        return sizeText(double(FLT_MAX), frameHeight());
    return BaseFunctionPaneContainerSubViewController::defaultValueForKey(key);
}

// Builds the controls first, then binds the text fields, connects the boxes, starts observing the
// record and finally shows its values. Without a record the view is still built, but nothing is
// observed and choices in the boxes have no effect.
QWidget* EditEventPane_StandardInfo::buildContentViewInCode()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    auto* form = new QFormLayout;
    column->addLayout(form);

    m_typePopUpButton = new QComboBox;
    m_typePopUpButton->setObjectName(QStringLiteral("typePopUpButton"));
    // The entries depend on the event class, so person and family events offer different types.
    // Each entry carries the type number as its data, which is what the handler below writes.
    RecordMenus::fillComboBox(m_typePopUpButton, RecordMenus::eventMenu(m_eventClass));
    form->addRow(EditingSupport::appString(QStringLiteral("_EditEventPane_TypeLabel")), m_typePopUpButton);

    auto* date = new DateCheckTextField;
    date->setObjectName(QStringLiteral("date"));
    m_dateField = date;
    form->addRow(EditingSupport::appString(QStringLiteral("_EditEventPane_DateLabel")), date);
    // As loading a form does: the picker button goes beside the field.
    date->awakeFromNib();
    // Under the field: why a typed date cannot be read, while it cannot.
    auto* dateProblem = new QLabel;
    dateProblem->setObjectName(QStringLiteral("dateProblem"));
    dateProblem->setWordWrap(true);
    dateProblem->setTextFormat(Qt::PlainText);
    dateProblem->setStyleSheet(QStringLiteral("QLabel { color: #b03a2e; }"));
    dateProblem->hide();
    form->addRow(QString(), dateProblem);
    // textChanged also fires when the program sets the text, and the connection is made before the
    // record is attached, so a date loaded from the record is checked like a typed one. The label
    // as context ends the connection when it is deleted.
    connect(date, &QLineEdit::textChanged, dateProblem, [dateProblem](const QString& text) {
        const QString reason = EditingSupport::unreadableDateReason(text);
        dateProblem->setText(reason);
        dateProblem->setVisible(!reason.isEmpty());
    });
    addLineField(form, QStringLiteral("_EditEventPane_DescriptionLabel"), QStringLiteral("userDescription"));
    addLineField(form, QStringLiteral("_EditEventPane_AgencyLabel"), QStringLiteral("agency"));

    // Built for every event and left hidden, because the type can change to an LDS one while the
    // view is open. updateFrameAndResetRootNode decides when it is shown.
    m_ldsOptionsView = new QWidget;
    m_ldsOptionsView->setObjectName(QStringLiteral("ldsOptionsView"));
    auto* ldsForm = new QFormLayout(m_ldsOptionsView);
    ldsForm->setContentsMargins(0, 0, 0, 0);
    m_ldsTemplePopUp = new QComboBox;
    m_ldsTemplePopUp->setObjectName(QStringLiteral("ldsTemplePopUp"));
    m_ldsStatusPopUp = new QComboBox;
    m_ldsStatusPopUp->setObjectName(QStringLiteral("ldsStatusPopUp"));
    ldsForm->addRow(EditingSupport::appString(QStringLiteral("_EditEventPane_TempleLabel")), m_ldsTemplePopUp);
    ldsForm->addRow(EditingSupport::appString(QStringLiteral("_EditEventPane_StatusLabel")), m_ldsStatusPopUp);
    // frameHeight adds this height to the view, so it has to be fixed before the block is first
    // shown.
    m_ldsOptionsView->setFixedHeight(kLDSOptionsHeight);
    m_ldsOptionsView->hide();
    column->addWidget(m_ldsOptionsView);
    column->addStretch(1);

    Event* e = event();
    // The temples are the same for each event and are filled in once, unlike the status entries,
    // which depend on the event type.
    RecordMenus::fillComboBox(m_ldsTemplePopUp, RecordMenus::ldsTempleMenu());
    m_bindings = new UIBindingsController(content, content);
    date->bind(m_bindings, QStringLiteral("date"));
    date->setDateFormContext(e ? e->managedObjectContext() : nullptr);
    m_bindings->bind(QStringLiteral("userDescription"), QStringLiteral("userDescription"));
    m_bindings->bind(QStringLiteral("agency"), QStringLiteral("agency"));
    m_bindings->setContentObject(e);

    // activated fires for a choice by the user and not when showValues moves the selection, so
    // showing a value never writes it back. Choosing the current type again changes nothing; a new
    // type reaches the observer below, which adapts the rest of the view.
    QObject::connect(m_typePopUpButton, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        Event* ev = event();
        const QVariant tag = m_typePopUpButton->itemData(index);
        if (ev && tag.isValid() && tag.toInt() != ev->type())
            ev->setType(tag.toInt());
    });
    // The entry's data is the position of the temple, compared with the event's own position
    // before writing. The observer below listens to the code stored for it, so changes made
    // elsewhere are shown too.
    QObject::connect(m_ldsTemplePopUp, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        Event* ev = event();
        const QVariant tag = m_ldsTemplePopUp->itemData(index);
        if (ev && tag.isValid() && tag.toInt() != ev->templeCodeIndex())
            ev->setTempleCodeIndex(tag.toInt());
    });
    QObject::connect(m_ldsStatusPopUp, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        Event* ev = event();
        const QVariant tag = m_ldsStatusPopUp->itemData(index);
        if (!ev || !tag.isValid())
            return;
        // The entry's data is a position in this list, not the key itself. With three keys,
        // position 2 picks the last one, while 3 or -1 is ignored. The list is fetched at the time
        // of the choice because it depends on the event's type.
        const QStringList keys = ev->statusKeysForOwnLDSEvent();
        const int position = tag.toInt();
        if (position >= 0 && position < keys.size() && keys.at(position) != ev->ldsStatusKey())
            ev->setLDSStatusKey(keys.at(position));
    });
    if (e) {
        // The order matters: the status box is refilled for the new type first, and showValues
        // then selects in the new entries. The other way round the selection would be lost with
        // the old entries.
        m_typeToken = e->observeValueForKey(QStringLiteral("type"), [this](ManagedObject*, const QString&) {
            updateFrameAndResetRootNode(true);
            showValues();
        });
        m_ldsToken = e->observeValueForKey(QStringLiteral("ldsTempleCode"),
                                           [this](ManagedObject*, const QString&) { showValues(); });
    }
    // Typing starts in the date: letters and arrows in the type box would change the kind of event unseen.
    setFirstKeyView(date);
    // The view is still being built, so the LDS block is set up without announcing a change of
    // size. This has to come before showValues, which selects in the status box filled here.
    updateFrameAndResetRootNode(false);
    showValues();
    return content;
}

// Copies the record's type, temple and status into the boxes. The text fields are left out because
// the bindings take care of them.
void EditEventPane_StandardInfo::showValues()
{
    Event* e = event();
    if (!e || !m_typePopUpButton)
        return;
    RecordMenus::selectTag(m_typePopUpButton, e->type());
    RecordMenus::selectTag(m_ldsTemplePopUp, e->templeCodeIndex());
    const QStringList keys = e->statusKeysForOwnLDSEvent();
    // The status is selected by its position in the event's own list, the same numbering the
    // handler uses for writing. A status that is not in the list gives -1.
    RecordMenus::selectTag(m_ldsStatusPopUp, int(keys.indexOf(e->ldsStatusKey())));
}

// Shows or hides the LDS block to suit the current type and refills the status box. A change
// between two LDS types leaves the size alone but still needs new status entries; a change between
// two other types needs nothing. With reset the container is told of a new size, which happens
// just when the block appears or disappears.
void EditEventPane_StandardInfo::updateFrameAndResetRootNode(bool reset)
{
    Event* e = event();
    if (!e || !m_ldsOptionsView)
        return;
    // Person and family events have separate sets of LDS types, so the key is tested against the
    // class this view was made for.
    const bool lds = m_eventClass == QLatin1String("FamilyEvent") ? FamilyEvent::eventKeyIsLDSEvent(e->eventKey())
                                                                   : PersonEvent::eventKeyIsLDSEvent(e->eventKey());
    if (lds && !m_ldsShown) {
        // The flag is set before the container is notified, because frameHeight reads it when the
        // new size is asked for.
        m_ldsShown = true;
        m_ldsOptionsView->show();
        if (reset)
            minOrMaxFrameSizeHaveBeenChanged();
    } else if (!lds && m_ldsShown) {
        m_ldsShown = false;
        m_ldsOptionsView->hide();
        if (reset)
            minOrMaxFrameSizeHaveBeenChanged();
        return;
    } else if (!lds) {
        return;
    }
    // Reached just for LDS events, whether the block was opened now or was open before.
    RecordMenus::fillComboBox(m_ldsStatusPopUp, RecordMenus::ldsStatusMenuForEventKey(m_eventClass, e->eventKey()));
}

// The observers hold a plain pointer to this view, so their tokens are released before the base
// class takes the view down; a later change of the record then no longer calls into it.
void EditEventPane_StandardInfo::subViewWillBeRemoved()
{
    m_typeToken.reset();
    m_ldsToken.reset();
    BaseFunctionPaneContainerSubViewController::subViewWillBeRemoved();
}

// Class name and key belong together: the name picks the type menu and the LDS test, the key finds
// the record.
EditPersonEventPane_StandardInfo::EditPersonEventPane_StandardInfo(FunctionPaneContainerView* containerView)
    : EditEventPane_StandardInfo(containerView, QStringLiteral("PersonEvent"), kPersonEventObject)
{
}

QString EditPersonEventPane_StandardInfo::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_EditPersonEventPane_StandardInfoSubViewName"));
}

// Gives the size before a view exists. No event is known at that point, so the height is 220
// without the LDS block; an existing view answers through defaultValueForKey and can report 280.
QVariant EditPersonEventPane_StandardInfo::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return sizeText(300, kStandardInfoHeight);
    if (key == QLatin1String("maxFrameSize"))
        return sizeText(double(FLT_MAX), kStandardInfoHeight);
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

EditFamilyEventPane_StandardInfo::EditFamilyEventPane_StandardInfo(FunctionPaneContainerView* containerView)
    : EditEventPane_StandardInfo(containerView, QStringLiteral("FamilyEvent"), kFamilyEventObject)
{
}

QString EditFamilyEventPane_StandardInfo::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_EditFamilyEventPane_StandardInfoSubViewName"));
}

// Family events start with the same size as person events, so a change of the values there applies
// here too.
QVariant EditFamilyEventPane_StandardInfo::defaultValueForKeyOfClass(const QString& key)
{
    return EditPersonEventPane_StandardInfo::defaultValueForKeyOfClass(key);
}

// ---- Fact standard info ----

EditPersonFactPane_StandardInfo::EditPersonFactPane_StandardInfo(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

EditPersonFactPane_StandardInfo::~EditPersonFactPane_StandardInfo() = default;

QString EditPersonFactPane_StandardInfo::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_EditPersonFactPane_StandardInfoSubViewName"));
}

// Equal minimum and maximum heights fix the view at 104, while its width is free from 300 upwards.
// A fact has no extra block, so this does not depend on the record.
QVariant EditPersonFactPane_StandardInfo::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return sizeText(300, kFactInfoHeight);
    if (key == QLatin1String("maxFrameSize"))
        return sizeText(double(FLT_MAX), kFactInfoHeight);
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

// The smaller counterpart of the event view: one type box, one bound text field and one observer.
// Without a fact the controls appear but stay unconnected to any data.
QWidget* EditPersonFactPane_StandardInfo::buildContentViewInCode()
{
    auto* content = new QWidget;
    auto* form = new QFormLayout(content);
    form->setContentsMargins(8, 8, 8, 8);
    m_factTypePopupButton = new QComboBox;
    m_factTypePopupButton->setObjectName(QStringLiteral("factTypePopupButton"));
    RecordMenus::fillComboBox(m_factTypePopupButton, RecordMenus::factMenu());
    form->addRow(EditingSupport::appString(QStringLiteral("_EditEventPane_TypeLabel")), m_factTypePopupButton);
    addLineField(form, QStringLiteral("_EditFactPane_ValueLabel"), QStringLiteral("value"));

    auto* fact = EditingSupport::recordOfDescription<Fact>(functionPaneDescription().get(), kPersonFactObject);
    m_bindings = new UIBindingsController(content, content);
    m_bindings->bind(QStringLiteral("value"), QStringLiteral("value"));
    m_bindings->setContentObject(fact);
    QObject::connect(m_factTypePopupButton, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        // Looked up again at the time of the choice, as the fact found while building may be gone
        // by then. Writing is skipped when the type is unchanged.
        auto* f = EditingSupport::recordOfDescription<Fact>(functionPaneDescription().get(), kPersonFactObject);
        const QVariant tag = m_factTypePopupButton->itemData(index);
        if (f && tag.isValid() && tag.toInt() != f->type())
            f->setValue(tag.toInt(), QStringLiteral("type"));
    });
    if (fact) {
        RecordMenus::selectTag(m_factTypePopupButton, fact->type());
        // Keeps the box in step when the type is changed elsewhere. Selecting by program does not
        // fire activated, so this cannot set off another write.
        m_typeToken = fact->observeValueForKey(QStringLiteral("type"), [this](ManagedObject* o, const QString&) {
            if (auto* f = dynamic_cast<Fact*>(o))
                RecordMenus::selectTag(m_factTypePopupButton, f->type());
        });
    }
    setFirstKeyView(m_factTypePopupButton);
    return content;
}
