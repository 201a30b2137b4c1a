#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

// What the coordinator takes from outside, so tests can drive it: settings, the clock, one-shot
// timers and the network. Empty members take the defaults (the user's settings, the system clock,
// QTimer, a network manager of the coordinator's own).
struct FamilySearchCoordinatorSeams
{
    // Base URL per server index; by default from the settings "familySearchBaseURL" (index 0) and
    // "familySearchDevelopmentBaseURL" (index 1).
    QStringList baseURLs;
    // Developer key per server index; by default from "familySearchDeveloperKey" and
    // "familySearchDevelopmentDeveloperKey".
    QStringList developerKeys;
    int requestTimeoutMs = 60'000;
    qint64 queryCacheBytes = 32 * 1024 * 1024;
    std::function<QDateTime()> clock;
    // Calls `action` once after `milliseconds` unless `context` is gone by then.
    std::function<void(int milliseconds, QObject* context, std::function<void()> action)> singleShot;
    QNetworkAccessManager* networkAccessManager = nullptr; // not owned
    // Opens the service's sign-in page in the user's browser; by default QDesktopServices::openUrl.
    std::function<bool(const QUrl&)> openURL;
    // Host of the login callback "gnrfscallback://<host>/"; by default the setting
    // "familySearchCallbackHost", else "login".
    QString callbackHost;
};
