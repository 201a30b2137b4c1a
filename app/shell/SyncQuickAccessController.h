#pragma once

#include "foundation/NotificationCenter.h"
#include "shell/MenuModel.h"

#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <vector>

class MainWindowTitleBarButton;
class MyDocument;
class QMenu;

// The sync button's menu: the devices this database is linked with (reachable or offline) and the
// other reachable computers; choosing a reachable one synchronises the database with it, which closes
// the database for the run and opens it again afterwards. The button flashes when the reachable
// devices change.
class SyncQuickAccessController
{
public:
    explicit SyncQuickAccessController(MyDocument* document);
    ~SyncQuickAccessController();

    void setMainWindowTitleBarSyncButtonForNewDeviceFlash(MainWindowTitleBarButton* button);
    void syncDeviceChanged();

    [[nodiscard]] MenuModel menuModel() const;
    [[nodiscard]] QMenu* menuForSyncQuickAccessController() const;
    [[nodiscard]] MenuModelItem itemForDeviceDictionary(const QVariantMap& device, bool enabled) const;
    void startSync(const QVariantMap& device);

    // Lines of at most `width` characters (each word followed by one space).
    [[nodiscard]] static QStringList wrappedLines(const QString& text, int width = 59);
    // Whether a database closed for a synchronisation waits to be opened again.
    [[nodiscard]] static bool isWaitingToReopen(const QUrl& url);
    // A database closed for a synchronisation comes back when the run ends, whichever way it ends; the
    // program does not quit meanwhile, though its window was the last one. Called just before the
    // database is closed for the run.
    static void waitToReopenAfterSync(const QUrl& url);
    // The run did not start after all: the database comes back at once.
    static void syncDidNotStart(const QUrl& url);
    // A run ended (success, error, cancel or refusal): every database closed for it comes back.
    static void syncEnded();

    // The alert for a never-saved database; tests answer it.
    using Alert = std::function<void(MyDocument* document)>;
    static void setNeedsSaveAlertForTesting(Alert alert);

private:
    MyDocument* m_document;
    QPointer<MainWindowTitleBarButton> m_syncMainWindowTitleBarButton;
    ObserverToken m_devicesObserver;
};
