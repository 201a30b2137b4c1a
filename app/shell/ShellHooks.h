#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class FamilySearchCoordinator;
class ManagedObject;
class MyDocument;
class MyDocumentController;
class QUrl;
class VanPreferencePane;

// What later parts of the application plug into the shell. Each hook is empty until its part
// registers it; the shell then skips what it would do with it (no update check, no sync stack, the
// sync organizer's menu items disabled).
struct ShellHooks
{
    // The update checker: a check, with its result dialog or silent.
    std::function<void(bool withDialog)> checkForUpdate;
    // The update checker's own preference pane (the window takes ownership).
    std::function<VanPreferencePane*()> makeUpdatePreferencePane;
    // Builds the synchronisation stack (databases organizer, network service, sync GUI controller) and
    // loads the available databases.
    std::function<void(MyDocumentController* controller)> buildSyncStack;
    // Shows the sync organizer window.
    std::function<void(QWidget* sender)> openSyncOrganizerWindow;

    // The database document's tools.
    // Offers the persons a merged GEDCOM file brought as duplicates of those that were there before.
    std::function<void(MyDocument* document, const QList<ManagedObject*>& imported,
                       const QList<ManagedObject*>& before)>
        openMergeSheet;
    std::function<void(MyDocument* document)> resetKekuleNumbers;
    std::function<void(MyDocument* document)> openFindMissingCoordinatesSheet;
    // The labels editing sheet of a document.
    std::function<void(MyDocument* document)> openEditLabelsSheet;
    // A report editor window for the HTML of a report (and the saved report it came from, or null).
    std::function<QObject*(MyDocument* document, const QString& html, ManagedObject* savedReport)> newReportEditor;
    // How many results the FamilySearch background searches of a document found (the functions list's
    // bubble shows an exclamation mark when not 0).
    std::function<int(FamilySearchCoordinator* coordinator)> familySearchBackgroundResultCount;
    // The list of databases the sync organizer knows.
    std::function<void(const QUrl& url)> addKnownDatabaseURL;

    [[nodiscard]] static ShellHooks& shared();
};
