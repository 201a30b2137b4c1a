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
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.title < b.title; });
}

QIcon smallIcon(const QImage& image)
{
    if (image.isNull())
        return {};
    return QIcon(QPixmap::fromImage(image.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

} // namespace

QList<Item> eventMenu(const QString& eventClass)
{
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
    items.append(Item{EditingSupport::appString(QStringLiteral("_Event_LDSNoTemple")), -1, {}, false});
    items.append(Item{QString(), -256, {}, true});
    const QStringList codes = Event::ldsTempleCodes();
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
    for (int i = 0; i < keys.size(); ++i)
        items.append(Item{Event::statusStringForLDSStatusKey(keys.at(i)), i, {}, false});
    return items;
}

QList<Item> menuForAdditionalNameType()
{
    QList<Item> items;
    for (int type = 0; type <= 6; ++type)
        items.append(Item{AdditionalName::typeStringForType(type), type, {}, false});
    return items;
}

QList<Item> certaintyLevelsMenu()
{
    static const char* const keys[] = {"_SourceRelation_Certainty_Unreliable", "_SourceRelation_Certainty_Questionable",
                                       "_SourceRelation_Certainty_SecondHand", "_SourceRelation_Certainty_FristHand"};
    QList<Item> items;
    for (int i = 0; i < 4; ++i)
        items.append(Item{EditingSupport::appString(QString::fromLatin1(keys[i])), i, {}, false});
    return items;
}

void fillComboBox(QComboBox* box, const QList<Item>& items)
{
    const QSignalBlocker blocker(box);
    box->clear();
    for (const Item& item : items) {
        if (item.separator)
            box->insertSeparator(box->count());
        else
            box->addItem(item.icon, item.title, item.tag);
    }
}

void selectTag(QComboBox* box, int tag)
{
    const QSignalBlocker blocker(box);
    box->setCurrentIndex(box->findData(tag));
}

void labelItemClicked(ManagedObject* label, const QList<BaseObject*>& objects)
{
    auto* l = dynamic_cast<Label*>(label);
    if (!l || objects.isEmpty())
        return;
    const bool all = std::all_of(objects.begin(), objects.end(), [l](BaseObject* o) { return o->labels().contains(l); });
    for (BaseObject* o : objects) {
        if (all)
            o->removeLabel(l);
        else if (!o->labels().contains(l))
            o->addLabel(l);
    }
}

std::unique_ptr<QMenu> labelMenuForObjects(ManagedObjectContext* context, const QList<BaseObject*>& objects,
                                           std::function<void()> editLabels)
{
    auto menu = std::make_unique<QMenu>();
    QList<ManagedObject*> labels = ContextLabels::allLabelsInContext(context);
    std::stable_sort(labels.begin(), labels.end(), [](ManagedObject* a, ManagedObject* b) {
        return a->value(QStringLiteral("title")).toString() < b->value(QStringLiteral("title")).toString();
    });
    bool anyCarried = false;
    for (ManagedObject* object : labels) {
        auto* label = dynamic_cast<Label*>(object);
        if (!label)
            continue;
        QAction* action = menu->addAction(smallIcon(label->icon()), EditingSupport::menuTitle(label->title()));
        int count = 0;
        for (BaseObject* o : objects)
            count += o->labels().contains(label) ? 1 : 0;
        anyCarried = anyCarried || count > 0;
        if (count > 0) {
            action->setCheckable(true);
            action->setChecked(true);
            if (count < objects.size())
                action->setProperty("checkState", int(Qt::PartiallyChecked));
        }
        QObject::connect(action, &QAction::triggered, menu.get(),
                         [label, objects] { labelItemClicked(label, objects); });
    }
    if (anyCarried) {
        menu->addSeparator();
        QAction* removeAll = menu->addAction(StringTables::localizedString(QStringLiteral("_Label_RemoveAllLabels"),
                                                                          QStringLiteral("Labels")));
        QObject::connect(removeAll, &QAction::triggered, menu.get(), [objects] {
            for (BaseObject* o : objects)
                for (Label* l : o->labels())
                    o->removeLabel(l);
        });
    }
    if (editLabels) {
        menu->addSeparator();
        QAction* edit = menu->addAction(EditingSupport::appString(QStringLiteral("_Label_EditLabelsPopUpItem")));
        QObject::connect(edit, &QAction::triggered, menu.get(), editLabels);
    }
    return menu;
}

} // namespace RecordMenus
