#pragma once

#include "reportpanes/ReportPaneDefinition.h"
#include "reportpanes/ReportViewInterface.h"

#include "editing/SharedSubView_FamilyList.h"
#include "editing/SharedSubView_PersonList.h"
#include "panes/BaseFunctionPaneContainerSubViewController.h"
#include "panes/BaseOptionsAndFontsFunctionPaneController.h"

#include "shell/CustomSaveSheetController.h"

#include <QByteArray>
#include <QPointer>

class FunctionPaneContainerView;
class MyDocument;
class QUrl;
class ReportEditorWindowController;

// What every report pane shares: regenerating the report from the pane's settings (rebuild), and
// the bottom bar's print, edit, save, HTML and PDF buttons. The concrete panes differ only in their
// ReportPaneDefinition; the three bases below choose the layout.
class BaseReportFunctionPaneController : public BaseOptionsAndFontsFunctionPaneController,
                                         public CustomSaveSheetDelegate
{
    Q_OBJECT
public:
    BaseReportFunctionPaneController(const FunctionPaneDescriptionPtr& description, const ReportPaneDefinition& definition);
    ~BaseReportFunctionPaneController() override;

    [[nodiscard]] const ReportPaneDefinition& definition() const { return m_definition; }
    [[nodiscard]] QString nibName() const override { return m_definition.nibName; }
    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;
    void nibDidLoad() override;

    // The report view; none in this base.
    [[nodiscard]] virtual ReportViewInterface* reportView() const { return nullptr; }
    // Builds the pane's content (the report view or the sub-view container); the pane owns it.
    [[nodiscard]] virtual QWidget* createContentView() = 0;

    // Regenerates the report from the settings as they are now.
    virtual void rebuild();
    // A list layout's first report comes with the list's first selection. A list that selects nobody
    // (no start person), or selects before the report view is there, would leave the page blank: the
    // report is made once anyway, which shows the not-enough-data hint when nobody is chosen.
    void rebuildSoonUnlessBuilt();
    [[nodiscard]] QVariantMap reportDescription() const;
    [[nodiscard]] int rebuildCount() const { return m_rebuildCount; }
    // A page that takes longer than this (400 ms) to make shows its progress.
    [[nodiscard]] static int showProgressAfterMs();
    static void setShowProgressAfterMsForTesting(int milliseconds);
    // Opens the chart a link of the page names (the hourglass chart of a person) as the next pane.
    void openChartLink(const QUrl& link);

    void populateBottomButtonBar(ButtonBar* bar) override;
    void eventSelectorChanged() override;
    void historyCategorySelectorChanged() override;
    void preferenceValueForKeyHasBeenChanged(const QString& key) override;
    // The web view scrolls itself.
    [[nodiscard]] bool outerScrollViewForPane() override { return false; }
    [[nodiscard]] QWidget* objectForPrinting() override;
    [[nodiscard]] QWidget* mainContentView() const override;

    // The buttons' actions.
    void printReport();
    void editReport();
    void saveReport();
    void saveAsHTML();
    void saveAsPDF();
    void pdfGenerationFinishedWithData(const QByteArray& data);
    // The save panel for a finished PDF on `window` (also when the pane that asked for it is gone).
    static void offerPDF(QWidget* window, const QByteArray& data, const QString& title = {});

    // The name prompt's Save.
    bool saveChanges() override;
    [[nodiscard]] CustomSaveSheetController* saveSheet() const { return m_saveSheet.data(); }

    [[nodiscard]] ButtonBarButton* printReportButton() const { return m_printReportButton.data(); }
    [[nodiscard]] ButtonBarButton* editReportButton() const { return m_editReportButton.data(); }
    [[nodiscard]] ButtonBarButton* saveReportButton() const { return m_saveReportButton.data(); }
    [[nodiscard]] ButtonBarButton* saveAsHTMLReportButton() const { return m_saveAsHTMLReportButton.data(); }
    [[nodiscard]] ButtonBarButton* savePDFReportButton() const { return m_savePDFReportButton.data(); }

    // The document of the pane's window (null in a window without one).
    [[nodiscard]] MyDocument* document() const;
    [[nodiscard]] QPageLayout documentPageLayout() const;
    // The PDF bytes of the page, for the export (the web engine's generator unless a test replaces it).
    // It shows its progress over `window`; `done` gets the bytes (empty when it failed) and is
    // dropped unanswered when the user cancels.
    using PDFMaker = std::function<void(const QString& html, const QPageLayout& layout, const QString& title,
                                        QWidget* window, std::function<void(const QByteArray&)> done)>;
    static void setPDFMakerForTesting(PDFMaker maker);
    // The web engine's generator, installed by its own file when the library loads.
    static void setDefaultPDFMaker(PDFMaker maker);

    // The pane's interface: the content view, and the options view with the option controls (bound
    // to the settings) and the event selector. The registered nib of every report pane builds this.
    [[nodiscard]] QList<QObject*> buildNibObjects();
    // The record the description's local attribute names, when it is still in the database.
    [[nodiscard]] ManagedObject* localRecord(const QString& key) const;

protected:
    // More option controls above the event selector; a control named after an option key is bound to
    // it instead of a generated one. None in the base.
    [[nodiscard]] virtual QWidget* buildExtraOptionsView();

private:
    const ReportPaneDefinition& m_definition;
    QPointer<ButtonBarButton> m_editReportButton;
    QPointer<ButtonBarButton> m_saveReportButton;
    QPointer<ButtonBarButton> m_printReportButton;
    QPointer<ButtonBarButton> m_saveAsHTMLReportButton;
    QPointer<ButtonBarButton> m_savePDFReportButton;

    // The busy cursor and a disabled button while a PDF is made; ends once, at the latest when dropped.
    class BusySign
    {
    public:
        explicit BusySign(QWidget* button);
        ~BusySign();
        BusySign(const BusySign&) = delete;
        BusySign& operator=(const BusySign&) = delete;
        void end();

    private:
        QPointer<QWidget> m_button;
        bool m_ended = false;
    };
    QPointer<CustomSaveSheetController> m_saveSheet;
    int m_rebuildCount = 0;
    bool m_rebuilding = false;
    bool m_rebuildAgain = false;
};

// The report view fills the pane.
class BaseFullsizeReportFunctionPaneController : public BaseReportFunctionPaneController
{
    Q_OBJECT
public:
    using BaseReportFunctionPaneController::BaseReportFunctionPaneController;
    ~BaseFullsizeReportFunctionPaneController() override;

    [[nodiscard]] ReportViewInterface* reportView() const override { return m_reportView; }
    [[nodiscard]] QWidget* createContentView() override;
    void nibDidLoad() override;

private:
    ReportViewInterface* m_reportView = nullptr; // its widget is the content view
};

// A searchable person list beside the report; the chosen person is the local attribute "personObject".
class BasePersonSelectReportFunctionPaneController : public BaseReportFunctionPaneController,
                                                     public SharedSubView_PersonListProtocol
{
    Q_OBJECT
public:
    using BaseReportFunctionPaneController::BaseReportFunctionPaneController;

    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;
    [[nodiscard]] QWidget* createContentView() override;
    [[nodiscard]] ReportViewInterface* reportView() const override;
    [[nodiscard]] FunctionPaneContainerView* functionPaneContainerView() const { return m_containerView.data(); }
    [[nodiscard]] SharedSubView_PersonList* personList() const;
    [[nodiscard]] Person* selectedPerson() const;
    void setSelectedPerson(Person* person);
    [[nodiscard]] bool showAvailableSubViewsPopUpButtonIfAvailable() override { return false; }
    [[nodiscard]] int functionPaneContainerViewStyle() override { return 1; }
    void nibDidLoad() override;

    // SharedSubView_PersonListProtocol
    void personListDidSelectPerson(Person* person) override;
    [[nodiscard]] Person* personToSelectInitiallyForPersonList(QObject* list) override;
    [[nodiscard]] bool shouldShowEditButtonInPersonsList() override { return true; }
    void personListDidClickEditButtonForPerson(Person* person) override;

private:
    QPointer<FunctionPaneContainerView> m_containerView;
};

// A searchable family list beside the report; the chosen family is the local attribute "familyObject".
class BaseFamilySelectReportFunctionPaneController : public BaseReportFunctionPaneController,
                                                     public SharedSubView_FamilyListProtocol
{
    Q_OBJECT
public:
    using BaseReportFunctionPaneController::BaseReportFunctionPaneController;

    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;
    [[nodiscard]] QWidget* createContentView() override;
    [[nodiscard]] ReportViewInterface* reportView() const override;
    [[nodiscard]] FunctionPaneContainerView* functionPaneContainerView() const { return m_containerView.data(); }
    [[nodiscard]] SharedSubView_FamilyList* familyList() const;
    [[nodiscard]] Family* selectedFamily() const;
    void setSelectedFamily(Family* family);
    [[nodiscard]] bool showAvailableSubViewsPopUpButtonIfAvailable() override { return false; }
    [[nodiscard]] int functionPaneContainerViewStyle() override { return 1; }
    void nibDidLoad() override;

    // SharedSubView_FamilyListProtocol
    void familyListDidSelectFamily(Family* family) override;
    [[nodiscard]] Family* familyToSelectInitially() override;
    [[nodiscard]] bool shouldShowEditButtonInFamiliesList() override { return true; }
    [[nodiscard]] bool implementsFamilyListDidClickEditButtonForFamily() const override { return true; }
    void familyListDidClickEditButtonForFamily(Family* family) override;

private:
    QPointer<FunctionPaneContainerView> m_containerView;
};

// The report sub-view of the two list layouts.
class PersonSelectReportFunctionPaneControllerDiagram : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    explicit PersonSelectReportFunctionPaneControllerDiagram(FunctionPaneContainerView* containerView);
    ~PersonSelectReportFunctionPaneControllerDiagram() override;

    [[nodiscard]] ReportViewInterface* reportView() const { return m_reportView; }
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] int backgroundMode() const override { return 0; }
    [[nodiscard]] bool showHeaderTab() const override { return false; }
    [[nodiscard]] int marginsForContent() const override { return 0; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    ReportViewInterface* m_reportView = nullptr; // its widget is the content view
};
