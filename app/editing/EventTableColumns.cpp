/*
 * Fills an event table with nine columns and makes four of them editable. Each column's closure
 * turns the row's variant back into a record and answers by item role, and the cell delegates
 * carry the edited value back into the same record. Column definitions, header pictures, the
 * editable set and the delegates are tied together only by column number, so the order of the list
 * passed to setColumns decides what all the later calls mean. The place column also leads out of
 * the table: its button puts the clicked row into the selection and then hands over to the
 * sub-view.
 */
#include "editing/EventTableColumns.h"

#include "editing/EditingSupport.h"
#include "editing/RecordTableEditing.h"
#include "editing/RecordTableSubView.h"

#include "panes/AppImages.h"
#include "panes/AquaSelectionTableView.h"

#include "model/Event.h"
#include "model/MediaContainer.h"
#include "model/Place.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"

#include <QCollator>
#include <QPixmap>

#include <algorithm>

namespace EventTableColumns {

QString toolTipText(const QString& text)
{
    // The table's model turns every tool tip into plain text itself.
    return text;
}

// Builds a column that answers the decoration role alone. The picture function runs each time that
// role is asked for, as nothing is cached here, so it should stay cheap.
PreferenceSavingArrayController::Column imageColumn(const QString& key, std::function<QImage(ManagedObject*)> image)
{
    // No key path: the column shows only its picture (and cannot sort).
    (void)key;
    return PreferenceSavingArrayController::Column{
        QString(), QString(),
        [image = std::move(image)](const QVariant& object, int role) -> QVariant {
            ManagedObject* o = ManagedObject::fromVariant(object);
            if (!o || role != Qt::DecorationRole)
                return {};
            const QImage picture = image(o);
            // A null picture becomes an invalid variant instead of an empty pixmap, so the cell
            // counts as having no decoration.
            return picture.isNull() ? QVariant() : QVariant(QPixmap::fromImage(picture));
        },
        SortDescriptor::Selector::Compare, false};
}

void setUp(RecordTableSubView* subView, EditableArrayController* controller, AquaSelectionContextualTableView* table,
           const QList<RecordMenus::Item>& typeMenu)
{
    using Column = PreferenceSavingArrayController::Column;
    // Gives null for a row that holds no event, which each column below checks before reading. The
    // closures capture it by value because they are called after setUp has returned.
    auto eventOf = [](const QVariant& v) { return dynamic_cast<Event*>(ManagedObject::fromVariant(v)); };
    controller->setColumns(
        {imageColumn(QStringLiteral("icon"),
                     [](ManagedObject* o) {
                         auto* e = dynamic_cast<Event*>(o);
                         const QImage icon = e ? e->icon() : QImage();
                         // Fits the icon into 16 by 16 and keeps its proportions: 64 by 32 becomes
                         // 16 by 8. A null icon is passed through unscaled and leaves the cell
                         // empty.
                         return icon.isNull() ? icon : icon.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                     }),
         Column{QStringLiteral("type"), EditingSupport::appString(QStringLiteral("_EventTable_TypeColumn")),
                [typeMenu, eventOf](const QVariant& object, int role) -> QVariant {
                    Event* e = eventOf(object);
                    // The stored type is a number, and the menu list supplies what is shown for
                    // it. The same list goes to the delegate of column 1, so the kinds shown and
                    // the kinds offered agree.
                    return e ? RecordTableEditing::menuColumnValue(typeMenu, e->type(), role) : QVariant();
                },
                SortDescriptor::Selector::Compare, true},
         Column{QStringLiteral("date"), EditingSupport::appString(QStringLiteral("_EventTable_DateColumn")),
                [eventOf](const QVariant& object, int role) -> QVariant {
                    Event* e = eventOf(object);
                    if (!e)
                        return {};
                    if (role == Qt::ToolTipRole) {
                        // An unreadable date says why, not just itself again.
                        const QString reason = EditingSupport::unreadableDateReason(e->date());
                        // The reason is empty for a readable date and for no date at all; the tool
                        // tip then repeats the cell's text, which helps when the column is too
                        // narrow.
                        return toolTipText(reason.isEmpty() ? e->date() : reason);
                    }
                    return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant(e->date()) : QVariant();
                },
                SortDescriptor::Selector::Compare, true, QStringLiteral("cached_dateAsDate")},
         Column{QStringLiteral("place"), EditingSupport::appString(QStringLiteral("_EventTable_PlaceColumn")),
                [eventOf](const QVariant& object, int role) -> QVariant {
                    Event* e = eventOf(object);
                    if (!e)
                        return {};
                    Place* p = e->assignedPlace();
                    // An event without a place shows an empty text. The role is checked
                    // afterwards, so the tool tip and the cell use the same string.
                    const QString text = p ? p->locationString() : QString();
                    if (role == Qt::ToolTipRole)
                        return toolTipText(text);
                    return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant(text) : QVariant();
                },
                SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, true},
         // What an occupation, a residence or any other event says in words.
         Column{QStringLiteral("userDescription"), EditingSupport::appString(QStringLiteral("_EventTable_DescriptionColumn")),
                [eventOf](const QVariant& object, int role) -> QVariant {
                    Event* e = eventOf(object);
                    if (!e)
                        return {};
                    // A description that was never set reads as an empty string here, the same as
                    // a cleared one.
                    const QString text = e->value(QStringLiteral("userDescription")).toString();
                    if (role == Qt::ToolTipRole)
                        return toolTipText(text);
                    return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant(text) : QVariant();
                },
                SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, true},
         imageColumn(QStringLiteral("labelImage"), [](ManagedObject* o) { return o->value(QStringLiteral("labelImage")).value<QImage>(); }),
         imageColumn(QStringLiteral("hasNoteIcon"), [](ManagedObject* o) { return o->value(QStringLiteral("hasNoteIcon")).value<QImage>(); }),
         imageColumn(QStringLiteral("hasMediaIcon"),
                     [](ManagedObject* o) {
                         // The media mark comes from MediaContainer, so the cast goes there and
                         // not to Event; a record that is no such container gets no picture.
                         auto* m = dynamic_cast<MediaContainer*>(o);
                         return m ? m->hasMediaIcon() : QImage();
                     }),
         imageColumn(QStringLiteral("hasCoordinateIcon"), [](ManagedObject* o) {
             auto* e = dynamic_cast<Event*>(o);
             return e ? e->hasCoordinateIcon() : QImage();
         })});
    // Columns 0 and 5 to 8 are the ones made by imageColumn, which have no title text, so a
    // picture stands in their header. A column inserted in the list above shifts the numbers after
    // it, here and in the calls below.
    controller->setHeaderIcon(0, AppImages::iconNamed(QStringLiteral("PersonEventTableHeader.png")));
    controller->setHeaderIcon(5, AppImages::iconNamed(QStringLiteral("LabelTableHeader.png")));
    controller->setHeaderIcon(6, AppImages::iconNamed(QStringLiteral("HasNoteTableHeader.png")));
    controller->setHeaderIcon(7, AppImages::iconNamed(QStringLiteral("HasMediaTableHeader.png")));
    controller->setHeaderIcon(8, AppImages::iconNamed(QStringLiteral("HasCoordinateTableHeader.png")));
    // Type, date, place and description. Each of these four gets a delegate below whose closure
    // does the writing; a column added here needs one too.
    controller->setEditableColumns({1, 2, 3, 4});
    table->setItemDelegateForColumn(1, new RecordCellDelegate(table,
                                                              [](ManagedObject* r, const QVariant& v) {
                                                                  if (auto* e = dynamic_cast<Event*>(r))
                                                                      e->setType(v.toInt());
                                                              },
                                                              typeMenu));
    table->setItemDelegateForColumn(2, new RecordCellDelegate(table, [](ManagedObject* r, const QVariant& v) {
        if (auto* e = dynamic_cast<Event*>(r))
            e->setDate(v.toString());
    }));
    TextAndButtonCell::checkDatesInColumn(table, 2);
    // Kept in a variable because this delegate gets a button icon, completions and a button action
    // before it is installed for column 3.
    auto* place = new RecordCellDelegate(table, [](ManagedObject* r, const QVariant& v) {
        if (auto* e = dynamic_cast<Event*>(r))
            e->setPlaceComponentsFromCommaSeparatedString(v.toString());
    });
    place->setButtonIcon(AppImages::iconNamed(QStringLiteral("SearchCellIcon.png")));
    // Typing part of a place lists the places of the database that hold it.
    place->setCompletions([](ManagedObject* record) {
        // The list is built anew on each call, so places added since the last edit are included,
        // at the cost of fetching every Place. A record without a context yields an empty list.
        QStringList names;
        if (ManagedObjectContext* context = record->managedObjectContext())
            for (ManagedObject* o : context->executeFetchRequest(FetchRequest(QStringLiteral("Place"))))
                if (auto* p = dynamic_cast<Place*>(o); p && !p->locationString().isEmpty())
                    names.append(p->locationString());
        // Compares exactly, so "Paris" and "paris" both stay; the sort below ignores case and puts
        // them next to each other.
        names.removeDuplicates();
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::sort(names.begin(), names.end(), [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        return names;
    });
    // The button action can outlive the sub-view; the QPointer turns null when that is destroyed
    // and the click then does nothing.
    QPointer<RecordTableSubView> guard(subView);
    place->setButtonAction([guard, controller](const QModelIndex& index) {
        if (!guard)
            return;
        // The button's row joins the selection when it is not part of it.
        if (!controller->selectionIndexes().contains(index.row()))
            controller->setSelectionIndexes({index.row()});
        guard->searchPlaceButtonClicked();
    });
    table->setItemDelegateForColumn(3, place);
    table->setItemDelegateForColumn(4, new RecordCellDelegate(table, [](ManagedObject* r, const QVariant& v) {
        const QString text = v.toString();
        // Cleared text is stored as a null value, not as an empty string, so an emptied
        // description equals one that was never entered.
        if (auto* e = dynamic_cast<Event*>(r))
            e->setValue(text.isEmpty() ? QVariant() : QVariant(text), QStringLiteral("userDescription"));
    }));
}

} // namespace EventTableColumns
