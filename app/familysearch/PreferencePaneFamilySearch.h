#pragma once

#include "VanPreferencePane.h"

#include <QPointer>

#include <QCheckBox>

// Switches the whole FamilySearch function on or off, and the background searches it runs.
class PreferencePaneFamilySearch : public VanPreferencePane
{
    Q_OBJECT
public:
    void loadNib() override;
    void update() override;
    void disableFamilySearchIntegration();

    [[nodiscard]] QCheckBox* checkBox() const { return m_checkBox.data(); }
    [[nodiscard]] QCheckBox* switchForKey(const QString& key) const;

private:
    QPointer<QCheckBox> m_checkBox;
    QList<QPointer<QCheckBox>> m_switches;
};
