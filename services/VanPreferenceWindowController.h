#pragma once

#include "VanPreferencePane.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QActionGroup;
class QMainWindow;
class QStackedWidget;
class QToolBar;

// The preference window: one toolbar button per pane, the chosen pane's content below. Panes are
// added in order and owned by the controller; the window is built on first use.
class VanPreferenceWindowController : public QObject
{
    Q_OBJECT
public:
    explicit VanPreferenceWindowController(QObject* parent = nullptr);
    ~VanPreferenceWindowController() override;

    // Creates a pane of the named class (the base class when none is registered), sets its name, nib
    // and icon, appends it and loads its nib at once.
    VanPreferencePane* addPreferencePaneFromNibFileNamed(const QString& nibName, const QString& andPaneName,
                                                         const QImage& andIcon,
                                                         const QString& andCustomPaneClassName = {});
    // Appends the update settings pane and loads it.
    VanPreferencePane* addAutoUpdatePrefPane();
    // Appends a pane made elsewhere (the update checker's own pane); takes ownership.
    void addPreferencePane(VanPreferencePane* pane);

    [[nodiscard]] QList<VanPreferencePane*> panes() const;
    [[nodiscard]] int currentPaneIndex() const { return m_currentIndex; }
    [[nodiscard]] QMainWindow* window();

    void showWindow();
    void selectPaneAtIndex(int index);
    // The first pane whose nib name is `nibName` (the toolbar identifier), or null.
    [[nodiscard]] VanPreferencePane* paneForNibName(const QString& nibName) const;
    // Tells the current pane it goes away and empties the window.
    void removeCurrentPane();

private:
    void addPaneToWindow(int index);
    void windowWillClose();

    std::vector<std::unique_ptr<VanPreferencePane>> m_panes;
    QPointer<QMainWindow> m_window; // owned
    QToolBar* m_toolbar = nullptr;
    QWidget* m_content = nullptr;  // holds the current pane's view
    QWidget* m_parking = nullptr;  // hidden; keeps the other panes' views alive
    QActionGroup* m_actions = nullptr;
    int m_currentIndex = -1;
    friend class VanPreferenceWindowCloseFilter;
};
