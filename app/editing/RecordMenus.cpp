/*
 * Builds the entries for menus and combo boxes that offer event types, facts, temples, statuses,
 * to-do values and labels. The choice lists are made of items whose tag identifies the value;
 * fillComboBox() stores that tag as item data and selectTag() finds the entry by it again. Labels
 * take another path: labelMenuModel() builds a menu model whose actions change the labels of the
 * given objects, and labelMenuForObjects() turns it into a QMenu.
 */
#include "editing/RecordMenus.h"

#include "editing/EditingSupport.h"

#include "model/BaseObject.h"
#include "model/AdditionalName.h"
#include "model/Event.h"
#include "model/FamilyEvent.h"
#include "model/Fact.h"
#include "model/Label.h"
#include "model/ManagedObjectContext_ContextLabels.h"
#include "model/PersonEvent.h"
#include "model/PersonFact.h"
#include "model/ToDo.h"
#include "objectstore/ManagedObjectContext.h"
#include "foundation/StringTables.h"

#include <QComboBox>
#include <QMenu>
#include <QPixmap>

#include <algorithm>

namespace RecordMenus {

namespace {

void sortByTitle(QList<Item>& items)
{
    // Compares the titles by character code, not by the rules of the user's language. Items with
    // equal titles keep the order in which they were added.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.title < b.title; });
}

QIcon smallIcon(const QImage& image)
{
    if (image.isNull())
        return {};
    // Fitted into 32 by 32 without distortion: an image of 64 by 32 becomes 32 by 16.
    return QIcon(QPixmap::fromImage(image.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

} // namespace

QList<Item> eventMenu(const QString& eventClass)
{
    // Any other class name is treated as a person event. Each class has its own type numbers, so a
    // tag from this menu can be read only together with the class it was built for.
    const bool family = eventClass == QLatin1String("FamilyEvent");
    const QMap<int, QString>& keys = family ? FamilyEvent::eventKeyDictionary() : PersonEvent::eventKeyDictionary();
    QList<Item> items;
    for (const QString& key : keys) {
        Item item;
        item.title = Event::localizedStringForEventKey(key);
        item.tag = family ? FamilyEvent::eventTypeForKey(key) : PersonEvent::eventTypeForKey(key);
        item.icon = smallIcon(Event::iconForEventKey(key));
        items.append(item);
    }
    sortByTitle(items);
    return items;
}

QList<Item> factMenu()
{
    QList<Item> items;
    for (const QString& key : PersonFact::factKeyDictionary())
        items.append(Item{Fact::localizedStringForFactKey(key), PersonFact::factTypeForKey(key), {}, false});
    sortByTitle(items);
    return items;
}

QList<Item> ldsTempleMenu()
{
    QList<Item> items;
    // The tag -1 can't clash with a temple, whose tags are list positions from 0 up.
    items.append(Item{EditingSupport::appString(QStringLiteral("_Event_LDSNoTemple")), -1, {}, false});
    items.append(Item{QString(), -256, {}, true});
    const QStringList codes = Event::ldsTempleCodes();
    // The tag is the position in ldsTempleCodes(), and the items keep that order instead of being
    // sorted by title. A tag therefore makes sense only against the same list.
    for (int i = 0; i < codes.size(); ++i)
        items.append(Item{QStringLiteral("%1 (%2)").arg(Event::ldsTempleNameForTempleCode(codes.at(i)), codes.at(i)), i,
                          {}, false});
    return items;
}

QList<Item> ldsStatusMenuForEventKey(const QString& eventClass, const QString& eventKey)
{
    const QStringList keys = eventClass == QLatin1String("FamilyEvent") ? FamilyEvent::statusKeysForLDSEvent(eventKey)
                                                                         : PersonEvent::statusKeysForLDSEvent(eventKey);
    QList<Item> items;
    // The tag is the position in the key list of this one event, so the menu has to be rebuilt
    // when the event key changes.
    for (int i = 0; i < keys.size(); ++i)
        items.append(Item{Event::statusStringForLDSStatusKey(keys.at(i)), i, {}, false});
    return items;
}

QList<Item> menuForAdditionalNameType()
{
    QList<Item> items;
    // Both ends are included, which gives seven items whose tag is the type itself.
    for (int type = 0; type <= 6; ++type)
        items.append(Item{AdditionalName::typeStringForType(type), type, {}, false});
    return items;
}

namespace {

// Asks the title function for 0, 1, 2 and so on until it returns an empty text, so a value without
// a title would also hide those after it. The icon function may be null, and the icons are used at
// their own size.
QList<Item> toDoMenu(QString (*title)(int), QImage (*icon)(int))
{
    QList<Item> items;
    // The stored values run from 0 without gaps; the bound only guards against a table without end.
    for (int n = 0; n < 1000; ++n) {
        const QString text = title(n);
        if (text.isEmpty())
            break;
        const QImage image = icon ? icon(n) : QImage();
        items.append(Item{text, n, image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)), false});
    }
    return items;
}

} // namespace

QList<Item> toDoTypeMenu()
{
    return toDoMenu(&ToDo::localizedToDoTypeForType, nullptr);
}

QList<Item> toDoPriorityMenu()
{
    return toDoMenu(&ToDo::localizedToDoTypeForPriority, &ToDo::iconForPriority);
}

QList<Item> toDoStatusMenu()
{
    return toDoMenu(&ToDo::localizedToDoStatusForStatus, &ToDo::iconForStatus);
}

QList<Item> certaintyLevelsMenu()
{
    // The position is the tag, so the order of the keys defines the levels 0 to 3. The loop bound
    // has to grow along with the list.
    static const char* const keys[] = {"_SourceRelation_Certainty_Unreliable", "_SourceRelation_Certainty_Questionable",
                                       "_SourceRelation_Certainty_SecondHand", "_SourceRelation_Certainty_FristHand"};
    QList<Item> items;
    for (int i = 0; i < 4; ++i)
        items.append(Item{EditingSupport::appString(QString::fromLatin1(keys[i])), i, {}, false});
    return items;
}

void fillComboBox(QComboBox* box, const QList<Item>& items)
{
    // Clearing and filling change the current index, and the blocker keeps connected slots from
    // taking that for a choice by the user. Signals return to their former state when the function
    // ends.
    const QSignalBlocker blocker(box);
    box->clear();
    for (const Item& item : items) {
        // A separator takes up an index but carries no tag. In the temple box, tag -1 is at index
        // 0, the separator at 1 and tag 0 at 2, so entries have to be found by tag and not by
        // index.
        if (item.separator)
            box->insertSeparator(box->count());
        else
            box->addItem(item.icon, item.title, item.tag);
    }
}

void selectTag(QComboBox* box, int tag)
{
    const QSignalBlocker blocker(box);
    // An unknown tag makes findData() return -1, which leaves the box with no current entry.
    box->setCurrentIndex(box->findData(tag));
}

void labelItemClicked(ManagedObject* label, const QList<BaseObject*>& objects)
{
    auto* l = dynamic_cast<Label*>(label);
    if (!l || objects.isEmpty())
        return;
    // One click makes the selection uniform. If two of three objects carry the label, the third
    // gets it too; only when all carry it does the click take it away from all.
    const bool all = std::all_of(objects.begin(), objects.end(), [l](BaseObject* o) { return o->labels().contains(l); });
    for (BaseObject* o : objects) {
        if (all)
            o->removeLabel(l);
        else if (!o->labels().contains(l))
            o->addLabel(l);
    }
}

void removeAllLabels(const QList<BaseObject*>& objects)
{
    for (BaseObject* o : objects)
        for (Label* l : o->labels())
            o->removeLabel(l);
}

MenuModel labelMenuModel(ManagedObjectContext* context, const QList<BaseObject*>& objects, std::function<void()> editLabels)
{
    MenuModel menu;
    // Without a context there are no labels, and the menu holds at most the edit entry.
    QList<ManagedObject*> labels = context ? ContextLabels::allLabelsInContext(context) : QList<ManagedObject*>();
    std::stable_sort(labels.begin(), labels.end(), [](ManagedObject* a, ManagedObject* b) {
        return a->value(QStringLiteral("title")).toString() < b->value(QStringLiteral("title")).toString();
    });
    bool anyCarried = false;
    int position = 0;
    for (ManagedObject* object : labels) {
        auto* label = dynamic_cast<Label*>(object);
        if (!label)
            continue;
        MenuModelItem item;
        item.title = label->title();
        // Counted only for entries that really are labels, so the tags run from 1 without gaps.
        item.tag = ++position;
        item.image = MenuModelRendering::menuImage(label->icon(), QSize(16, 16));
        item.object = QVariant::fromValue(object);
        const auto count = std::count_if(objects.begin(), objects.end(), [label](BaseObject* o) { return o->labels().contains(label); });
        anyCarried = anyCarried || count > 0;
        // With three objects, three carriers give On and two give Mixed. With none, the item keeps
        // its default state.
        if (count > 0)
            item.state = count == objects.size() ? MenuModelItem::State::On : MenuModelItem::State::Mixed;
        // The action keeps a plain pointer to the label and a copy of the list of object pointers.
        // These records have to be alive when the item is chosen.
        item.action = [label, objects] { labelItemClicked(label, objects); };
        menu.push_back(std::move(item));
    }
    // The entry for removing all labels appears only if at least one object carries one of those
    // listed.
    if (anyCarried) {
        menu.push_back(MenuModelItem::separatorItem());
        MenuModelItem removeAll;
        removeAll.title = EditingSupport::appString(QStringLiteral("_Label_RemoveAllLabels"));
        removeAll.tag = 1000;
        removeAll.action = [objects] { removeAllLabels(objects); };
        menu.push_back(std::move(removeAll));
    }
    // An empty function means that the caller offers no label editor, so the entry and its
    // separator are left out.
    if (editLabels) {
        menu.push_back(MenuModelItem::separatorItem());
        MenuModelItem edit;
        edit.title = EditingSupport::appString(QStringLiteral("_Label_EditLabelsPopUpItem"));
        edit.action = std::move(editLabels);
        menu.push_back(std::move(edit));
    }
    return menu;
}

// The caller owns the returned menu.
std::unique_ptr<QMenu> labelMenuForObjects(ManagedObjectContext* context, const QList<BaseObject*>& objects,
                                           std::function<void()> editLabels)
{
    auto menu = std::make_unique<QMenu>();
    MenuModelRendering::fillMenu(menu.get(), labelMenuModel(context, objects, std::move(editLabels)));
    return menu;
}

} // namespace RecordMenus
