/*
 * Supplies the title, icon and default layout of a person's editor and answers what its sub-views
 * ask. The instance answers start from personObject(), which reads the pane's record anew on each
 * call, so no person is cached here and a null one has to be expected. The static functions work
 * from a description alone and find the person under the same key the constructor hands to the
 * base. The map bubble is a round trip: the pane supplies text and a button for a place, the
 * button carries that place, and a click comes back here to append an editor for it.
 */
#include "editing/EditPersonPane.h"

#include "editing/EditingSupport.h"

#include "panes/AppImages.h"
#include "panes/ButtonLayer.h"

#include "model/Event.h"
#include "model/Family.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"

#include <QTextCursor>
#include <QTextDocument>

namespace {

// The constructor, the title and the validity test must agree on this key. The names, events and
// facts sub-views spell the same string out themselves, so a change here has to be made there too.
const QString kPersonObject = QStringLiteral("personObject");

} // namespace

EditPersonPane::EditPersonPane(const FunctionPaneDescriptionPtr& description)
    : BasePersonAwareEditPane(description, kPersonObject)
{
}

EditPersonPane::~EditPersonPane() = default;

// The cast yields null both when there is no record and when the record is not a Person, so
// callers need only one test.
Person* EditPersonPane::personObject() const
{
    return dynamic_cast<Person*>(record());
}

// Static, so the title can be built from a description without a pane. With the pane name "Person"
// and the full name "Ann Lee" the result is "Person Ann Lee"; without a person, or with an empty
// full name, it is the pane name alone, with no trailing space.
QString EditPersonPane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    const QString name = EditingSupport::appString(QStringLiteral("_EditPersonPaneName"));
    auto* person = EditingSupport::recordOfDescription<Person>(description, kPersonObject);
    const QString full = person ? person->fullName() : QString();
    return full.isEmpty() ? name : name + QLatin1Char(' ') + full;
}

QImage EditPersonPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    const QIcon icon = AppImages::iconNamed(QStringLiteral("EditPersonListIcon.png"));
    // A missing icon gives a null QImage, which callers can detect with isNull().
    return icon.isNull() ? QImage() : icon.pixmap(QSize(32, 32)).toImage();
}

bool EditPersonPane::isPaneValidForFunctionPaneDescription(const FunctionPaneDescription* description)
{
    return isRecordValid(description, kPersonObject);
}

QVariantMap EditPersonPane::paneDefaults() const
{
    return personPaneDefaults();
}

// Builds two lists that have to be kept in step: the sub-views open at first, each with its
// position, and the larger set the user may choose from. A new sub-view that starts open belongs
// in both lists and in the position map below.
QVariantMap EditPersonPane::personPaneDefaults()
{
    const QStringList open{
        QStringLiteral("EditPersonPane_PersonName"),      QStringLiteral("EditPersonPane_AdditionalNames"),
        QStringLiteral("EditPersonPane_RelatedFamilies"), QStringLiteral("EditPersonPane_OldestAncestors"),
        QStringLiteral("EditPersonPane_Events"),          QStringLiteral("EditPersonPane_Facts"),
        QStringLiteral("SharedSubView_Note"),             QStringLiteral("SharedSubView_Source"),
        QStringLiteral("SharedSubView_Media"),            QStringLiteral("SharedSubView_PersonContext"),
        QStringLiteral("SharedSubView_Map"),              QStringLiteral("SharedSubView_Label"),
        QStringLiteral("SharedSubView_History"),          QStringLiteral("SharedSubView_PersonFamilySearchDetails")};
    // Holds the fourteen open names plus SharedSubView_ChangeDate, fifteen in all. The order
    // differs from that of the open list.
    const QStringList available{
        QStringLiteral("EditPersonPane_PersonName"),   QStringLiteral("EditPersonPane_AdditionalNames"),
        QStringLiteral("EditPersonPane_Events"),       QStringLiteral("EditPersonPane_Facts"),
        QStringLiteral("SharedSubView_Media"),         QStringLiteral("SharedSubView_PersonContext"),
        QStringLiteral("SharedSubView_Map"),           QStringLiteral("EditPersonPane_RelatedFamilies"),
        QStringLiteral("SharedSubView_Note"),          QStringLiteral("SharedSubView_Source"),
        QStringLiteral("SharedSubView_ChangeDate"),    QStringLiteral("SharedSubView_Label"),
        QStringLiteral("SharedSubView_History"),       QStringLiteral("EditPersonPane_OldestAncestors"),
        QStringLiteral("SharedSubView_PersonFamilySearchDetails")};
    QVariantMap defaults = defaultsWithSubViews(open,
        {{QStringLiteral("EditPersonPane_PersonName"), QStringLiteral("L/L;0.5;V")},
         {QStringLiteral("EditPersonPane_AdditionalNames"), QStringLiteral("L/L")},
         {QStringLiteral("EditPersonPane_RelatedFamilies"), QStringLiteral("L/L/R")},
         {QStringLiteral("EditPersonPane_OldestAncestors"), QStringLiteral("L/L/R;0.5;H")},
         // The upper area keeps the larger share; the events and notes get room for a good number of rows.
         {QStringLiteral("EditPersonPane_Events"), QStringLiteral("R;0.6;H")},
         {QStringLiteral("EditPersonPane_Facts"), QStringLiteral("R")},
         {QStringLiteral("SharedSubView_Note"), QStringLiteral("R")},
         {QStringLiteral("SharedSubView_Source"), QStringLiteral("R")},
         {QStringLiteral("SharedSubView_Label"), QStringLiteral("R")},
         {QStringLiteral("SharedSubView_History"), QStringLiteral("R")},
         {QStringLiteral("SharedSubView_PersonFamilySearchDetails"), QStringLiteral("R")},
         {QStringLiteral("SharedSubView_Media"), QStringLiteral("L/R")},
         {QStringLiteral("SharedSubView_Map"), QStringLiteral("L/R")},
         {QStringLiteral("SharedSubView_PersonContext"), QStringLiteral("L/R")}});
    // The change date is available but not open.
    defaults.insert(QStringLiteral("availableFunctionPaneNames"),
                    defaultsWithSubViews(available, {}).value(QStringLiteral("availableFunctionPaneNames")));
    // The insert above replaced just the availableFunctionPaneNames entry of the first map. The
    // second call to defaultsWithSubViews serves only to produce that one value in the right form,
    // and the rest of its result is dropped.
    return defaults;
}

Person* EditPersonPane::personToUseForBottomBarButtons() const
{
    return personObject();
}

// The family is derived from the person, so it is null without a person and may be null with one
// if representativeFamily() finds none.
Family* EditPersonPane::familyToUseForBottomBarButtons() const
{
    Person* person = personObject();
    return person ? person->representativeFamily() : nullptr;
}

// This and the following objectFor functions return the same person, converted to the base class
// each host asks for. The conversion keeps null as null, so a pane without a person reports no
// object.
NoteContainer* EditPersonPane::objectForNote() const
{
    return personObject();
}

BaseObject* EditPersonPane::objectForSource() const
{
    return personObject();
}

MediaContainer* EditPersonPane::objectForMedia() const
{
    return personObject();
}

BaseObject* EditPersonPane::objectForLabel() const
{
    return personObject();
}

BaseObject* EditPersonPane::objectForChangeDate() const
{
    return personObject();
}

BaseObject* EditPersonPane::objectForHistory() const
{
    return personObject();
}

// An invalid QDateTime tells the history that there is no date to count ages from. This is the
// result without a person.
QDateTime EditPersonPane::referenceStartDateForHistoryAgeCalculation() const
{
    Person* person = personObject();
    return person ? person->birthDateAsDate() : QDateTime();
}

QDateTime EditPersonPane::referenceEndDateForHistoryAgeCalculation() const
{
    Person* person = personObject();
    return person ? person->projectedDeathDateAsDate() : QDateTime();
}

// The caller owns the document and gets one in every case. It stays empty for a null place or one
// that is no longer live; without a person it holds just the place title.
std::unique_ptr<QTextDocument> EditPersonPane::stringForPlaceBubble(Place* place) const
{
    auto document = std::make_unique<QTextDocument>();
    Person* person = personObject();
    if (!place || !EditingSupport::isLiveRecord(place))
        return document;
    QTextCursor cursor(document.get());
    QTextCharFormat title;
    title.setFontWeight(QFont::Bold);
    title.setFontPointSize(16);
    title.setForeground(Qt::white);
    // Copies the title format, so it keeps the bold weight and white colour and differs only in
    // size.
    QTextCharFormat bold = title;
    bold.setFontPointSize(12);
    QTextCharFormat plain;
    plain.setFontPointSize(12);
    plain.setForeground(Qt::white);
    // Inserted as text: nothing the user typed is read as markup.
    cursor.insertText(place->locationString(), title);
    cursor.insertText(QStringLiteral("\n\n"), title);
    // The events are those of this person at this place, not everything recorded there.
    const QList<PersonEvent*> events = person ? person->eventsAtPlace(place) : QList<PersonEvent*>{};
    for (int i = 0; i < events.size(); ++i) {
        PersonEvent* e = events.at(i);
        // The gap goes before each event but the first, so none trails the last one. A dated birth
        // and an undated residence give the birth type, its date on the next line, an empty line,
        // then the residence type.
        if (i > 0)
            cursor.insertText(QStringLiteral("\n\n"), bold);
        cursor.insertText(e->localizedEventTypeString(), bold);
        const QString date = e->date();
        if (!date.isEmpty()) {
            cursor.insertText(QStringLiteral("\n"), plain);
            cursor.insertText(date, plain);
        }
    }
    return document;
}

QList<std::shared_ptr<ButtonLayer>> EditPersonPane::buttonsForPlaceBubble(Place* place)
{
    auto button = ButtonLayer::layer();
    const QIcon icon = AppImages::iconNamed(QStringLiteral("BlueJumpToArrow.png"));
    // The second argument is the device pixel ratio: 32 by 32 logical units at 2.0 allow up to 64
    // by 64 pixels, which keeps the arrow sharp on dense screens.
    if (!icon.isNull())
        button->setImage(icon.pixmap(QSize(32, 32), 2.0).toImage());
    // The place travels as a variant and is looked up again on the click, so no raw Place pointer
    // is kept in the action. Without a place the lookup has nothing to find and the click does
    // nothing.
    if (place)
        button->setUserData(place->variant());
    // The button is shared and can outlive the pane. QPointer turns null when the pane is
    // destroyed, and the action tests it before calling back.
    QPointer<EditPersonPane> self(this);
    button->setAction([self](ButtonLayer* sender) {
        auto* p = dynamic_cast<Place*>(ManagedObject::fromVariant(sender->userData()));
        if (self && p)
            self->goToPlaceFromMapBubbleClicked(p);
    });
    return {button};
}

void EditPersonPane::goToPlaceFromMapBubbleClicked(Place* place)
{
    EditingSupport::appendEditPaneForObject(pathPaneContainerController(), place);
}
