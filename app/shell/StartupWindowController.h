#pragma once

#include <QMainWindow>
#include <QObject>
#include <QPointer>

class MyDocumentController;
class QLabel;
class QListWidget;
class QPushButton;

// The window shown when no database is open: make a new database, open one, import a GEDCOM file,
// or reopen a recent one.
class StartupWindowController : public QObject
{
    Q_OBJECT
public:
    explicit StartupWindowController(MyDocumentController* controller);
    ~StartupWindowController() override;

    [[nodiscard]] QMainWindow* window();
    // Shows the window (refreshing its recent list) and brings it to the front.
    void open();
    // Hides it; the shell closing its own window does not end the program.
    void close();
    [[nodiscard]] bool isVisible() const { return m_window && m_window->isVisible(); }
    [[nodiscard]] QListWidget* recentList() const { return m_recentList; }

private:
    void build();
    void reloadRecentList();

    MyDocumentController* m_controller;
    QPointer<QMainWindow> m_window; // owned
    QListWidget* m_recentList = nullptr;
};
