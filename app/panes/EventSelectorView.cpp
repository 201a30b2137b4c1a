#include "panes/EventSelectorView.h"

#include "panes/String_Additions.h"

#include "model/FamilyEvent.h"
#include "model/PersonEvent.h"

#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"

#include <QCollator>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

const QString EventSelectorView::PersonEventGroup = QStringLiteral("PersonEvent");
const QString EventSelectorView::FamilyEventGroup = QStringLiteral("FamilyEvent");

namespace {

QString groupTitle(const QString& key)
{
    QString text = StringTables::localizedString(key, QStringLiteral("Common"), QStringLiteral("GenorraCore"));
    if (text == key)
        text = StringTables::localizedString(key, QStringLiteral("Localizable"));
    return text;
}

QStringList sortedByName(const QMap<int, QString>& dictionary)
{
    QStringList keys = dictionary.values();
    keys.removeDuplicates();
    QCollator collator;
    std::sort(keys.begin(), keys.end(), [&](const QString& a, const QString& b) {
        return collator.compare(StringAdditions::localizedStringFromEventsStringTable(a),
                                StringAdditions::localizedStringFromEventsStringTable(b))
               < 0;
    });
    return keys;
}

} // namespace

// The outline: two group rows, each with its event rows; column 0 the check box ("show"), column 1 the
// name ("eventName"). Every edit of a check box toggles by the selector's rule, whatever value it offers.
class EventSelectorModel : public QAbstractItemModel
{
public:
    explicit EventSelectorModel(EventSelectorView* view) : QAbstractItemModel(view), m_view(view) {}

    void reload()
    {
        beginResetModel();
        endResetModel();
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        if (row < 0 || column < 0 || column > 1)
            return {};
        if (!parent.isValid())
            return row < 2 ? createIndex(row, column, quintptr(0)) : QModelIndex();
        if (parent.internalId() != 0)
            return {};
        if (row >= keysOfGroup(parent.row()).size())
            return {};
        return createIndex(row, column, quintptr(parent.row() + 1));
    }
    QModelIndex parent(const QModelIndex& child) const override
    {
        if (!child.isValid() || child.internalId() == 0)
            return {};
        return createIndex(int(child.internalId()) - 1, 0, quintptr(0));
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        if (!parent.isValid())
            return 2;
        if (parent.internalId() == 0 && parent.column() == 0)
            return int(keysOfGroup(parent.row()).size());
        return 0;
    }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 2; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        const bool group = index.internalId() == 0;
        const QString key = group ? groupName(index.row()) : keysOfGroup(int(index.internalId()) - 1).at(index.row());
        if (index.column() == 1 && role == Qt::DisplayRole) {
            if (group)
                return groupTitle(index.row() == 0 ? QStringLiteral("_Common_PersonEvents")
                                                   : QStringLiteral("_Common_FamilyEvents"));
            return StringTables::localizedString(key, QStringLiteral("EventStrings"), QStringLiteral("GenorraCore"));
        }
        if (index.column() == 1 && role == Qt::FontRole && group) {
            QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
            font.setPointSizeF(12);
            font.setBold(true);
            return font;
        }
        if (index.column() == 0 && role == Qt::CheckStateRole) {
            if (group) {
                const int status = m_view->checkEventIdentifiersArrayStatus(keysOfGroup(index.row()));
                return status == 1 ? Qt::Checked : status == 0 ? Qt::Unchecked : Qt::PartiallyChecked;
            }
            return m_view->m_enabledEventsIdentifiers.contains(key) ? Qt::Checked : Qt::Unchecked;
        }
        if (role == Qt::AccessibleTextRole && index.column() == 0)
            return data(index.siblingAtColumn(1), Qt::DisplayRole);
        if (role == Qt::UserRole)
            return key;
        return {};
    }
    bool setData(const QModelIndex& index, const QVariant&, int role) override
    {
        if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole)
            return false;
        if (index.internalId() == 0)
            m_view->toggleGroup(groupName(index.row()));
        else
            m_view->toggleEvent(keysOfGroup(int(index.internalId()) - 1).at(index.row()));
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (index.column() == 0)
            f |= Qt::ItemIsUserCheckable;
        return f;
    }
    QVariant headerData(int, Qt::Orientation, int) const override { return {}; }

private:
    static QString groupName(int row) { return row == 0 ? EventSelectorView::PersonEventGroup : EventSelectorView::FamilyEventGroup; }
    const QStringList& keysOfGroup(int row) const
    {
        return row == 0 ? m_view->m_sortedPersonEventIdentifiers : m_view->m_sortedFamilyEventIdentifiers;
    }

    EventSelectorView* m_view;
};

EventSelectorView::EventSelectorView(QWidget* parent)
    : QWidget(parent), m_eventsOutlineView(new QTreeView(this)), m_model(new EventSelectorModel(this))
{
    m_sortedPersonEventIdentifiers = sortedByName(PersonEvent::eventKeyDictionary());
    m_sortedFamilyEventIdentifiers = sortedByName(FamilyEvent::eventKeyDictionary());

    m_eventsOutlineView->setObjectName(QStringLiteral("eventsOutlineView"));
    m_eventsOutlineView->setModel(m_model);
    m_eventsOutlineView->setHeaderHidden(true);
    m_eventsOutlineView->setRootIsDecorated(true);
    m_eventsOutlineView->setUniformRowHeights(false);
    m_eventsOutlineView->header()->setStretchLastSection(true);
    m_eventsOutlineView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_eventsOutlineView->expandAll();

    auto* all = new QPushButton(StringTables::localizedString(QStringLiteral("_EventSelectorView_All"), QStringLiteral("Localizable")), this);
    all->setObjectName(QStringLiteral("activateAllButton"));
    auto* none = new QPushButton(StringTables::localizedString(QStringLiteral("_EventSelectorView_None"), QStringLiteral("Localizable")), this);
    none->setObjectName(QStringLiteral("deactivateAllButton"));
    auto* standard = new QPushButton(StringTables::localizedString(QStringLiteral("_EventSelectorView_Standard"), QStringLiteral("Localizable")), this);
    standard->setObjectName(QStringLiteral("resetButton"));
    connect(all, &QPushButton::clicked, this, [this] { activateAll(); });
    connect(none, &QPushButton::clicked, this, [this] { deactivateAll(); });
    connect(standard, &QPushButton::clicked, this, [this] { reset(); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(all);
    buttons->addWidget(none);
    buttons->addWidget(standard);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_eventsOutlineView);
    layout->addLayout(buttons);

    const QStringList standardSet = standardEvents();
    m_enabledEventsIdentifiers = QSet<QString>(standardSet.begin(), standardSet.end());
}

EventSelectorView::~EventSelectorView()
{
    writeToPreferences();
}

QAbstractItemModel* EventSelectorView::model() const
{
    return m_model;
}

QStringList EventSelectorView::standardEvents() const
{
    if (m_usesAllEventsAsStandard)
        return m_sortedPersonEventIdentifiers + m_sortedFamilyEventIdentifiers;
    return {QStringLiteral("_PersonEvent_Birth"), QStringLiteral("_PersonEvent_Christening"),
            QStringLiteral("_PersonEvent_Death"), QStringLiteral("_FamilyEvent_Marriage"),
            QStringLiteral("_FamilyEvent_Divorced")};
}

void EventSelectorView::setIdentifier(const QString& identifier)
{
    m_identifier = identifier + QStringLiteral("_EventSelectorView");
    loadFromPreferences();
}

void EventSelectorView::setUsesAllEventsAsStandard(bool all)
{
    m_usesAllEventsAsStandard = all;
    if (m_identifier.isEmpty()) {
        const QStringList standardSet = standardEvents();
        m_enabledEventsIdentifiers = QSet<QString>(standardSet.begin(), standardSet.end());
        reload();
    }
}

void EventSelectorView::loadFromPreferences()
{
    if (m_identifier.isEmpty())
        return;
    const QVariant saved = UserDefaults::standardUserDefaults().objectForKey(m_identifier);
    if (saved.typeId() != QMetaType::QVariantList)
        return;
    m_enabledEventsIdentifiers.clear();
    for (const QVariant& key : saved.toList())
        m_enabledEventsIdentifiers.insert(key.toString());
    reload();
}

void EventSelectorView::writeToPreferences()
{
    if (m_identifier.isEmpty())
        return;
    QVariantList keys;
    for (const QString& key : std::as_const(m_enabledEventsIdentifiers))
        keys.append(key);
    UserDefaults::standardUserDefaults().setObject(keys, m_identifier);
}

int EventSelectorView::checkEventIdentifiersArrayStatus(const QStringList& keys) const
{
    int ticked = 0;
    for (const QString& key : keys)
        if (m_enabledEventsIdentifiers.contains(key))
            ++ticked;
    if (ticked == 0)
        return 0;
    return ticked == keys.size() ? 1 : -1;
}

void EventSelectorView::toggleGroup(const QString& group)
{
    const QStringList& keys = group == PersonEventGroup ? m_sortedPersonEventIdentifiers : m_sortedFamilyEventIdentifiers;
    if (checkEventIdentifiersArrayStatus(keys) == 1)
        for (const QString& key : keys)
            m_enabledEventsIdentifiers.remove(key);
    else
        for (const QString& key : keys)
            m_enabledEventsIdentifiers.insert(key);
    changed();
}

void EventSelectorView::toggleEvent(const QString& key)
{
    if (m_enabledEventsIdentifiers.contains(key))
        m_enabledEventsIdentifiers.remove(key);
    else
        m_enabledEventsIdentifiers.insert(key);
    changed();
}

void EventSelectorView::activateAll()
{
    for (const QString& key : m_sortedPersonEventIdentifiers + m_sortedFamilyEventIdentifiers)
        m_enabledEventsIdentifiers.insert(key);
    changed();
}

void EventSelectorView::deactivateAll()
{
    m_enabledEventsIdentifiers.clear();
    changed();
}

void EventSelectorView::reset()
{
    const QStringList standardSet = standardEvents();
    m_enabledEventsIdentifiers = QSet<QString>(standardSet.begin(), standardSet.end());
    changed();
}

void EventSelectorView::reload()
{
    // Keep the groups open across the reload.
    const QModelIndex current = m_eventsOutlineView->currentIndex();
    const int currentRow = current.row();
    const quintptr currentGroup = current.internalId();
    const int currentColumn = current.column();
    m_model->reload();
    m_eventsOutlineView->expandAll();
    if (currentRow >= 0) {
        const QModelIndex parent = currentGroup == 0 ? QModelIndex() : m_model->index(int(currentGroup) - 1, 0);
        m_eventsOutlineView->setCurrentIndex(m_model->index(currentRow, currentColumn, parent));
    }
}

void EventSelectorView::changed()
{
    reload();
    // Saved at once: a crash must not lose the choice.
    writeToPreferences();
    if (m_action)
        m_action();
}
