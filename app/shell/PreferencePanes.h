#pragma once

#include "VanPreferencePane.h"
#include "foundation/NotificationCenter.h"
#include "panes/AquaSelectionTableView.h"

#include <QAbstractTableModel>
#include <QMenu>
#include <QPointer>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QPushButton;
class QToolButton;

// The date-format list drags rows by index; nothing else differs from the shared table.
class PreferencePaneDateFormatsTableView : public AquaSelectionTableView
{
    Q_OBJECT
public:
    explicit PreferencePaneDateFormatsTableView(QWidget* parent = nullptr);
};

// The ordered list of patterns with which typed dates are recognised, each with a live sample.
// Every change is written to "databaseDateFormats" at once and posts "DateFormatsChanged".
class PreferencePaneDateFormats : public VanPreferencePane
{
    Q_OBJECT
public:
    PreferencePaneDateFormats();
    ~PreferencePaneDateFormats() override;

    static const QString DragType; // "dateIndex"

    void loadNib() override;
    // The setting may have changed elsewhere since launch.
    void update() override;

    void readArrayFromPrefs();
    void setArrayToPrefs();
    void add();
    void remove();
    void setStandard();
    // Moves the entry at `from` into the gap above `row` (the row count: below the last).
    bool moveEntry(int from, int row);

    [[nodiscard]] const QVariantList& dateFormats() const { return m_dateFormats; }
    [[nodiscard]] QAbstractTableModel* model() const;
    [[nodiscard]] PreferencePaneDateFormatsTableView* dateTableView() const { return m_dateTableView; }
    [[nodiscard]] QPushButton* removeButton() const { return m_removeButton; }

private:
    class Model;
    friend class Model;
    void selectionChanged();

    Model* m_model = nullptr;
    QPointer<PreferencePaneDateFormatsTableView> m_dateTableView;
    QPointer<QPushButton> m_removeButton;
    QVariantList m_dateFormats;
};

// Custom icons for event kinds ("eventInfosV2").
class PreferencePaneEventIcons : public VanPreferencePane
{
    Q_OBJECT
public:
    PreferencePaneEventIcons();
    ~PreferencePaneEventIcons() override;

    void loadNib() override;
    void updateAddEventMenu();
    // The tags of the add menu in order (the title −1 first, then person events, −10 − type for
    // family events); separators are left out.
    [[nodiscard]] QList<int> addMenuTags() const;
    // Adds an icon for the event kind of `tag` from an image file; nothing when it is no image.
    void addIconFromFile(int tag, const QString& path);
    void removeSelected();
    void reset();
    void reloadTable();

    // Tests answer instead of the file panel (empty: cancelled).
    static void setFileChooserForTesting(std::function<QString()> chooser);

private:
    void add(int tag);

    QPointer<QToolButton> m_addPopUpButton;
    std::unique_ptr<QMenu> m_orphanMenu; // the menu while no form holds it
    QPointer<AquaSelectionTableView> m_table;
    QAbstractTableModel* m_model = nullptr;
};

// The colours of men, women, children and pane headers.
class PreferencePaneColors : public VanPreferencePane
{
    Q_OBJECT
public:
    PreferencePaneColors();
    ~PreferencePaneColors() override;

    void loadNib() override;
    void update() override;
    // The standard colours, overwriting the user's; the functions list's colour mode back to 0.
    void resetColors();

private:
    void refreshButtons();
    std::vector<ObserverToken> m_observers;
};

namespace PreferencePanes {
// Registers the forms and the pane classes.
void registerPanes();
}
