/*
 * Turns a pane's settings into a report page and carries that page on to printing, editing,
 * saving, HTML and PDF. A changed setting, selector or list selection leads to rebuild(), which
 * collects the settings with reportDescription(), runs a fresh generator and hands HTML plus data
 * provider to the report view. The export actions read the page back from that view, partly
 * through callbacks that can arrive after the pane is gone, hence the QPointer guards. The
 * full-size layout builds as soon as its interface is loaded; the person and family layouts store
 * the selected record in the pane's local attributes first and then rebuild.
 */
#include "reportpanes/BaseReportFunctionPaneController.h"

#include "reportpanes/ReportEditorWindowController.h"
#include "reportpanes/ReportPanesSupport.h"

#include "chartpanes/ChosenPerson.h"
#include "editing/EditingSupport.h"
#include "editing/HistoryDatabaseCategorySelectorView.h"
#include "panes/ButtonBar.h"
#include "panes/EventSelectorView.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/GeometryText.h"
#include "panes/PathPaneContainerController.h"
#include "panes/UIBindingsController.h"
#include "shell/MyDocument.h"
#include "shell/ProgressWindow.h"
#include "shell/ShellHooks.h"

#include "foundation/Format.h"
#include "model/Family.h"
#include "model/Person.h"
#include "model/SavedReport.h"
#include "objectstore/ManagedObjectContext.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

BaseReportFunctionPaneController::PDFMaker& pdfMakerSeam()
{
    // Being local to the function, the maker is constructed at the first call, so it can be used
    // during static initialization whatever the order of the source files. It starts empty, and an
    // empty one makes saveAsPDF() fall back to the default maker.
    static BaseReportFunctionPaneController::PDFMaker maker;
    return maker;
}

BaseReportFunctionPaneController::PDFMaker& defaultPDFMaker()
{
    // Constructed at the first call for the same reason: the default is installed while the
    // library loads, possibly before this file's own globals exist.
    static BaseReportFunctionPaneController::PDFMaker maker;
    return maker;
}

// These names serve twice: as keys in the pane's local attributes or settings, and as keys in the
// description given to the generator. reportDescription() compares against them to decide where a
// value comes from, so they must match the definition's descriptionKeys letter for letter.
const QString kPersonObject = QStringLiteral("personObject");
const QString kFamilyObject = QStringLiteral("familyObject");
const QString kEnabledEvents = QStringLiteral("enabledEventsIdentifiers");
const QString kEnabledHistory = QStringLiteral("enabledHistoryCategoryIdentifiers");
// Name of the report sub-view in the person layout and in the family layout alike. It is the
// lookup name in the container and also the prefix of that sub-view's layout key, so changing it
// here changes both.
const QString kDiagram = QStringLiteral("PersonSelectReportFunctionPaneControllerDiagram");

// Settings that arrange the pane rather than the report.
bool isLayoutKey(const QString& key)
{
    // A key accepted here does not regenerate the report when it changes. The suffix test covers
    // whatever sub-view the key belongs to, for example "SharedSubView_PersonList_layoutGridPath".
    return key == QLatin1String("openFunctionPaneNames") || key == QLatin1String("availableFunctionPaneNames")
           || key.endsWith(QLatin1String("_layoutGridPath")) || key == QLatin1String("baseFontData");
}

} // namespace

// ---- BaseReportFunctionPaneController ----

BaseReportFunctionPaneController::BaseReportFunctionPaneController(const FunctionPaneDescriptionPtr& description,
                                                                   const ReportPaneDefinition& definition)
    : BaseOptionsAndFontsFunctionPaneController(description), m_definition(definition)
{
}

BaseReportFunctionPaneController::~BaseReportFunctionPaneController()
{
    // The name prompt may outlive the pane. Clearing its delegate keeps it from calling
    // saveChanges() on a destroyed object; the QPointer is already null when the prompt went
    // first.
    if (m_saveSheet)
        m_saveSheet->setDelegate(nullptr);
}

QVariant BaseReportFunctionPaneController::classDefaultValueForKey(const QString& key) const
{
    // The definition is held by reference, not copied, so it has to outlive the pane.
    return m_definition.defaultValueForKey(key);
}

// Returns the content view first and, when there is something to set, the options view second. The
// options view is put together top down: generated controls, the extra view, the event selector,
// the history selector.
QList<QObject*> BaseReportFunctionPaneController::buildNibObjects()
{
    QList<QObject*> objects;
    QWidget* content = createContentView();
    content->setObjectName(QStringLiteral("contentView"));
    objects.append(content);
    QWidget* extra = buildExtraOptionsView();
    // A pane without options, selectors or extra view gets no options view, so callers must cope
    // with a list of one object.
    if (m_definition.options.empty() && !m_definition.hasEventSelector && !m_definition.hasHistorySelector && !extra)
        return objects;

    auto* options = new QWidget;
    options->setObjectName(QStringLiteral("optionsView"));
    auto* layout = new QVBoxLayout(options);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    // The options view is also the parent of the bindings object, which therefore lives as long as
    // the controls it binds.
    auto* bindings = new UIBindingsController(options, options);
    for (const ReportPaneOption& option : m_definition.options) {
        // Options that the extra view edits itself are not repeated in the form.
        if (extra && extra->findChild<QWidget*>(option.key))
            continue;
        // The title is looked up by a key made from the option's own: an option
        // "includeSourceReferences" would need the text
        // "_BaseReportFunctionPaneController_Option_includeSourceReferences". A new option needs
        // such an entry.
        const QString title = ReportPanesSupport::appString(QStringLiteral("_BaseReportFunctionPaneController_Option_") + option.key);
        QWidget* control = nullptr;
        switch (option.kind) {
        case ReportPaneOption::Kind::Bool:
            // A check box carries its own title, so its row has no separate label, unlike the spin
            // box and the combo box.
            control = new QCheckBox(title);
            form->addRow(control);
            break;
        case ReportPaneOption::Kind::Integer: {
            auto* spin = new QSpinBox;
            // The range is set before the control is bound below, so a bound value meets the
            // option's limits and not the default 0 to 99 of QSpinBox.
            spin->setRange(option.minimum, option.maximum);
            control = spin;
            form->addRow(title, control);
            break;
        }
        case ReportPaneOption::Kind::Choice: {
            auto* combo = new QComboBox;
            // Items are added in the order of choiceKeys, so an item's index is its position
            // there. The texts are translated, which makes them unfit for identifying a choice.
            for (const QString& choice : option.choiceKeys)
                combo->addItem(ReportPanesSupport::appString(choice));
            control = combo;
            form->addRow(title, control);
            break;
        }
        }
        // The object name equals the setting's key, so the control can be found by that key, just
        // as controls in the extra view are.
        control->setObjectName(option.key);
        bindings->bindWidget(control, option.key);
    }
    if (extra) {
        // The extra view is created without a parent; from here on the options view owns it.
        extra->setParent(options);
        layout->addWidget(extra);
        // Second pass over the same options: those skipped in the form are bound here to the
        // control of that name. findChild looks at descendants, so a control has to sit inside the
        // extra view and cannot be the extra view itself.
        for (const ReportPaneOption& option : m_definition.options)
            if (QWidget* control = extra->findChild<QWidget*>(option.key))
                bindings->bindWidget(control, option.key);
    }
    if (m_definition.hasEventSelector) {
        auto* events = new EventSelectorView(options);
        events->setObjectName(QStringLiteral("eventSelectorView"));
        layout->addWidget(events);
    }
    if (m_definition.hasHistorySelector) {
        auto* history = new HistoryDatabaseCategorySelectorView(QRectF(0, 0, 300, 200), options);
        layout->addWidget(history);
    }
    setUIBindingsController(bindings);
    objects.append(options);
    return objects;
}

QWidget* BaseReportFunctionPaneController::buildExtraOptionsView()
{
    return nullptr;
}

void BaseReportFunctionPaneController::nibDidLoad()
{
    // Set before the base class's load step runs, so that step already finds the selector in this
    // mode. A pane without an event selector skips it.
    if (EventSelectorView* events = eventSelectorView())
        events->setUsesAllEventsAsStandard(true);
    BaseOptionsAndFontsFunctionPaneController::nibDidLoad();
}

ManagedObject* BaseReportFunctionPaneController::localRecord(const QString& key) const
{
    return EditingSupport::recordOfDescription(functionPaneDescription().get(), key);
}

// Collects what the generator needs, key by key. Records come from the local attributes, enabled
// events and history categories from their selector views, and other keys from the settings. A
// source that is absent leaves its key out instead of inserting an empty value, so the generator
// can tell "not given" from "given as empty".
QVariantMap BaseReportFunctionPaneController::reportDescription() const
{
    QVariantMap description;
    for (const QString& key : m_definition.descriptionKeys) {
        if (key == kPersonObject || key == kFamilyObject) {
            // With nobody chosen, or a record that cannot be found, the key stays out and the
            // generator has to cope without it.
            if (ManagedObject* record = localRecord(key))
                description.insert(key, record->variant());
        } else if (key == kEnabledEvents) {
            if (EventSelectorView* events = eventSelectorView()) {
                QStringList identifiers(events->enabledEventsIdentifiers().begin(), events->enabledEventsIdentifiers().end());
                // Sorting makes the list depend on the selection alone, not on the order in which
                // the selector hands out its identifiers.
                std::sort(identifiers.begin(), identifiers.end());
                description.insert(key, identifiers);
            }
        } else if (key == kEnabledHistory) {
            if (HistoryCategorySelectorInterface* history = historyCategorySelectorView())
                description.insert(key, history->enabledCategories());
        } else {
            // A setting without value (nothing stored, no default) leaves the generator's own default.
            const QVariant value = valueForKey(key);
            if (value.isValid())
                description.insert(key, value);
        }
    }
    // Runs last, so the pane's own hook sees the collected values and can replace or remove them.
    if (m_definition.adjustDescription)
        m_definition.adjustDescription(this, description);
    return description;
}

// Makes the page in one go on the calling thread. Without a report view, a context or a generator
// factory it returns without counting as a build, so a later rebuildSoonUnlessBuilt() still has
// its effect.
void BaseReportFunctionPaneController::rebuild()
{
    ReportViewInterface* view = reportView();
    ManagedObjectContext* context = managedObjectContext();
    if (!view || !context || !m_definition.makeGenerator)
        return;
    // The progress of a long page lets timers run: a rebuild asked for meanwhile follows this one.
    if (m_rebuilding) {
        // One flag is enough for many requests: if three settings change while a page is being
        // made, a single further run follows, and it reads the settings as they are then.
        m_rebuildAgain = true;
        return;
    }
    m_rebuilding = true;
    // A new generator for this run, so no state carries over from the page before. The switches
    // below must be set before the page is generated.
    std::unique_ptr<BaseReportGenerator> generator = m_definition.makeGenerator(context);
    if (m_definition.setsIncludeSourceReferences)
        generator->setIncludeSourceReferences(valueForKey(QStringLiteral("includeSourceReferences")).toBool());
    // Shown in the program, a chart too large for the page links to the chart itself.
    generator->dataProvider()->setOffersChartLinks(true);
    // The view keeps this handler after rebuild() has returned, so it holds the pane weakly and
    // ignores a click once the pane is gone.
    view->setChartLinkHandler([self = QPointer<BaseReportFunctionPaneController>(this)](const QUrl& link) {
        if (self)
            self->openChartLink(link);
    });
    const QString title = m_definition.displayName(functionPaneDescription().get());
    // The page takes the main thread while it is made: the hint of the page before goes at once, and
    // a page that takes long shows its progress.
    view->setMakingReport(true);
    std::unique_ptr<ProgressWindow> progress;
    QElapsedTimer making;
    making.start();
    // Held weakly because timers can run during generation and the window may close meanwhile; the
    // progress handler checks it again before opening anything over it.
    QPointer<QWidget> window = contentView() ? contentView()->window() : nullptr;
    generator->setProgressHandler([&](double done) {
        // The time is checked only when the generator reports progress. With the limit at 400 ms,
        // reports at 150 and 390 ms show nothing and one at 410 ms opens the window; a page
        // finished at 300 ms never shows it. A hidden window gets none either.
        if (!progress && making.elapsed() >= showProgressAfterMs() && window && window->isVisible()) {
            progress = std::make_unique<ProgressWindow>(window);
            progress->setHeadlineTextString(Format::stringWithFormat(
                ReportPanesSupport::appString(QStringLiteral("_BaseReportFunctionPaneController_MakingReport")), title));
            progress->open();
        }
        if (progress)
            progress->setProgress(float(done));
    });
    const std::optional<QString> html = generator->generatePageWithDescription(reportDescription());
    // The handler refers to local variables of this method (progress, making, window, title), so
    // it is removed before they go out of scope.
    generator->setProgressHandler({});
    view->setMakingReport(false);
    if (progress)
        progress->close();
    view->setReportTitle(title);
    // A generator without a result yields an empty string, which replaces the old page instead of
    // leaving it there under the new title. The provider goes along with the HTML, and the export
    // actions later fetch it back from the view.
    view->setHTMLString(html.value_or(QString()), generator->dataProvider());
    // An empty result counts too: the number says that a run was completed, not that a page came
    // out.
    ++m_rebuildCount;
    // Has to be cleared before the call below; otherwise the nested rebuild() would take itself
    // for a repeated request and return at once.
    m_rebuilding = false;
    // Reads and resets the flag in one step, so the following run starts clean and repeats only if
    // it is asked to again.
    if (std::exchange(m_rebuildAgain, false))
        rebuild();
}

namespace {
// One value for the whole program: a test that lowers it affects the panes that exist already and
// has to restore it afterwards.
int g_showProgressAfterMs = 400;
}

int BaseReportFunctionPaneController::showProgressAfterMs()
{
    return g_showProgressAfterMs;
}

void BaseReportFunctionPaneController::setShowProgressAfterMsForTesting(int milliseconds)
{
    g_showProgressAfterMs = milliseconds;
}

// Resolves the link to a person and appends a chart pane for that person to the path. A link
// without a person URI, a record that is no Person, or a pane outside a container does nothing.
void BaseReportFunctionPaneController::openChartLink(const QUrl& link)
{
    const QString uri = ReportViewDataProvider::personURIOfChartLink(link);
    ManagedObjectContext* context = managedObjectContext();
    auto* person = context && !uri.isEmpty() ? dynamic_cast<Person*>(context->objectForURIString(uri)) : nullptr;
    PathPaneContainerController* controller = pathPaneContainerController();
    if (!person || !controller)
        return;
    auto description = FunctionPaneDescription::create(QStringLiteral("HourglassDiagramPane"), context);
    // The new pane takes its person from its local attributes, so the record must be stored before
    // the pane is appended.
    description->localFunctionPaneAttributes().insert(QStringLiteral("personObject"), person->variant());
    controller->appendFunctionPaneWithFunctionPaneDescription(description);
}

void BaseReportFunctionPaneController::rebuildSoonUnlessBuilt()
{
    QPointer<BaseReportFunctionPaneController> self(this);
    // A zero timer fires once control is back in the event loop, after the current loading steps.
    // The count is read then and not now, so a report made meanwhile by the list's first selection
    // prevents a second one.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_rebuildCount == 0)
            self->rebuild();
    });
}

void BaseReportFunctionPaneController::eventSelectorChanged()
{
    rebuild();
}

void BaseReportFunctionPaneController::historyCategorySelectorChanged()
{
    rebuild();
}

void BaseReportFunctionPaneController::preferenceValueForKeyHasBeenChanged(const QString& key)
{
    // The base class is told about every key, layout keys included; only the rebuild is left out
    // for those.
    BaseOptionsAndFontsFunctionPaneController::preferenceValueForKeyHasBeenChanged(key);
    if (!isLayoutKey(key))
        rebuild();
}

QWidget* BaseReportFunctionPaneController::objectForPrinting()
{
    ReportViewInterface* view = reportView();
    return view ? view->widget() : nullptr;
}

QWidget* BaseReportFunctionPaneController::mainContentView() const
{
    ReportViewInterface* view = reportView();
    return view ? view->widget() : nullptr;
}

MyDocument* BaseReportFunctionPaneController::document() const
{
    // Null in two cases: the pane is in no container, or the container's document is of another
    // type than MyDocument.
    PathPaneContainerController* controller = pathPaneContainerController();
    return controller ? dynamic_cast<MyDocument*>(controller->document()) : nullptr;
}

QPageLayout BaseReportFunctionPaneController::documentPageLayout() const
{
    MyDocument* doc = document();
    // Without a document this is a default-constructed QPageLayout, which Qt regards as invalid,
    // so users of the result must accept such a layout.
    return doc ? doc->pageLayout() : QPageLayout();
}

void BaseReportFunctionPaneController::populateBottomButtonBar(ButtonBar* bar)
{
    // Called before the null check, so the base class gets its turn in either case, and its items
    // are added ahead of the report buttons.
    BaseOptionsAndFontsFunctionPaneController::populateBottomButtonBar(bar);
    if (!bar)
        return;
    // Builds a button from image, width, action and tool tip key and adds it to the bar. The
    // action is a pointer to a member function without arguments, so a new button needs just such
    // a method and one more call here.
    auto add = [this, bar](const char* image, int width, void (BaseReportFunctionPaneController::*action)(),
                           const char* tip, const char* name) {
        auto* button = new ButtonBarButton(QString::fromLatin1(image),
                                           ReportPanesSupport::appString(QString::fromLatin1(tip)),
                                           [this, action](ButtonBarButton*) { (this->*action)(); }, width);
        button->setObjectName(QString::fromLatin1(name));
        bar->addView(button, true, false);
        return button;
    };
    // The buttons are kept in QPointers because the bar may delete them; the accessors and
    // saveAsPDF() then see null.
    m_printReportButton = add("PrintButton.png", 24, &BaseReportFunctionPaneController::printReport,
                              "_BaseReportFunctionPaneController_PrintReportButtonToolTip", "printReportButton");
    m_editReportButton = add("EditGraphicsButton.png", 24, &BaseReportFunctionPaneController::editReport,
                             "_BaseReportFunctionPaneController_EditReportButtonToolTip", "editReportButton");
    m_saveReportButton = add("SaveToHardDiskButton.png", 24, &BaseReportFunctionPaneController::saveReport,
                             "_BaseReportFunctionPaneController_SaveReportButtonToolTip", "saveReportButton");
    bar->addEmtpySpace(30, false);
    m_saveAsHTMLReportButton = add("SaveAsHTMLIcon.png", 28, &BaseReportFunctionPaneController::saveAsHTML,
                                   "_BaseReportFunctionPaneController_SaveAsHTMLButtonToolTip", "saveAsHTMLReportButton");
    m_savePDFReportButton = add("SaveAsPDFIcon.png", 28, &BaseReportFunctionPaneController::saveAsPDF,
                                "_BaseReportFunctionPaneController_SaveAsPDFButtonToolTip", "savePDFReportButton");
}

void BaseReportFunctionPaneController::printReport()
{
    if (MyDocument* doc = document())
        doc->printDocument();
}

// Opens the current page in a report editor. The editor works on a SavedReport record, so that
// record is created first and taken back if no editor appears.
void BaseReportFunctionPaneController::editReport()
{
    ReportViewInterface* view = reportView();
    if (!view || !managedObjectContext())
        return;
    // Provider and title are taken now, before the HTML is requested, so they belong to the page
    // shown at the click even if a rebuild happens before the callback.
    ReportViewDataProviderPtr provider = view->dataProvider();
    const QString title = m_definition.displayName(functionPaneDescription().get());
    QPointer<BaseReportFunctionPaneController> self(this);
    view->htmlString([self, provider, title](const QString& html) {
        // The callback may come later, when the pane has been closed or has lost its context; then
        // no record is created.
        if (!self || !self->managedObjectContext())
            return;
        ManagedObjectContext* context = self->managedObjectContext();
        auto* report = dynamic_cast<SavedReport*>(context->insertNewObjectForEntityForName(QStringLiteral("SavedReport")));
        if (!report)
            return;
        report->setValue(title, QStringLiteral("title"));
        report->setValue(provider ? provider->providerAsData() : QByteArray(), QStringLiteral("dataProviderData"));
        // The document is preferred as the one to open the editor. A window without a document
        // uses the shell's hook if one is installed, and otherwise editor stays null and the
        // record is deleted below.
        QObject* editor = nullptr;
        if (MyDocument* doc = self->document())
            editor = doc->newReportEditorForHTMLString(html, report);
        else if (ShellHooks::shared().newReportEditor)
            editor = ShellHooks::shared().newReportEditor(nullptr, html, report);
        if (auto* reportEditor = qobject_cast<ReportEditorWindowController*>(editor)) {
            // The record is already in the context although the user has saved nothing yet, so
            // discarding in the editor has to remove it.
            reportEditor->setDeletesSavedChartIfDiscarded(true);
        } else {
            // No editor: nothing may stay behind.
            context->deleteObject(report);
        }
    });
}

// Only asks for a name, with the pane's display name as the suggestion. The record is written in
// saveChanges(), which the prompt calls through its delegate.
void BaseReportFunctionPaneController::saveReport()
{
    auto* sheet = new CustomSaveSheetController(m_definition.displayName(functionPaneDescription().get()));
    sheet->setMessageText(ReportPanesSupport::appString(QStringLiteral("_ReportEditor_SaveMessageText")));
    sheet->setInformativeText(ReportPanesSupport::appString(QStringLiteral("_ReportEditor_SaveInformativeText")));
    sheet->setDelegate(this);
    sheet->setDiscardButtonHidden(true);
    // Stored before the prompt opens, since saveChanges() reads the chosen name from it and does
    // nothing without it.
    m_saveSheet = sheet;
    QWidget* view = contentView();
    sheet->openSheetForWindow(view ? view->window() : nullptr);
}

// Stores the page under the name from the prompt. It returns true on each path, also when there
// was nothing to save; the record itself is inserted in the callback, once the HTML has arrived.
bool BaseReportFunctionPaneController::saveChanges()
{
    ReportViewInterface* view = reportView();
    if (!view || !m_saveSheet || !managedObjectContext())
        return true;
    // Name and provider data are copied out here because prompt, provider or page may have changed
    // by the time the callback runs.
    const QString title = m_saveSheet->saveName();
    const QByteArray providerData = view->dataProvider() ? view->dataProvider()->providerAsData() : QByteArray();
    QPointer<BaseReportFunctionPaneController> self(this);
    view->htmlString([self, title, providerData](const QString& html) {
        if (!self || !self->managedObjectContext())
            return;
        auto* report = dynamic_cast<SavedReport*>(
            self->managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("SavedReport")));
        if (!report)
            return;
        report->setValue(title, QStringLiteral("title"));
        // Unlike editReport(), which passes the HTML to the editor, this stores it in the record
        // directly.
        report->setHTMLString(html);
        report->setValue(providerData, QStringLiteral("dataProviderData"));
    });
    return true;
}

void BaseReportFunctionPaneController::saveAsHTML()
{
    ReportViewInterface* view = reportView();
    if (!view)
        return;
    // Checked before the view is asked to save, so that an empty pane gives a message and no file.
    if (!view->hasValidHTMLString()) {
        ReportPanesSupport::showError(contentView() ? contentView()->window() : nullptr,
                                      ReportPanesSupport::appString(QStringLiteral("_BaseReportFunctionPaneController_NothingToExport")));
        return;
    }
    view->saveAsHTML(contentView() ? contentView()->window() : nullptr);
}

BaseReportFunctionPaneController::BusySign::BusySign(QWidget* button) : m_button(button)
{
    // Qt keeps override cursors on a stack, so this call needs exactly one matching
    // restoreOverrideCursor(), which end() provides.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    if (m_button)
        m_button->setEnabled(false);
}

BaseReportFunctionPaneController::BusySign::~BusySign()
{
    end();
}

void BaseReportFunctionPaneController::BusySign::end()
{
    // end() is called by the finished callback and again by the destructor. Without this check the
    // second call would take a cursor off the stack that somebody else had set.
    if (m_ended)
        return;
    m_ended = true;
    QApplication::restoreOverrideCursor();
    // The button may have been deleted together with its pane while the PDF was made; the QPointer
    // is null then.
    if (m_button)
        m_button->setEnabled(true);
}

void BaseReportFunctionPaneController::setPDFMakerForTesting(PDFMaker maker)
{
    // Passing an empty maker brings the default back into use.
    pdfMakerSeam() = std::move(maker);
}

void BaseReportFunctionPaneController::setDefaultPDFMaker(PDFMaker maker)
{
    defaultPDFMaker() = std::move(maker);
}

void BaseReportFunctionPaneController::saveAsPDF()
{
    ReportViewInterface* view = reportView();
    if (!view)
        return;
    if (!view->hasValidHTMLString()) {
        // No page to export: empty data takes the same way as a failed run and ends in the same
        // message.
        pdfGenerationFinishedWithData({});
        return;
    }
    QPointer<BaseReportFunctionPaneController> self(this);
    // Window, layout and title are fetched while the pane surely exists, because the callbacks
    // below may have to finish without it.
    QPointer<QWidget> window = contentView() ? contentView()->window() : nullptr;
    const QPageLayout layout = documentPageLayout();
    const QString title = m_definition.displayName(functionPaneDescription().get());
    // A long report takes a while to lay out: the maker shows its progress, the cursor says so and the
    // button cannot start a second run, until the result (or its loss) arrives. The result does not
    // depend on the pane: switching panes meanwhile still ends in the save panel.
    auto busy = std::make_shared<BusySign>(m_savePDFReportButton.data());
    view->htmlStringForPrinting([self, window, layout, title, busy](const QString& html) {
        auto done = [self, window, busy, title](const QByteArray& data) {
            // Ended before the result is shown, so the save panel or the error message opens with
            // the normal cursor and the button enabled again.
            busy->end();
            if (self)
                self->pdfGenerationFinishedWithData(data);
            else
                offerPDF(window, data, title);
        };
        // A maker installed for a test takes precedence. The reference is to the stored function
        // itself, so nothing is copied.
        const PDFMaker& maker = pdfMakerSeam() ? pdfMakerSeam() : defaultPDFMaker();
        if (maker)
            maker(html, layout, title, window, done);
        else
            done({});
    });
}

void BaseReportFunctionPaneController::pdfGenerationFinishedWithData(const QByteArray& data)
{
    offerPDF(contentView() ? contentView()->window() : nullptr, data, m_definition.displayName(functionPaneDescription().get()));
}

// Static and independent of a pane, since it also serves when the pane has been closed during the
// run. The title is the suggested file name.
void BaseReportFunctionPaneController::offerPDF(QWidget* window, const QByteArray& data, const QString& title)
{
    // Nothing to write: say so rather than offer a file that would stay empty.
    if (data.isEmpty()) {
        ReportPanesSupport::showError(window, ReportPanesSupport::appString(QStringLiteral("_BaseReportFunctionPaneController_PDFFailed")));
        return;
    }
    const QString path = ReportPanesSupport::runSavePanel(window, QStringLiteral("pdf"), title);
    // No path chosen: it ends without a message, as nothing has failed.
    if (path.isEmpty())
        return;
    QString error;
    if (!ReportPanesSupport::writeFileAtomically(path, data, &error))
        ReportPanesSupport::showError(window, ReportPanesSupport::appString(QStringLiteral("_ReportView_SaveFailed")), error);
}

// ---- BaseFullsizeReportFunctionPaneController ----

BaseFullsizeReportFunctionPaneController::~BaseFullsizeReportFunctionPaneController() = default;

QWidget* BaseFullsizeReportFunctionPaneController::createContentView()
{
    // The plain pointer does not own the view; it stays valid as long as the view's widget, which
    // is handed out as the content view.
    m_reportView = ReportViewInterface::create();
    m_reportView->setUserEditable(false);
    m_reportView->setPageLayout(documentPageLayout());
    return m_reportView->widget();
}

void BaseFullsizeReportFunctionPaneController::nibDidLoad()
{
    BaseReportFunctionPaneController::nibDidLoad();
    // There is no list whose selection could start the first report, so it is made right here,
    // once the options are loaded.
    rebuild();
}

// ---- BasePersonSelectReportFunctionPaneController ----

QVariant BasePersonSelectReportFunctionPaneController::classDefaultValueForKey(const QString& key) const
{
    // The same two sub-views are offered and opened by default: report and list. Keys not handled
    // here go on to the definition's defaults.
    if (key == QLatin1String("availableFunctionPaneNames") || key == QLatin1String("openFunctionPaneNames"))
        return QStringList{kDiagram, QStringLiteral("SharedSubView_PersonList")};
    if (key == kDiagram + QStringLiteral("_layoutGridPath"))
        return QStringLiteral("L;0.8;V");
    if (key == QLatin1String("SharedSubView_PersonList_layoutGridPath"))
        return QStringLiteral("R");
    return BaseReportFunctionPaneController::classDefaultValueForKey(key);
}

QWidget* BasePersonSelectReportFunctionPaneController::createContentView()
{
    auto* view = new FunctionPaneContainerView(QRectF(0, 0, 300, 300));
    view->setFunctionPaneController(this);
    // Kept before the sub-views are looked up by name; reportView() and personList() return null
    // as long as it is unset.
    m_containerView = view;
    return view;
}

ReportViewInterface* BasePersonSelectReportFunctionPaneController::reportView() const
{
    // Looked up by name at each call instead of being cached, so it is null until the sub-view
    // exists. A rebuild() asked for that early returns without effect.
    auto* diagram = m_containerView ? dynamic_cast<PersonSelectReportFunctionPaneControllerDiagram*>(
                                          m_containerView->functionPaneSubViewControllerWithName(kDiagram))
                                    : nullptr;
    return diagram ? diagram->reportView() : nullptr;
}

SharedSubView_PersonList* BasePersonSelectReportFunctionPaneController::personList() const
{
    return m_containerView ? dynamic_cast<SharedSubView_PersonList*>(
                                 m_containerView->functionPaneSubViewControllerWithName(QStringLiteral("SharedSubView_PersonList")))
                           : nullptr;
}

void BasePersonSelectReportFunctionPaneController::nibDidLoad()
{
    BaseReportFunctionPaneController::nibDidLoad();
    // Loading may already have brought a first selection and with it a report; the delayed call
    // covers the case that it did not.
    rebuildSoonUnlessBuilt();
}

Person* BasePersonSelectReportFunctionPaneController::selectedPerson() const
{
    SharedSubView_PersonList* list = personList();
    return list ? list->selectedPerson() : nullptr;
}

void BasePersonSelectReportFunctionPaneController::setSelectedPerson(Person* person)
{
    // Without a list the call has no effect; the person is not remembered for later.
    if (SharedSubView_PersonList* list = personList())
        list->setSelectedPerson(person);
}

// The order matters: the attribute is written first because the display name and rebuild() are
// worked out afterwards, and reportDescription() reads the person from that attribute.
void BasePersonSelectReportFunctionPaneController::personListDidSelectPerson(Person* person)
{
    QVariantMap& attributes = functionPaneDescription()->localFunctionPaneAttributes();
    if (person) {
        attributes.insert(kPersonObject, person->variant());
        // Remembered beyond this pane, which is what personToSelectInitiallyForPersonList() asks
        // for first. Clearing the selection removes the attribute but leaves the remembered person
        // as it is.
        ChosenPerson::remember(person, functionPaneDescription().get());
    } else {
        attributes.remove(kPersonObject);
    }
    if (PathPaneContainerController* controller = pathPaneContainerController())
        controller->manualUpdateForDisplayNameChange();
    rebuild();
}

Person* BasePersonSelectReportFunctionPaneController::personToSelectInitiallyForPersonList(QObject*)
{
    // Charts and reports of another kind open on the person chosen last.
    if (Person* chosen = ChosenPerson::personToOpen(functionPaneDescription().get(), kPersonObject))
        return chosen;
    // Fallback to the person in this pane's own attributes; null when there is none or the record
    // is not a Person.
    return dynamic_cast<Person*>(localRecord(kPersonObject));
}

void BasePersonSelectReportFunctionPaneController::personListDidClickEditButtonForPerson(Person* person)
{
    PathPaneContainerController* controller = pathPaneContainerController();
    if (!person || !controller)
        return;
    FunctionPaneDescriptionPtr next = FunctionPaneDescription::create(QStringLiteral("EditPersonPane"), managedObjectContext());
    // Tells the edit pane whom to edit, so it must be in place before the pane is appended to the
    // path.
    next->localFunctionPaneAttributes().insert(kPersonObject, person->variant());
    controller->appendFunctionPaneWithFunctionPaneDescription(next);
}

// ---- BaseFamilySelectReportFunctionPaneController ----

QVariant BaseFamilySelectReportFunctionPaneController::classDefaultValueForKey(const QString& key) const
{
    // Counterpart of the person layout, with the family list as second sub-view. The list's name
    // appears here, in its layout key below and in familyList(), and the three have to agree.
    if (key == QLatin1String("availableFunctionPaneNames") || key == QLatin1String("openFunctionPaneNames"))
        return QStringList{kDiagram, QStringLiteral("SharedSubView_FamilyList")};
    if (key == kDiagram + QStringLiteral("_layoutGridPath"))
        return QStringLiteral("L;0.8;V");
    if (key == QLatin1String("SharedSubView_FamilyList_layoutGridPath"))
        return QStringLiteral("R");
    return BaseReportFunctionPaneController::classDefaultValueForKey(key);
}

QWidget* BaseFamilySelectReportFunctionPaneController::createContentView()
{
    auto* view = new FunctionPaneContainerView(QRectF(0, 0, 300, 300));
    view->setFunctionPaneController(this);
    m_containerView = view;
    return view;
}

ReportViewInterface* BaseFamilySelectReportFunctionPaneController::reportView() const
{
    // The family layout uses the same report sub-view class and name as the person layout, in
    // spite of the "Person" in them.
    auto* diagram = m_containerView ? dynamic_cast<PersonSelectReportFunctionPaneControllerDiagram*>(
                                          m_containerView->functionPaneSubViewControllerWithName(kDiagram))
                                    : nullptr;
    return diagram ? diagram->reportView() : nullptr;
}

SharedSubView_FamilyList* BaseFamilySelectReportFunctionPaneController::familyList() const
{
    return m_containerView ? dynamic_cast<SharedSubView_FamilyList*>(
                                 m_containerView->functionPaneSubViewControllerWithName(QStringLiteral("SharedSubView_FamilyList")))
                           : nullptr;
}

void BaseFamilySelectReportFunctionPaneController::nibDidLoad()
{
    BaseReportFunctionPaneController::nibDidLoad();
    // Makes the first page even if the family list selects nothing while loading.
    rebuildSoonUnlessBuilt();
}

Family* BaseFamilySelectReportFunctionPaneController::selectedFamily() const
{
    SharedSubView_FamilyList* list = familyList();
    return list ? list->selectedFamily() : nullptr;
}

void BaseFamilySelectReportFunctionPaneController::setSelectedFamily(Family* family)
{
    if (SharedSubView_FamilyList* list = familyList())
        list->setSelectedFamily(family);
}

// Stores the family before the display name is refreshed and the report rebuilt, as both follow
// it. In contrast to persons, the choice is kept in this pane's attributes alone and not shared
// with other panes.
void BaseFamilySelectReportFunctionPaneController::familyListDidSelectFamily(Family* family)
{
    QVariantMap& attributes = functionPaneDescription()->localFunctionPaneAttributes();
    if (family)
        attributes.insert(kFamilyObject, family->variant());
    else
        attributes.remove(kFamilyObject);
    if (PathPaneContainerController* controller = pathPaneContainerController())
        controller->manualUpdateForDisplayNameChange();
    rebuild();
}

Family* BaseFamilySelectReportFunctionPaneController::familyToSelectInitially()
{
    // Null when the pane has no stored family or the stored record is of another type; no
    // last-chosen family is consulted.
    return dynamic_cast<Family*>(localRecord(kFamilyObject));
}

// Opens the edit pane next in the path. The list calls it because
// implementsFamilyListDidClickEditButtonForFamily() answers true; a null family or a missing
// container does nothing.
void BaseFamilySelectReportFunctionPaneController::familyListDidClickEditButtonForFamily(Family* family)
{
    PathPaneContainerController* controller = pathPaneContainerController();
    if (!family || !controller)
        return;
    FunctionPaneDescriptionPtr next = FunctionPaneDescription::create(QStringLiteral("EditFamilyPane"), managedObjectContext());
    next->localFunctionPaneAttributes().insert(kFamilyObject, family->variant());
    controller->appendFunctionPaneWithFunctionPaneDescription(next);
}

// ---- PersonSelectReportFunctionPaneControllerDiagram ----

PersonSelectReportFunctionPaneControllerDiagram::PersonSelectReportFunctionPaneControllerDiagram(
    FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

PersonSelectReportFunctionPaneControllerDiagram::~PersonSelectReportFunctionPaneControllerDiagram() = default;

QVariant PersonSelectReportFunctionPaneControllerDiagram::defaultValueForKeyOfClass(const QString& key)
{
    // The size is stored as text, like other settings, so 200 by 200 goes through GeometryText.
    // Other keys are left to the base class.
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(200, 200));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

QWidget* PersonSelectReportFunctionPaneControllerDiagram::buildContentViewInCode()
{
    m_reportView = ReportViewInterface::create();
    m_reportView->setUserEditable(false);
    // The page layout belongs to the document, which this sub-view reaches through its pane. If
    // the pane is not a report pane, the view keeps the layout it was created with.
    if (auto* pane = dynamic_cast<BaseReportFunctionPaneController*>(functionPane()))
        m_reportView->setPageLayout(pane->documentPageLayout());
    return m_reportView->widget();
}
