/*
 * Shows the history categories as a table of check boxes and remembers, by category name, which
 * ones are on. The wrapper list holds the state, and table row n shows wrapper n, so the list must
 * be sorted before the table is filled. A rebuild merges the categories of the store with the
 * current and the saved choice, then refills the table. A tick travels the other way, from the
 * table item through itemChanged to the wrapper and on to the changed action. Without a preference
 * key nothing is loaded or saved.
 */
#include "editing/HistoryDatabaseCategorySelectorView.h"

#include "editing/EditingSupport.h"
#include "panes/AppImages.h"

#include "foundation/UserDefaults.h"
#include "model/HistoryCategory.h"
#include "model/HistoryDatabase.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"

#include <QCollator>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Fetches anew on each call, so the pointers belong to the store as it is now; the view keeps
// names instead of these pointers. The list is empty while there is no database or no context.
QList<HistoryCategory*> allCategories()
{
    QList<HistoryCategory*> categories;
    HistoryDatabase* db = HistoryDatabase::sharedHistoryDatabase();
    if (!db || !db->managedObjectContext())
        return categories;
    for (ManagedObject* object : db->managedObjectContext()->executeFetchRequest(FetchRequest(QStringLiteral("HistoryCategory"))))
        if (auto* category = dynamic_cast<HistoryCategory*>(object))
            categories << category;
    return categories;
}

} // namespace

HistoryDatabaseCategorySelectorView::HistoryDatabaseCategorySelectorView(const QRectF& frame, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("historyCategorySelectorView"));
    resize(frame.size().toSize());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    m_table = new QTableWidget(0, 2, this);
    m_table->setObjectName(QStringLiteral("tableView"));
    m_table->verticalHeader()->hide();
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* iconHeader = new QTableWidgetItem(AppImages::iconNamed(QStringLiteral("PersonEventTableHeader.png")), QString());
    iconHeader->setData(Qt::UserRole, QStringLiteral("icon"));
    m_table->setHorizontalHeaderItem(0, iconHeader);
    m_table->setHorizontalHeaderItem(1, new QTableWidgetItem(EditingSupport::appString(QStringLiteral("_HistoryDatabaseCategorySelectorView_CategoryColumn"))));
    m_table->horizontalHeader()->resizeSection(0, 24);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // The table emits this signal for changes made by code as well as by the user. The flag keeps
    // out those that fillTable causes, and only column 1 carries a check box.
    connect(m_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!m_filling && item && item->column() == 1)
            itemChanged(item->row());
    });
    layout->addWidget(m_table, 1);

    auto* buttons = new QHBoxLayout;
    auto* all = new QPushButton(EditingSupport::appString(QStringLiteral("_HistoryDatabaseCategorySelectorView_ActivateAll")), this);
    all->setObjectName(QStringLiteral("activateAllButton"));
    auto* none = new QPushButton(EditingSupport::appString(QStringLiteral("_HistoryDatabaseCategorySelectorView_DeactivateAll")), this);
    none->setObjectName(QStringLiteral("deactivateAllButton"));
    connect(all, &QPushButton::clicked, this, [this] { activateAll(); });
    connect(none, &QPushButton::clicked, this, [this] { deactivateAll(); });
    buttons->addWidget(all);
    buttons->addWidget(none);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // A rebuilt store brings new category objects and maybe new categories.
    m_didChange = NotificationCenter::defaultCenter().addObserver(HistoryDatabase::DidChangeNotification, nullptr,
                                                                  [this](const Notification&) { rebuildCategories(); });
    // The key is still empty here, so no saved choice is found and every category starts enabled.
    rebuildCategories();
}

HistoryDatabaseCategorySelectorView::~HistoryDatabaseCategorySelectorView()
{
    // Members are destroyed only after this body, so the wrappers and the key can still be read.
    writeToPreferences();
}

void HistoryDatabaseCategorySelectorView::setKeyForPreferenceSaving(const QString& key)
{
    m_key = key;
    // Emptied first, because rebuildCategories lets the states in the wrappers win over the saved
    // ones. Otherwise the choice made under the former key would hide the one stored under the new
    // key.
    m_wrappers.clear();
    rebuildCategories();
}

QStringList HistoryDatabaseCategorySelectorView::enabledCategories() const
{
    QStringList names;
    for (const Wrapper& w : m_wrappers)
        if (w.enabled)
            names << w.name;
    return names;
}

QList<HistoryCategory*> HistoryDatabaseCategorySelectorView::enabledCategoryObjects() const
{
    // The result follows the order of the fetch, not the sorted order of the table.
    const QStringList enabled = enabledCategories();
    QList<HistoryCategory*> result;
    for (HistoryCategory* category : allCategories())
        if (enabled.contains(category->name()))
            result << category;
    return result;
}

QStringList HistoryDatabaseCategorySelectorView::categoryNames() const
{
    QStringList names;
    for (const Wrapper& w : m_wrappers)
        names << w.name;
    return names;
}

bool HistoryDatabaseCategorySelectorView::isCategoryEnabled(const QString& name) const
{
    for (const Wrapper& w : m_wrappers)
        if (w.name == name)
            return w.enabled;
    // A name that is not in the list counts as switched off.
    return false;
}

void HistoryDatabaseCategorySelectorView::setCategoryEnabled(const QString& name, bool enabled)
{
    for (int row = 0; row < m_wrappers.size(); ++row) {
        if (m_wrappers[row].name != name)
            continue;
        // Changing the check state makes the table emit its signal, and itemChanged then updates
        // the wrapper and reports once. A state that is already set reports nothing. Without an
        // item, both steps are done by hand below.
        if (QTableWidgetItem* item = m_table->item(row, 1)) {
            item->setCheckState(enabled ? Qt::Checked : Qt::Unchecked); // reports through itemChanged
        } else {
            m_wrappers[row].enabled = enabled;
            changedEvents();
        }
        return;
    }
}

void HistoryDatabaseCategorySelectorView::setEnabledStateForAllEvents(bool enabled)
{
    // The states are set first and the table is refilled once, with signals ignored, so nothing is
    // reported per row. activateAll and deactivateAll report afterwards: with 12 categories the
    // action runs once, not 12 times.
    for (Wrapper& w : m_wrappers)
        w.enabled = enabled;
    fillTable();
}

void HistoryDatabaseCategorySelectorView::activateAll()
{
    setEnabledStateForAllEvents(true);
    changedEvents();
}

void HistoryDatabaseCategorySelectorView::deactivateAll()
{
    setEnabledStateForAllEvents(false);
    changedEvents();
}

void HistoryDatabaseCategorySelectorView::changedEvents()
{
    // Calling an empty std::function would throw, so a view without an action stays silent.
    if (m_changedAction)
        m_changedAction();
}

void HistoryDatabaseCategorySelectorView::rebuildCategories()
{
    // Choices made since the view opened outlive a store rebuild; otherwise the saved choice decides.
    QHash<QString, bool> current;
    for (const Wrapper& w : m_wrappers)
        current.insert(w.name, w.enabled);
    // An invalid variant means that there is no key or nothing saved. That differs from a valid
    // but empty list, which switches off each category that has no current state.
    const QVariant saved = m_key.isEmpty() ? QVariant() : UserDefaults::standardUserDefaults().objectForKey(m_key);
    QStringList savedNames;
    if (saved.isValid())
        for (const QVariant& v : saved.toList())
            savedNames << v.toString();

    m_wrappers.clear();
    for (HistoryCategory* category : allCategories()) {
        Wrapper w;
        w.name = category->name();
        w.localizedName = category->localizedName();
        // Say "A" and "B" are saved, the view holds only "B", as off, and the store now has A, B
        // and C. Then A is on from the saved list, B stays off because the current state wins, and
        // C is off because the saved list lacks it.
        if (current.contains(w.name))
            w.enabled = current.value(w.name);
        else
            w.enabled = !saved.isValid() || savedNames.contains(w.name);
        m_wrappers << w;
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Sorted by the name the user reads, not by the stored one. The sort is stable, so categories
    // with equal names keep the order of the fetch.
    std::stable_sort(m_wrappers.begin(), m_wrappers.end(),
                     [&collator](const Wrapper& a, const Wrapper& b) { return collator.compare(a.localizedName, b.localizedName) < 0; });
    fillTable();
}

void HistoryDatabaseCategorySelectorView::writeToPreferences()
{
    if (m_key.isEmpty())
        return;
    // Only the enabled names are written; an off category is recorded by its absence. With all of
    // them off an empty list is stored.
    QVariantList names;
    for (const QString& name : enabledCategories())
        names << name;
    UserDefaults::standardUserDefaults().setObject(names, m_key);
}

void HistoryDatabaseCategorySelectorView::fillTable()
{
    // Placing an item in the table emits itemChanged too. While the flag is set these signals are
    // ignored, so filling never reports a change.
    m_filling = true;
    m_table->setRowCount(int(m_wrappers.size()));
    HistoryDatabase* db = HistoryDatabase::sharedHistoryDatabase();
    // Wrappers hold no category pointer, so the icons are looked up by stored name. A name without
    // an entry yields a null image and the cell stays without a picture.
    QHash<QString, QImage> icons;
    if (db)
        for (HistoryCategory* category : allCategories())
            icons.insert(category->name(), category->icon());
    for (int row = 0; row < m_wrappers.size(); ++row) {
        const Wrapper& w = m_wrappers.at(row);
        auto* icon = new QTableWidgetItem;
        const QImage image = icons.value(w.name);
        if (!image.isNull())
            icon->setIcon(QIcon(QPixmap::fromImage(image)));
        icon->setFlags(Qt::ItemIsEnabled);
        // The table owns its items and deletes the one that was in this cell before, so refilling
        // leaves nothing behind.
        m_table->setItem(row, 0, icon);
        auto* name = new QTableWidgetItem(w.localizedName);
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        name->setCheckState(w.enabled ? Qt::Checked : Qt::Unchecked);
        // The cell shows the localized name; the stored name travels along as item data.
        name->setData(Qt::UserRole, w.name);
        m_table->setItem(row, 1, name);
    }
    m_filling = false;
}

void HistoryDatabaseCategorySelectorView::itemChanged(int row)
{
    if (row < 0 || row >= m_wrappers.size())
        return;
    const bool enabled = m_table->item(row, 1)->checkState() == Qt::Checked;
    // The signal also comes for item changes other than the tick. Comparing with the wrapper
    // ensures that only a real switch reaches the action.
    if (m_wrappers[row].enabled == enabled)
        return;
    m_wrappers[row].enabled = enabled;
    changedEvents();
}
