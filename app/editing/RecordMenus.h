#pragma once

#include "shell/MenuModel.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class BaseObject;
class ManagedObject;
class ManagedObjectContext;
class QComboBox;
class QMenu;
class QObject;

// The pop-up menus the edit panes and lists embed: event and fact types, LDS temples and states,
// source certainty, additional-name types, to-do type, priority and status, and labels. Items carry
// the stored number as their tag.
namespace RecordMenus {

struct Item
{
    QString title;
    int tag = 0;
    QIcon icon;
    bool separator = false;
};

// `eventClass` is "PersonEvent" or "FamilyEvent"; sorted by title.
[[nodiscard]] QList<Item> eventMenu(const QString& eventClass);
[[nodiscard]] QList<Item> factMenu();
// "No temple" (-1), a separator (-256), then "name (code)" per temple code, tag = position.
[[nodiscard]] QList<Item> ldsTempleMenu();
// One item per status key of that LDS event key, tag = position; empty for other keys.
[[nodiscard]] QList<Item> ldsStatusMenuForEventKey(const QString& eventClass, const QString& eventKey);
[[nodiscard]] QList<Item> certaintyLevelsMenu();
// The seven additional-name types, tag = stored type.
[[nodiscard]] QList<Item> menuForAdditionalNameType();
// One item per stored value from 0 up to the first without a text; priorities and states with
// their icons.
[[nodiscard]] QList<Item> toDoTypeMenu();
[[nodiscard]] QList<Item> toDoPriorityMenu();
[[nodiscard]] QList<Item> toDoStatusMenu();

// Fills a combo box (separators included); the tag is each entry's user data.
void fillComboBox(QComboBox* box, const QList<Item>& items);
// Selects the entry of that tag (none: no entry).
void selectTag(QComboBox* box, int tag);

// The label menu for records: one item per label of the context sorted by title (tag = position
// from 1, object = the label; on when every record has it, mixed when some do, no state without
// records), then "remove all labels" (tag 1000) when one record carries a label of the context, and
// "edit labels" when an action is given. Each click is one edit of the records.
[[nodiscard]] MenuModel labelMenuModel(ManagedObjectContext* context, const QList<BaseObject*>& objects,
                                       std::function<void()> editLabels = {});
[[nodiscard]] std::unique_ptr<QMenu> labelMenuForObjects(ManagedObjectContext* context, const QList<BaseObject*>& objects,
                                                         std::function<void()> editLabels = {});
// Removes the label from every record when all have it, else adds it to those without.
void labelItemClicked(ManagedObject* label, const QList<BaseObject*>& objects);
void removeAllLabels(const QList<BaseObject*>& objects);

} // namespace RecordMenus
