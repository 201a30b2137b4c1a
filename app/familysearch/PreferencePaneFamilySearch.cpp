/*
 * Builds a preference pane with one checkbox that enables the integration and a row of switches
 * for background tasks. loadNib() creates the widgets, and update() fills them from the stored
 * state. Each toggle by the user is written back at once. A switch carries its settings key as its
 * object name, which links creation, update() and switchForKey().
 */
#include "familysearch/PreferencePaneFamilySearch.h"

#include "panes/PathPaneContainerController.h"
#include "shell/MainWindowFunctionsList.h"

#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const QString kFunction = QStringLiteral("FamilySearchIntegration");

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// The background switches, spelt as the settings are; the labels say what each does.
const std::pair<const char*, const char*> kSwitches[] = {
    {"familySearchStartBackgroundTaskMatch", "_PreferencePaneFamilySearch_MatchSwitch"},
    {"familySearchStartBackgroundTaskCheckUpdate", "_PreferencePaneFamilySearch_CheckUpdateSwitch"},
    {"familySearchStartBackgroundTaskCheckFurtherInfo", "_PreferencePaneFamilySearch_FurtherInfoSwitch"},
    {"familySearchBackgroundTaskCheckFurtherInfoParters", "_PreferencePaneFamilySearch_FurtherInfoParentsSwitch"},
    {"familySearchBackgroundTaskCheckFurtherInfoParents", "_PreferencePaneFamilySearch_FurtherInfoFamiliesSwitch"},
    {"familySearchBackgroundTaskCheckFurtherInfoEvents", "_PreferencePaneFamilySearch_FurtherInfoEventsSwitch"},
};

} // namespace

void PreferencePaneFamilySearch::loadNib()
{
    VanPreferencePane::loadNib();
    // Builds the widgets only when the base class has supplied no content view, so a repeated call
    // does not create them again.
    if (!contentView()) {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        m_checkBox = new QCheckBox(localized("_PreferencePaneFamilySearch_EnableCheckBox"), content);
        m_checkBox->setObjectName(QStringLiteral("checkBox"));
        connect(m_checkBox, &QCheckBox::toggled, this, [this] { disableFamilySearchIntegration(); });
        layout->addWidget(m_checkBox);
        auto* explanation = new QLabel(localized("_PreferencePaneFamilySearch_BackgroundExplanation"), content);
        explanation->setTextFormat(Qt::PlainText);
        explanation->setWordWrap(true);
        layout->addWidget(explanation);
        for (const auto& [key, label] : kSwitches) {
            auto* box = new QCheckBox(localized(label), content);
            box->setObjectName(QString::fromLatin1(key));
            const QString k = QString::fromLatin1(key);
            connect(box, &QCheckBox::toggled, this, [k](bool on) { UserDefaults::standardUserDefaults().setBool(on, k); });
            layout->addWidget(box);
            m_switches << box;
        }
        layout->addStretch();
        setContentView(content);
    }
    // The boxes are created unchecked, and this call brings them to the stored values.
    update();
}

void PreferencePaneFamilySearch::update()
{
    if (m_checkBox) {
        // Without the blocker, setChecked() would emit toggled and write the value that was just
        // read back to the settings.
        const QSignalBlocker blocker(m_checkBox);
        // The function list is asked whether the function is disabled, so the answer is negated
        // for an "enable" box.
        m_checkBox->setChecked(!MainWindowFunctionsList::isFunctionWithIdentifierDisabled(kFunction));
    }
    for (const auto& box : std::as_const(m_switches)) {
        if (!box)
            continue;
        const QSignalBlocker blocker(box.data());
        box->setChecked(UserDefaults::standardUserDefaults().boolForKey(box->objectName()));
    }
}

void PreferencePaneFamilySearch::disableFamilySearchIntegration()
{
    // Works in both directions: a checked box enables the function and an unchecked one disables
    // it.
    if (m_checkBox)
        MainWindowFunctionsList::setIsFunctionEnabled(m_checkBox->isChecked(), kFunction);
}

QCheckBox* PreferencePaneFamilySearch::switchForKey(const QString& key) const
{
    // Gives null for an unknown key and before loadNib() has built the switches. The enabling
    // checkbox is not in this list, so its object name finds nothing.
    for (const auto& box : m_switches)
        if (box && box->objectName() == key)
            return box.data();
    return nullptr;
}
