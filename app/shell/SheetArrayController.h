#pragma once

#include "panes/PreferenceSavingArrayController.h"

#include <QHash>

#include <functional>

// An array controller whose cells can be edited: a column with a setter takes edits (text or a tick).
class SheetArrayController : public PreferenceSavingArrayController
{
    Q_OBJECT
public:
    using Setter = std::function<bool(const QVariant& object, const QVariant& value)>;

    explicit SheetArrayController(QObject* parent = nullptr) : PreferenceSavingArrayController(parent) {}

    // `checkable` shows the value as a tick box (the data role Qt::CheckStateRole).
    void setColumnSetter(int column, Setter setter, bool checkable = false);

    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    struct Editing
    {
        Setter setter;
        bool checkable = false;
    };
    QHash<int, Editing> m_editing;
};
