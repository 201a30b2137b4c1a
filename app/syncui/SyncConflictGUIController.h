#pragma once

#include "sync/SyncProtocols.h"

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QWidget>

class QLabel;
class SyncConflictGUIBGView;

// Shows a conflict state page: plain HTML only. No script runs, links are not followed, nothing is
// fetched; pictures load only from "data:" URLs. No context menu, drag or drop.
class SyncConflictStateView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit SyncConflictStateView(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;
    [[nodiscard]] int refusedResourceCount() const { return m_refused; }

private:
    int m_refused = 0;
};

// The window of one conflict: the description, the server's and the client's state side by side, and
// the buttons whose answer goes back to the engine ("Server", "Client", "Both", "Merge", "DontMerge").
class SyncConflictGUIController : public QObject
{
    Q_OBJECT
public:
    SyncConflictGUIController();
    ~SyncConflictGUIController() override;

    void displayConflict(const QVariantMap& conflict, SyncConflictSolvedProtocol* target);
    void stopDisplayingConflictWithoutSolve();
    void chooseServerVersion();
    void chooseClientVersion();
    void chooseBothVersions();
    void layoutViews();

    [[nodiscard]] QWidget* conflictWindow() const { return m_conflictWindow; }
    [[nodiscard]] SyncConflictGUIBGView* bgViewBottom() const { return m_bgViewBottom; }
    [[nodiscard]] QLabel* conflictDescriptionLabel() const { return m_conflictDescriptionLabel; }
    [[nodiscard]] SyncConflictStateView* serverDescriptionView() const { return m_serverDescriptionView; }
    [[nodiscard]] SyncConflictStateView* clientDescriptionView() const { return m_clientDescriptionView; }
    [[nodiscard]] QPushButton* serverButton() const { return m_serverButton; }
    [[nodiscard]] QPushButton* clientButton() const { return m_clientButton; }
    [[nodiscard]] QPushButton* bothButton() const { return m_bothButton; }

private:
    void createConflictDescriptionView(const QVariantMap& conflict);
    void answer(const QString& result);

    QPointer<QWidget> m_conflictWindow;
    SyncConflictSolvedProtocol* m_target = nullptr;
    SyncConflictGUIBGView* m_bgViewBottom = nullptr;
    QLabel* m_conflictDescriptionLabel = nullptr;
    SyncConflictStateView* m_serverDescriptionView = nullptr;
    SyncConflictStateView* m_clientDescriptionView = nullptr;
    QPushButton* m_serverButton = nullptr;
    QPushButton* m_clientButton = nullptr;
    QPointer<QPushButton> m_bothButton;
    QString m_conflictType;
};
