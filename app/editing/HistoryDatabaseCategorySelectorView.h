#pragma once

#include "panes/BaseOptionsAndFontsFunctionPaneController.h"

#include "foundation/NotificationCenter.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class HistoryCategory;
class QPushButton;
class QTableWidget;

// One check box per history category of the shared historical-events store. The choice is kept by
// category name under keyForPreferenceSaving and written when the view goes; once a choice has been
// saved, categories never seen before start switched off.
class HistoryDatabaseCategorySelectorView : public QWidget, public HistoryCategorySelectorInterface
{
    Q_OBJECT
public:
    explicit HistoryDatabaseCategorySelectorView(const QRectF& frame = QRectF(0, 0, 400, 550), QWidget* parent = nullptr);
    ~HistoryDatabaseCategorySelectorView() override;

    // Stores the key and rebuilds, so that the saved choice applies.
    void setKeyForPreferenceSaving(const QString& key) override;
    [[nodiscard]] const QString& keyForPreferenceSaving() const { return m_key; }
    void setChangedAction(std::function<void()> action) override { m_changedAction = std::move(action); }

    // The stored names of the enabled categories, in the order shown.
    [[nodiscard]] QStringList enabledCategories() const override;
    // The enabled categories as objects of the shared store (fetched now: a rebuild replaces them).
    [[nodiscard]] QList<HistoryCategory*> enabledCategoryObjects() const;
    [[nodiscard]] QStringList categoryNames() const;
    [[nodiscard]] bool isCategoryEnabled(const QString& name) const;
    void setCategoryEnabled(const QString& name, bool enabled);

    void setEnabledStateForAllEvents(bool enabled);
    void activateAll();
    void deactivateAll();
    // Reports a change to the changed action.
    void changedEvents();
    void rebuildCategories();
    void writeToPreferences();

    [[nodiscard]] QTableWidget* tableView() const { return m_table; }

private:
    struct Wrapper
    {
        QString name;
        QString localizedName;
        bool enabled = true;
    };
    void fillTable();
    void itemChanged(int row);

    QTableWidget* m_table = nullptr;
    QList<Wrapper> m_wrappers;
    QString m_key;
    std::function<void()> m_changedAction;
    bool m_filling = false;
    ObserverToken m_didChange;
};
