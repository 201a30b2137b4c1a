#pragma once

#include "VanPreferencePane.h"

class QCheckBox;
class QLabel;

// The update settings in the preference window: check at launch, accept betas, send the system
// profile, and when the last check got an answer.
class VTAutoUpdatePrefPane : public VanPreferencePane
{
    Q_OBJECT
public:
    VTAutoUpdatePrefPane();

    void loadNib() override;
    void update() override;

    void checkForUpdatesClicked();
    void accpetsBetasClicked();
    void sendAnonymousSystemProfileClicked();

    [[nodiscard]] QCheckBox* checkForUpdatesCheckBox() const { return m_checkForUpdatesCheckBox; }
    [[nodiscard]] QCheckBox* accpetsBetasCheckBox() const { return m_accpetsBetasCheckBox; }
    [[nodiscard]] QCheckBox* sendAnonymousSystemProfileCheckBox() const { return m_sendAnonymousSystemProfileCheckBox; }
    [[nodiscard]] QLabel* lastUpdateCheckTextField() const { return m_lastUpdateCheckTextField; }

    // The pane's toolbar picture.
    [[nodiscard]] static QImage updateIcon();

private:
    QCheckBox* m_checkForUpdatesCheckBox = nullptr;
    QCheckBox* m_accpetsBetasCheckBox = nullptr;
    QCheckBox* m_sendAnonymousSystemProfileCheckBox = nullptr;
    QLabel* m_systemProfileInfoTextField = nullptr;
    QLabel* m_lastUpdateCheckTextField = nullptr;
};
