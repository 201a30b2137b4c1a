#pragma once

#include "panes/AquaSelectionTableView.h"

#include <QStringList>

#include <functional>

class PreferenceSavingArrayController;

// The databases table of the sync organizer: a context menu that shows a package in the file manager,
// a double click (or Return) that opens the selected databases, and drops of database packages.
class SyncDatabasesTableView : public AquaSelectionTableView
{
    Q_OBJECT
public:
    explicit SyncDatabasesTableView(QWidget* parent = nullptr);

    void setDatabasesArrayController(PreferenceSavingArrayController* controller) { m_databasesArrayController = controller; }
    // Paths of the selected databases (set by the window).
    void setSelectedPathsProvider(std::function<QStringList()> provider) { m_selectedPaths = std::move(provider); }
    // Takes the dropped package paths; true when at least one was added.
    void setDropHandler(std::function<bool(const QStringList& paths)> handler) { m_dropHandler = std::move(handler); }

    // The paths of a drag that names at least one package ("*.gnrpkg"); empty otherwise.
    [[nodiscard]] static QStringList packagePathsOfDrag(const QMimeData* data);
    void showSelectedDatabaseInFinder();
    // How a path is shown in the file manager (tests replace it).
    static void setRevealerForTesting(std::function<void(const QString& path)> revealer);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    PreferenceSavingArrayController* m_databasesArrayController = nullptr;
    std::function<QStringList()> m_selectedPaths;
    std::function<bool(const QStringList&)> m_dropHandler;
};
