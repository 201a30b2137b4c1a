#pragma once

#include <QDialog>
#include <QPointer>

class VTAutoUpdate;

// The update window. Escape goes to the checker, which picks the cancel button of the panel shown.
class VTAutoUpdateWindow : public QDialog
{
    Q_OBJECT
public:
    explicit VTAutoUpdateWindow(VTAutoUpdate* autoUpdater, QWidget* parent = nullptr);
    [[nodiscard]] VTAutoUpdate* autoUpdater() const { return m_autoUpdater.data(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<VTAutoUpdate> m_autoUpdater;
};
