#pragma once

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
// source certainty and labels. Items carry the stored number as their tag.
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

// Fills a combo box (separators included); the tag is each entry's user data.
void fillComboBox(QComboBox* box, const QList<Item>& items);
// Selects the entry of that tag (none: no entry).
void selectTag(QComboBox* box, int tag);

// The label submenu for records: one checkable item per label of the context (sorted by title; on
// when every record has it, partly when some do), "remove all labels" when one carries a label, and
// "edit labels" when an action is given. Clicking toggles as one edit.
[[nodiscard]] std::unique_ptr<QMenu> labelMenuForObjects(ManagedObjectContext* context, const QList<BaseObject*>& objects,
                                                         std::function<void()> editLabels = {});
void labelItemClicked(ManagedObject* label, const QList<BaseObject*>& objects);

} // namespace RecordMenus
