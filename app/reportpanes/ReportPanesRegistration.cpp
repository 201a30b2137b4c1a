// The report panes, their interfaces, the saved reports, the report editor and the family quiz.
#include "reportpanes/FamilyQuizPane.h"
#include "reportpanes/KinshipAnalyzerReportPane.h"
#include "reportpanes/ReportEditorWindowController.h"
#include "reportpanes/ReportPanes.h"
#include "reportpanes/SavedReportsPane.h"

#include "panes/AppRegistration.h"
#include "panes/NibCache.h"
#include "shell/ShellHooks.h"

namespace {

// Registers the pane class, then a builder under the nib name from its static paneDefinition().
// The builder receives its owner as a plain QObject and casts it, so an owner that is no
// BaseReportFunctionPaneController gets an empty list instead of a bad call.
template <class Pane>
void registerReportPane()
{
    FunctionPaneClass::registerClass<Pane>();
    NibCache::registerNib(Pane::paneDefinition().nibName, [](QObject* owner) {
        auto* pane = dynamic_cast<BaseReportFunctionPaneController*>(owner);
        return pane ? pane->buildNibObjects() : QList<QObject*>{};
    });
}

void registerReportPanes()
{
    SubViewClass::registerClass<PersonSelectReportFunctionPaneControllerDiagram>();
    registerReportPane<BirthdaysReportPane>();
    registerReportPane<DistinctivePersonReportPane>();
    registerReportPane<EventsReportPane>();
    registerReportPane<FamilyGroupReportPane>();
    registerReportPane<KinshipAnalyzerReportPane>();
    registerReportPane<MarriageListReportPane>();
    registerReportPane<NarrativeReportPane>();
    registerReportPane<PersonListReportPane>();
    registerReportPane<PersonReportPane>();
    registerReportPane<PlacesReportPane>();
    registerReportPane<ToDoReportPane>();
    // These two bypass the template: the saved reports pane registers no nib here, and the quiz
    // pane brings its own nib name and static builder.
    FunctionPaneClass::registerClass<SavedReportsPane>();
    FunctionPaneClass::registerClass<FamilyQuizPane>();
    NibCache::registerNib(QStringLiteral("FamilyQuizPane.nib"), &FamilyQuizPane::buildNibObjects);
    // The shell reaches the editor through this hook, without needing its header. The lambda
    // captures nothing, so it stays valid after this function returns.
    ShellHooks::shared().newReportEditor = [](MyDocument* document, const QString& html, ManagedObject* savedReport) -> QObject* {
        return ReportEditorWindowController::openEditor(document, html, savedReport);
    };
}

} // namespace

GENORRA_APP_REGISTRATION("reportpanes", registerReportPanes)
