/*
 * Edits the place, state and country of the host's record in three completing text fields and can
 * link an event with a place chosen from a floating widget. PendingEdits tracks each field with
 * one function that writes the typed text and one that shows the record's values again. Observers
 * on the record, and for an event on its assigned place, refresh the fields when values change
 * elsewhere. The place text of an event is first looked up among the known places, and is split or
 * written as a name only if none is found.
 */
#include "editing/SharedSubView_Place.h"

#include "editing/EditingHosts.h"
#include "editing/EditingSupport.h"
#include "editing/PlaceSelectionWidget.h"

#include "panes/AutoCompletition.h"
#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"
#include "panes/GeometryText.h"
#include "panes/PendingEdits.h"

#include "model/Event.h"
#include "model/Place.h"
#include "objectstore/ManagedObject.h"

#include <QFormLayout>
#include <QLineEdit>

SharedSubView_Place::SharedSubView_Place(FunctionPaneContainerView* containerView) : SharedRecordSubView(containerView) {}

SharedSubView_Place::~SharedSubView_Place()
{
    // The widget's commit action holds a plain pointer to this object, so the widget is closed
    // before the object goes.
    if (m_placeSelectionWidget)
        m_placeSelectionWidget->close();
}

QString SharedSubView_Place::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_SharedSubView_PlaceName"));
}

QVariant SharedSubView_Place::defaultValueForKeyOfClass(const QString& key)
{
    (void)key;
    // The class has no fixed sizes to offer, because they depend on the host; the instance method
    // defaultValueForKey gives them.
    return {};
}

bool SharedSubView_Place::hasButtons() const
{
    auto* h = host<EventPlaceSubViewHost>();
    return h && h->shouldShowEditButtonInPlaceSubView();
}

QVariant SharedSubView_Place::defaultValueForKey(const QString& key) const
{
    // The least and greatest frame sizes share this height, so only the width can change, from 250
    // to 100000. A host with buttons gets 20 more: 144 in place of 124.
    const int height = hasButtons() ? 144 : 124;
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(250, height));
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(100000, height));
    return {};
}

ManagedObject* SharedSubView_Place::object() const
{
    // The record is asked for on each call and never stored, so a deleted one shows up as null and
    // no stale pointer is used.
    auto* h = host<PlaceSubViewHost>();
    ManagedObject* o = h ? h->objectForPlace() : nullptr;
    return EditingSupport::isLiveRecord(o) ? o : nullptr;
}

QWidget* SharedSubView_Place::buildContentViewInCode()
{
    auto* content = new QWidget;
    auto* form = new QFormLayout(content);
    form->setContentsMargins(8, 8, 8, 8);
    m_placeField = new AutoCompletitionComboBox;
    m_placeField->setObjectName(QStringLiteral("place"));
    m_stateCompletitonComboBox = new AutoCompletitionComboBox;
    m_stateCompletitonComboBox->setObjectName(QStringLiteral("state"));
    m_countryCompletitonComboBox = new AutoCompletitionComboBox;
    m_countryCompletitonComboBox->setObjectName(QStringLiteral("country"));
    form->addRow(EditingSupport::appString(QStringLiteral("_SharedSubView_Place_PlaceLabel")), m_placeField);
    form->addRow(EditingSupport::appString(QStringLiteral("_SharedSubView_Place_StateLabel")), m_stateCompletitonComboBox);
    form->addRow(EditingSupport::appString(QStringLiteral("_SharedSubView_Place_CountryLabel")), m_countryCompletitonComboBox);
    m_stateCompletitonComboBox->setName(QStringLiteral("Place"), QStringLiteral("state"), managedObjectContext());
    m_countryCompletitonComboBox->setName(QStringLiteral("Place"), QStringLiteral("country"), managedObjectContext());
    // For an event the place field completes whole location texts, as writePlaceText can read
    // them; for other records it completes the place name alone. The choice is made once, when the
    // fields are built.
    const bool forEvent = dynamic_cast<Event*>(object()) != nullptr;
    m_placeField->setName(QStringLiteral("Place"), forEvent ? QStringLiteral("locationString") : QStringLiteral("place"),
                          managedObjectContext(), false);

    // Each field writes what the user typed into it, and only that.
    PendingEdits& pending = PendingEdits::shared();
    pending.track(m_placeField, managedObjectContext(), [this] { writePlaceText(m_placeField->valueText()); },
                  [this] { showValues(); });
    pending.track(m_stateCompletitonComboBox, managedObjectContext(),
                  [this] { writeField(QStringLiteral("state"), m_stateCompletitonComboBox->valueText()); },
                  [this] { showValues(); });
    pending.track(m_countryCompletitonComboBox, managedObjectContext(),
                  [this] { writeField(QStringLiteral("country"), m_countryCompletitonComboBox->valueText()); },
                  [this] { showValues(); });
    // The tokens are kept in members because the observers must last beyond this method. Without a
    // record there is nothing to observe, and the fields stay empty.
    if (ManagedObject* o = object()) {
        for (const QString& key : {QStringLiteral("place"), QStringLiteral("state"), QStringLiteral("country")})
            m_tokens.push_back(o->observeValueForKey(key, [this](ManagedObject*, const QString&) { showValues(); }));
        // The watch moves to the new place first, so that later changes to that place also reach
        // the fields.
        m_tokens.push_back(o->observeValueForKey(QStringLiteral("assignedPlace"), [this](ManagedObject*, const QString&) {
            watchAssignedPlace();
            showValues();
        }));
        watchAssignedPlace();
    }
    setFirstKeyView(m_placeField);
    setLastKeyView(m_countryCompletitonComboBox);
    // Comes after the tracking is set up, since showValues also marks each field as clean.
    showValues();
    return content;
}

void SharedSubView_Place::writeField(const QString& key, const QString& text)
{
    ManagedObject* o = object();
    // An unchanged text writes nothing, so leaving a field causes no change to the record. A
    // missing value reads as an empty text, so an empty field over a missing value counts as
    // unchanged.
    if (!o || o->value(key).toString() == text)
        return;
    // An emptied field is stored as no value, not as an empty string.
    o->setValue(text.isEmpty() ? QVariant() : QVariant(text), key);
}

void SharedSubView_Place::writePlaceText(const QString& text)
{
    auto* event = dynamic_cast<Event*>(object());
    // Only events have an assigned place, so for other records the text is plainly the name.
    if (!event) {
        writeField(QStringLiteral("place"), text);
        return;
    }
    // Looking at a place writes nothing, also when its name holds a comma ("Newark, Essex").
    if (text == event->place())
        return;
    // The text is read whole before it is split: the name of a place beside the state and country
    // shown, or a place as the lists and the completion show it ("Hampstead, London, Middlesex").
    // A text with commas is a whole place ("Hingham, Norfolk, England"), and so is a name without a
    // state and a country: that may also be a place's name. Otherwise it is the place name beside
    // the state and country shown.
    const bool whole = text.contains(u',') || (event->state().trimmed().isEmpty() && event->country().trimmed().isEmpty());
    // With "Kent" shown as the state, "Dover" is looked up as a name beside the shown state and
    // country, while "Dover, Kent" is looked up as a whole place because of its comma.
    if (Place* found = Place::findPlaceForText(text, managedObjectContext(),
                                               whole ? Place::TextReading::AsTyped : Place::TextReading::AsWritten,
                                               event->state(), event->country())) {
        // The event is linked with the place that already exists. The fields are refreshed because
        // that place may bring another state and country than those shown.
        event->setAssignedPlace(found);
        showValues();
        return;
    }
    // No known place matched, so the event splits the text into its parts itself, and the fields
    // then show how it was divided.
    if (whole) {
        event->setPlaceComponentsFromCommaSeparatedString(text);
        showValues();
        return;
    }
    // What is left is a new name without a comma beside a shown state or country. Only the name is
    // written here.
    writeField(QStringLiteral("place"), text);
}

void SharedSubView_Place::commitFields()
{
    // The pointers are null if the content was never built or its widgets are already gone, so
    // each one is checked.
    for (QWidget* field : {static_cast<QWidget*>(m_placeField.data()), static_cast<QWidget*>(m_stateCompletitonComboBox.data()),
                           static_cast<QWidget*>(m_countryCompletitonComboBox.data())})
        if (field)
            PendingEdits::shared().commit(field);
}

void SharedSubView_Place::watchAssignedPlace()
{
    // An event's place, state and country are its place's: an undo or redo changes them there.
    auto* event = dynamic_cast<Event*>(object());
    Place* place = event ? event->assignedPlace() : nullptr;
    // The tokens are tested too, because subViewWillBeRemoved clears them but leaves the pointer:
    // an equal pointer alone doesn't prove that the place is still being watched.
    if (place == m_watchedPlace && !m_placeTokens.empty())
        return;
    // The old tokens go before new ones are added, so the fields no longer follow the place the
    // event has left.
    m_placeTokens.clear();
    m_watchedPlace = place;
    if (!place)
        return;
    for (const QString& key : {QStringLiteral("place"), QStringLiteral("state"), QStringLiteral("country")})
        m_placeTokens.push_back(place->observeValueForKey(key, [this](ManagedObject*, const QString&) { showValues(); }));
}

void SharedSubView_Place::showValues()
{
    ManagedObject* o = object();
    auto show = [o](AutoCompletitionComboBox* box, const QString& key) {
        if (!box)
            return;
        const QString text = o ? o->value(key).toString() : QString();
        // Equal text is left alone, so a refresh doesn't needlessly reset a field the user is in.
        if (box->valueText() != text)
            box->setEditText(text);
        // The field now shows the record's own value, so it must not count as a pending edit, or a
        // later commit would write it back.
        PendingEdits::shared().setClean(box);
    };
    show(m_placeField, QStringLiteral("place"));
    show(m_stateCompletitonComboBox, QStringLiteral("state"));
    show(m_countryCompletitonComboBox, QStringLiteral("country"));
    // There is nothing to open without an assigned place. The button exists only for hosts that
    // want it, hence the check.
    if (m_editButton)
        m_editButton->setEnabled(o && o->value(QStringLiteral("hasAssignedPlace")).toBool());
}

void SharedSubView_Place::populateBottomButtonBar()
{
    if (hasButtons()) {
        m_editButton = EditingSupport::addBarButton(bottomButtonBar(), QStringLiteral("EditButton.png"), QString(),
                                                    [this] { editButtonClicked(); }, true);
        m_editButton->setButtonToolTip(EditingSupport::appString(QStringLiteral("_SharedSubView_Place_EditButtonToolTip")));
        m_searchButton = EditingSupport::addBarButton(bottomButtonBar(), QStringLiteral("SearchButton.png"), QString(),
                                                      [this] { searchPlace(); }, false);
        m_searchButton->setButtonToolTip(
            EditingSupport::appString(QStringLiteral("_SharedSubView_Place_SearchButtonToolTip")));
    }
    SharedRecordSubView::populateBottomButtonBar();
    // The edit button is new at this point, and its enabled state is set in showValues, so the
    // values are shown once more.
    showValues();
}

void SharedSubView_Place::editButtonClicked()
{
    auto* h = host<EventPlaceSubViewHost>();
    Place* place = h ? h->realPlaceObject() : nullptr;
    if (place && EditingSupport::isLiveRecord(place))
        EditingSupport::appendEditPaneForObject(pathPaneContainerController(), place);
}

void SharedSubView_Place::searchPlace()
{
    // At most one selection widget is open: a second search closes the first and starts afresh.
    if (m_placeSelectionWidget) {
        m_placeSelectionWidget->close();
        m_placeSelectionWidget.reset();
    }
    if (!managedObjectContext())
        return;
    // Typed text is written before the host is asked for the current place below, so a place
    // assigned by this commit is the one preselected.
    commitFields();
    m_placeSelectionWidget = std::make_shared<PlaceSelectionWidget>(managedObjectContext());
    m_placeSelectionWidget->setCommitTarget(this);
    m_placeSelectionWidget->setCommitAction([this](BaseFloatingWidget*) { placeSelectionWidgetDidCommit(); });
    // The widget hangs on the search button, or on the whole content when the host shows no
    // buttons.
    QWidget* anchor = m_searchButton ? static_cast<QWidget*>(m_searchButton) : contentView();
    m_placeSelectionWidget->showAttachedToView(anchor, QSizeF(250, 350), 0);
    auto* h = host<EventPlaceSubViewHost>();
    m_placeSelectionWidget->setSelectedPlace(h ? h->realPlaceObject() : nullptr);
}

void SharedSubView_Place::placeSelectionWidgetDidCommit()
{
    // The event is looked up now and not when the widget opened, since the record may have changed
    // or been deleted in between. The commit then does nothing.
    Place* selected = m_placeSelectionWidget ? m_placeSelectionWidget->selectedPlace() : nullptr;
    auto* event = dynamic_cast<Event*>(object());
    if (!selected || !event || !EditingSupport::isLiveRecord(selected))
        return;
    // Remembered before the link changes, because afterwards the event no longer leads to the old
    // place.
    Place* previous = event->assignedPlace();
    event->setAssignedPlace(selected);
    // The old place is tidied up only after the event has let go of it. Choosing the same place
    // again must skip this, as the event still uses it.
    if (previous && previous != selected)
        previous->removeIfEmpty();
}

void SharedSubView_Place::subViewWillBeRemoved()
{
    // Pending text is written first, while the fields and the record can still be reached; the
    // base class takes the sub-view down at the end.
    commitFields();
    m_placeTokens.clear();
    if (m_placeSelectionWidget)
        m_placeSelectionWidget->close();
    SharedRecordSubView::subViewWillBeRemoved();
}
