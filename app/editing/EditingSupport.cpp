/*
 * Supplies the edit panes with shared helpers for opening records, asking questions, dragging
 * persons and explaining unreadable dates. A record is opened by turning it into a pane
 * description, adding its neighbours from a list and appending the result to a path controller.
 * Questions and notices share one process-wide state: answers queued there are used up in order
 * instead of showing a dialog, so they must be set before the code that asks. Persons travel as a
 * property list of object URIs, which are resolved again in the receiving context.
 */
#include "editing/EditingSupport.h"

#include "editing/RecordPaneMap.h"

#include "panes/AppImages.h"
#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"
#include "panes/PathPaneContainerController.h"

#include "foundation/Format.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "model/BaseObject.h"
#include "model/DateParser.h"
#include "model/Person.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "plist/PropertyList.h"
#include "panes/PlainTextWidgets.h"

#include <QDate>
#include <QLocale>
#include <QMimeData>
#include <QRegularExpression>
#include <QPushButton>

namespace EditingSupport {

namespace {

struct QuestionState
{
    // Consumed from the front by both ask() and inform().
    QList<int> answers;
    bool answering = false;
    // Counts questions and notices alike, whether a dialog was shown or a queued answer was used.
    int asked = 0;
    QMessageBox::Icon lastInformIcon = QMessageBox::NoIcon;
    QString lastIconName;
};

void showApplicationIcon(QMessageBox& box, const QString& iconName)
{
    // With no name, or a name without an image, the box keeps the standard icon it was built with.
    if (iconName.isEmpty())
        return;
    const QIcon icon = AppImages::iconNamed(iconName);
    if (!icon.isNull())
        box.setIconPixmap(icon.pixmap(QSize(64, 64), box.devicePixelRatioF()));
}

QuestionState& questions()
{
    // Built on first use, so it does not depend on the order in which other statics are
    // initialised.
    static QuestionState state;
    return state;
}

} // namespace

QString appString(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Localizable"));
}

QString commonString(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Common"));
}

QString menuTitle(const QString& text)
{
    return DisplayText::menuTitle(text);
}

// Accepts null. A record that has left its context or was deleted does not count as live.
bool isLiveRecord(const ManagedObject* object)
{
    return object && object->managedObjectContext() && !object->isDeleted();
}

ManagedObject* recordOfDescription(const FunctionPaneDescription* description, const QString& key)
{
    // The objects live as long as their context; without it the pointer must not be touched.
    if (!description || !description->managedObjectContext())
        return nullptr;
    ManagedObject* object = ManagedObject::fromVariant(description->localFunctionPaneAttributes().value(key));
    // The description's context is known to be non-null here, so this comparison also rejects a
    // record without a context, not just one from another context.
    if (!object || object->managedObjectContext() != description->managedObjectContext() || object->isDeleted())
        return nullptr;
    return object;
}

FunctionPaneDescriptionPtr editDescriptionForObject(const ManagedObject* object)
{
    if (!isLiveRecord(object))
        return nullptr;
    // Records (a note answers with its owner's pane); places and other kinds through the map.
    if (const auto* record = dynamic_cast<const BaseObject*>(object))
        return FunctionPaneDescription::fromVariant(record->objectEditFunctionPaneDescription());
    return FunctionPaneDescription::fromVariant(RecordPaneMap::descriptionForObject(object));
}

void setNeighbours(FunctionPaneDescription* description, const ManagedObject* object, const QList<ManagedObject*>& list)
{
    if (!description || list.isEmpty())
        return;
    QVariantList all;
    // The list must not contain null, as each entry is dereferenced.
    for (ManagedObject* o : list)
        all.append(o->variant());
    // The cast is needed because the list holds non-const pointers; the lookup merely compares
    // addresses.
    const auto index = list.indexOf(const_cast<ManagedObject*>(object));
    // Must stay a reference: the inserts below have to reach the description itself, not a copy.
    QVariantMap& attributes = description->localFunctionPaneAttributes();
    attributes.insert(QStringLiteral("forwardBackwardObjectsArray"), all);
    // An object outside the list still gets the array, but no next or previous entry.
    if (index < 0)
        return;
    const auto n = list.size();
    // Wraps around at both ends. In a list of three, index 2 has next (2 + 1) % 3 = 0 and previous
    // (2 + 3 - 1) % 3 = 1. Adding n keeps the previous index from going negative at index 0. In a
    // list of one, both are the object itself.
    attributes.insert(QStringLiteral("nextObject"), list.at((index + 1) % n)->variant());
    attributes.insert(QStringLiteral("previousObject"), list.at((index + n - 1) % n)->variant());
}

bool appendEditPaneForObject(PathPaneContainerController* controller, const ManagedObject* object,
                             const QList<ManagedObject*>& list)
{
    const FunctionPaneDescriptionPtr description = editDescriptionForObject(object);
    if (!controller || !description)
        return false;
    // Set before the description is handed over, so the pane finds its neighbours from the start.
    setNeighbours(description.get(), object, list);
    controller->appendFunctionPaneWithFunctionPaneDescription(description);
    return true;
}

bool showRemoveItemsWarning()
{
    return UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("showRemoveItemsWarning"));
}

bool editInsertedObjects()
{
    // Stored as a number, and a value other than 0 means yes.
    return UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("editInsertedObjects")) != 0;
}

// Returns 1000 for the first button, 1001 for the second and so on. A queued answer is returned as
// it is, so it must use the same numbering.
int ask(QWidget* parent, QMessageBox::Icon icon, const QString& message, const QString& informative,
        const QStringList& buttons, const QString& iconName)
{
    QuestionState& state = questions();
    ++state.asked;
    state.lastIconName = iconName;
    if (!state.answers.isEmpty())
        return state.answers.takeFirst();
    QMessageBox box(icon, message, message, QMessageBox::NoButton, parent ? parent->window() : nullptr);
    PlainTextWidgets::setMessage(box, message, informative);
    showApplicationIcon(box, iconName);
    box.setWindowModality(Qt::WindowModal);
    QList<QAbstractButton*> made;
    // The order of the buttons carries meaning: the first accepts and is the default, and the
    // second is what Escape picks.
    for (int i = 0; i < buttons.size(); ++i)
        made.append(box.addButton(buttons.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    if (!made.isEmpty())
        box.setDefaultButton(qobject_cast<QPushButton*>(made.first()));
    if (made.size() > 1)
        box.setEscapeButton(made.at(1));
    box.exec();
    const auto index = made.indexOf(box.clickedButton());
    // If the clicked button is not in the list, indexOf() gives -1 and the result is 1001, the
    // same as the second button and not an acceptance.
    return 1000 + int(index < 0 ? 1 : index);
}

void setNextAnswers(const QList<int>& answers)
{
    // Replaces what is left in the queue. An empty list brings the dialogs back.
    questions().answers = answers;
}

int questionsAsked()
{
    return questions().asked;
}

void resetQuestionsAsked()
{
    // Resets the count alone; queued answers and the remembered icons stay.
    questions().asked = 0;
}

QString lastQuestionIconName()
{
    return questions().lastIconName;
}

QMessageBox::Icon lastInformIcon()
{
    return questions().lastInformIcon;
}

void inform(QWidget* parent, const QString& message, const QString& informative, const QString& iconName,
            QMessageBox::Icon icon)
{
    QuestionState& state = questions();
    ++state.asked;
    state.lastInformIcon = icon;
    state.lastIconName = iconName;
    if (!state.answers.isEmpty()) {
        // The value is ignored but an entry is used up, so a notice followed by a question needs
        // two queued answers, the second being the question's.
        state.answers.takeFirst();
        return;
    }
    QMessageBox box(icon, message, message, QMessageBox::Ok, parent ? parent->window() : nullptr);
    PlainTextWidgets::setMessage(box, message, informative);
    showApplicationIcon(box, iconName);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

ButtonBarButton* addBarButton(ButtonBar* bar, const QString& image, const QString& toolTipKey,
                              std::function<void()> action, bool atRightSide, int width)
{
    // An empty key gives an empty tool tip instead of a lookup. The action must not be empty,
    // since calling an empty std::function throws.
    auto* button = new ButtonBarButton(image, toolTipKey.isEmpty() ? QString() : appString(toolTipKey),
                                       [action = std::move(action)](ButtonBarButton*) { action(); }, width);
    bar->addView(button, true, atRightSide);
    return button;
}

const QString PersonURIsType = QStringLiteral("application/x-genorra-personuris");

QList<Person*> personsFromPersonURIs(const QMimeData* data, ManagedObjectContext* context)
{
    QList<Person*> persons;
    if (!data || !context || !data->hasFormat(PersonURIsType))
        return persons;
    const auto plist = PropertyList::propertyListFromData(data->data(PersonURIsType));
    if (!plist || plist->typeId() != QMetaType::QVariantList)
        return persons;
    // URIs that lead to no live person are skipped, so the result can be shorter than the list.
    // Order and duplicates are kept.
    for (const QVariant& uri : plist->toList()) {
        auto* person = dynamic_cast<Person*>(context->objectForURIString(uri.toString()));
        if (person && isLiveRecord(person))
            persons.append(person);
    }
    return persons;
}

QMimeData* mimeDataForPersons(const QList<Person*>& persons)
{
    QVariantList uris;
    for (Person* p : persons)
        uris.append(p->objectID().URIRepresentation());
    auto* data = new QMimeData;
    // If the list cannot be written, the data goes out without this format and
    // personsFromPersonURIs() reads it as no persons. The caller owns the returned object.
    if (const auto bytes = PropertyList::dataFromPropertyList(uris, PropertyList::Format::Xml))
        data->setData(PersonURIsType, *bytes);
    return data;
}

// An empty result means there is nothing to complain about: the text is blank or the parser can
// read it.
QString unreadableDateReason(const QString& text)
{
    const QString trimmed = text.simplified();
    if (trimmed.isEmpty() || DateParser::dateFromString(trimmed).isValid())
        return {};
    // A day the month does not have is the usual slip; say which.
    static const QRegularExpression dayMonthYear(QStringLiteral("^(?:[A-Za-z]{3,4}\\.?\\s+)?(\\d{1,2})\\.?\\s+([^\\d\\s.]{3,})\\.?\\s+(\\d{1,4})$"));
    // Matches an optional word of three or four letters, a day, a month name and a year, as in
    // "abt. 31 Feb 1900".
    const QRegularExpressionMatch m = dayMonthYear.match(trimmed);
    if (m.hasMatch()) {
        const int day = m.captured(1).toInt();
        const int year = m.captured(3).toInt();
        // Three letters are compared, so "Feb" and "February" count as the same month.
        const QString name = m.captured(2).left(3);
        int month = 0;
        // The month == 0 test ends the search at the first match, across the locales too. "Dez"
        // matches nothing in English and is found as 12 in German.
        for (const QLocale& locale : {QLocale(QLocale::English), QLocale(QLocale::German), QLocale()})
            for (int i = 1; i <= 12 && month == 0; ++i)
                if (locale.monthName(i, QLocale::ShortFormat).left(3).compare(name, Qt::CaseInsensitive) == 0)
                    month = i;
        // QDate has no year 0; without this test the month would have 0 days and a day like 5
        // would be reported as out of range.
        if (month > 0 && year > 0) {
            // For "31 Feb 1900" this is 28, as 1900 was no leap year, and 31 > 28 selects the
            // message that names the month and its length.
            const int days = QDate(year, month, 1).daysInMonth();
            if (day == 0 || day > days)
                return Format::stringWithFormat(appString(QStringLiteral("_EditingSupport_DateDayOutOfMonth")), trimmed,
                                                QLocale().monthName(month) + QLatin1Char(' ') + QString::number(year), days);
        }
    }
    // Also reached when the day fits its month but the parser still rejects the text.
    return Format::stringWithFormat(appString(QStringLiteral("_EditingSupport_DateUnreadable")), trimmed);
}

} // namespace EditingSupport
