/*
 * Fills the bottom bar of a person-centred pane with buttons from a fixed table and opens the
 * chosen pane further along the path. populateBottomButtonBar walks kButtons, and each button
 * remembers its pane name and hands it to openPaneForButton when clicked. That method asks the
 * subclass for the person or family and puts it into the new pane's description before appending
 * it. The bar has to be filled before personAwareButtons returns anything, and filling it again
 * starts the list afresh.
 */
#include "editing/BasePersonAwareEditPane.h"

#include "editing/EditingSupport.h"

#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"
#include "panes/PathPaneContainerController.h"

#include "model/Family.h"
#include "model/Person.h"

namespace {

struct ButtonSpec
{
    const char* paneName;
    const char* image;
    const char* toolTipKey;
    // Read only as a yes or no: populateBottomButtonBar tests for a value above zero and then
    // inserts a fixed width of 32.
    int spaceAfter;
};

// Bar order; a space of 32 follows the groups.
const ButtonSpec kButtons[] = {
    {"MyTreeEditPane", "MyTreeEditPaneListIcon.png", "_BasePersonAwareEditPane_ShowInMyTreeEditPaneButtonToolTip", 32},
    {"HourglassDiagramPane", "HourglassDiagramListIcon.png", "_BasePersonAwareEditPane_CreateHourglassChartButtonToolTip", 0},
    {"AncestorDiagramPane", "AncestorDiagramListIcon", "_BasePersonAwareEditPane_CreateAncestorChartButtonToolTip", 0},
    {"DescendantDiagramPane", "DescendantDiagramListIcon.png", "_BasePersonAwareEditPane_CreateDescendantChartButtonToolTip", 0},
    {"FanDiagramPane", "FanDiagramListIcon.png", "_BasePersonAwareEditPane_CreateFanChartButtonToolTip", 0},
    {"GenogramDiagramPane", "GenogramDiagramListIcon.png", "_BasePersonAwareEditPane_CreateGenogramChartButtonToolTip", 0},
    {"VirtualTreeChartPane", "VirtualTreeChartListIcon.png", "_BasePersonAwareEditPane_CreateVirtualTreeChartButtonToolTip", 32},
    {"PersonReportPane", "PersonReportIcon.png", "_BasePersonAwareEditPane_CreatePersonReportButtonToolTip", 0},
    {"FamilyGroupReportPane", "FamilyGroupReportIcon.png", "_BasePersonAwareEditPane_CreateFamilyGroupReportButtonToolTip", 32},
    {"WebSearchPane", "WebSearchListIcon.png", "_BasePersonAwareEditPane_OpenWebSearchButtonToolTip", 0},
};

} // namespace

BasePersonAwareEditPane::~BasePersonAwareEditPane() = default;

QStringList BasePersonAwareEditPane::buttonPaneNames()
{
    QStringList names;
    for (const ButtonSpec& spec : kButtons)
        names.append(QString::fromLatin1(spec.paneName));
    return names;
}

void BasePersonAwareEditPane::populateBottomButtonBar(ButtonBar* bar)
{
    EditRecordPane::populateBottomButtonBar(bar);
    // Cleared before the null check, so a call without a bar leaves no buttons of an earlier bar
    // in the list.
    m_buttons.clear();
    if (!bar)
        return;
    const bool inTreeEditPane = functionPaneDescription()
                                && functionPaneDescription()->functionPaneName() == QLatin1String("MyTreeEditPane");
    // A group's space goes in only after a button of the group was added.
    bool pendingSpace = false;
    for (const ButtonSpec& spec : kButtons) {
        const QString paneName = QString::fromLatin1(spec.paneName);
        // The tree edit pane gets no button that leads to itself, and a name without a registered
        // class is passed over.
        const bool shown = !(inTreeEditPane && paneName == QLatin1String("MyTreeEditPane"))
                           && FunctionPaneClass::classNamed(paneName) != nullptr;
        if (shown) {
            if (pendingSpace)
                bar->addEmtpySpace(32, false);
            pendingSpace = false;
            // The button belongs to the bar and may outlive this pane; the guarded pointer turns a
            // late click into nothing.
            QPointer<BasePersonAwareEditPane> self(this);
            auto* button = new ButtonBarButton(QString::fromLatin1(spec.image), QString(), [self, paneName](ButtonBarButton*) {
                if (self)
                    self->openPaneForButton(paneName);
            }, 30);
            button->setButtonToolTip(EditingSupport::appString(QString::fromLatin1(spec.toolTipKey)));
            button->setObjectName(paneName);
            bar->addView(button, true, false);
            m_buttons.append(button);
        }
        // With no button added yet no gap is owed, so inside MyTreeEditPane the bar starts with a
        // button and not with a space. A group left out completely just sets the flag again, and
        // two gaps merge into one.
        if (spec.spaceAfter > 0 && !m_buttons.isEmpty())
            pendingSpace = true;
    }
}

QList<ButtonBarButton*> BasePersonAwareEditPane::personAwareButtons() const
{
    QList<ButtonBarButton*> buttons;
    // An entry turns null once its button is deleted; such entries are skipped.
    for (const auto& b : m_buttons)
        if (b)
            buttons.append(b.data());
    return buttons;
}

void BasePersonAwareEditPane::openPaneForButton(const QString& paneName)
{
    PathPaneContainerController* controller = pathPaneContainerController();
    if (!controller || !functionPaneDescription())
        return;
    auto description = FunctionPaneDescription::create(paneName, functionPaneDescription()->managedObjectContext());
    // The family report does not fall back to the person: without a family it opens with no
    // record.
    if (paneName == QLatin1String("FamilyGroupReportPane")) {
        if (Family* family = familyToUseForBottomBarButtons())
            description->localFunctionPaneAttributes().insert(QStringLiteral("familyObject"), family->variant());
    } else if (Person* person = personToUseForBottomBarButtons()) {
        description->localFunctionPaneAttributes().insert(QStringLiteral("personObject"), person->variant());
    }
    controller->appendFunctionPaneWithFunctionPaneDescription(description);
}
