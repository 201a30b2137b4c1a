/*
 * Builds a pane of two sub-views, a form that searches the online service and a table of the hits.
 * The form creates a job with itself as delegate, hands it to the coordinator and passes cached,
 * final or failed results on to the table. The sub-views find each other by name through their
 * container, so either may be absent. The fields last searched with and the last hits are kept in
 * the pane description's local attributes and are read back when the views are built. From a row
 * of the table the user can go on to the compare pane, or to a details window if an opener is
 * registered.
 */
#include "familysearch/FamilySearchPersonSearchPane.h"

#include "familysearch/FamilySearchCoordinator.h"
#include "familysearch/FamilySearchSearchPersonsJob.h"
#include "familysearch/FamilySearchSpinningIndicator.h"

#include "panes/AppImages.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/GeometryText.h"
#include "panes/PathPaneContainerController.h"
#include "panes/PreferenceSavingArrayController.h"

#include "foundation/StringTables.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectPredicateAccess.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <tuple>

namespace {

// These names are used both in the default layout and for finding the sub-views, so both uses have
// to share one constant.
const QString kParametersName = QStringLiteral("FamilySearchPersonSearchPane_SearchParameters");
const QString kResultsName = QStringLiteral("FamilySearchPersonSearchPane_ResultsList");
const QString kLastSearchResults = QStringLiteral("lastSearchResults");
// The fields as last searched, so that going back shows what the hits were found for.
const QString kLastSearchParameters = QStringLiteral("lastSearchParameters");
const QString kMatchingScore = QStringLiteral("matchingScore");

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

QString sizeText(double width, double height)
{
    return GeometryText::stringFromSize(QSizeF(width, height));
}

FamilySearchPersonSearchPane* searchPaneOf(const BaseFunctionPaneContainerSubViewController* subView)
{
    // Null when the sub-view has no pane or belongs to another kind of pane; callers have to
    // expect that.
    return subView ? dynamic_cast<FamilySearchPersonSearchPane*>(subView->functionPane()) : nullptr;
}

std::optional<double> scoreNumber(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // The text "nan" converts without an error, but NaN compares false with everything and would
    // upset the sorting. So " 4.5 " gives 4.5, while an empty text and "nan" give nothing.
    if (!ok || std::isnan(value))
        return std::nullopt;
    return value;
}

FamilySearchPersonSearchPane_ResultsList::DetailsWidgetOpener& detailsOpener()
{
    // One opener for the whole program, empty until one is set. It is returned by reference so
    // that the setter can assign to it.
    static FamilySearchPersonSearchPane_ResultsList::DetailsWidgetOpener opener;
    return opener;
}

QList<QVariantMap> mapsOf(const QVariantList& list)
{
    QList<QVariantMap> maps;
    maps.reserve(list.size());
    // An entry that is not a map becomes an empty map, so the number of rows stays the same.
    for (const QVariant& v : list)
        maps.append(v.toMap());
    return maps;
}

} // namespace

// Pane

FamilySearchPersonSearchPane::FamilySearchPersonSearchPane(const FunctionPaneDescriptionPtr& description)
    : BaseFamilySearchPane(description)
{
}

FamilySearchPersonSearchPane::~FamilySearchPersonSearchPane() = default;

QString FamilySearchPersonSearchPane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return localized("_FamilySearchPersonSearchPaneName");
}

QImage FamilySearchPersonSearchPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    return AppImages::iconNamed(QStringLiteral("SearchListIcon.png")).pixmap(QSize(32, 32), 2.0).toImage();
}

QVariant FamilySearchPersonSearchPane::classDefaultValueForKey(const QString& key) const
{
    // Both sub-views are available and open from the start.
    if (key == QLatin1String("openFunctionPaneNames") || key == QLatin1String("availableFunctionPaneNames"))
        return QStringList{kParametersName, kResultsName};
    // The key is the sub-view's name plus a fixed suffix, so each sub-view has its own default
    // place.
    if (key == kParametersName + QLatin1String("_layoutGridPath"))
        return QStringLiteral("L;0.2;H");
    if (key == kResultsName + QLatin1String("_layoutGridPath"))
        return QStringLiteral("R");
    return BaseFamilySearchPane::classDefaultValueForKey(key);
}

QWidget* FamilySearchPersonSearchPane::buildContentViewInCode()
{
    auto* view = new FunctionPaneContainerView(QRectF(0, 0, 800, 600));
    view->setFunctionPaneController(this);
    // Remembered for the lookups below, which return null until the view has been built.
    m_containerView = view;
    return view;
}

FamilySearchPersonSearchPane_SearchParameters* FamilySearchPersonSearchPane::searchParameters() const
{
    return m_containerView ? dynamic_cast<FamilySearchPersonSearchPane_SearchParameters*>(
                                 m_containerView->functionPaneSubViewControllerWithName(kParametersName))
                           : nullptr;
}

FamilySearchPersonSearchPane_ResultsList* FamilySearchPersonSearchPane::resultsList() const
{
    return m_containerView ? dynamic_cast<FamilySearchPersonSearchPane_ResultsList*>(
                                 m_containerView->functionPaneSubViewControllerWithName(kResultsName))
                           : nullptr;
}

// Search parameters

FamilySearchPersonSearchPane_SearchParameters::FamilySearchPersonSearchPane_SearchParameters(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

FamilySearchPersonSearchPane_SearchParameters::~FamilySearchPersonSearchPane_SearchParameters()
{
    // The job holds this object as its delegate, so it has to be detached before the object goes
    // away.
    stopSearchJob();
}

QString FamilySearchPersonSearchPane_SearchParameters::subViewDisplayName()
{
    return localized("_FamilySearchPersonSearchPane_SearchParametersName");
}

QVariant FamilySearchPersonSearchPane_SearchParameters::defaultValueForKeyOfClass(const QString& key)
{
    // Minimum and maximum share the height 289: the form can grow in width only.
    if (key == QLatin1String("minFrameSize"))
        return sizeText(200, 289);
    if (key == QLatin1String("maxFrameSize"))
        return sizeText(double(FLT_MAX), 289);
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

QString FamilySearchPersonSearchPane_SearchParameters::nameForSavingPreferences() const
{
    return QStringLiteral("FamilySearchPersonSearchPane_SearchParametersV3");
}

QWidget* FamilySearchPersonSearchPane_SearchParameters::buildContentViewInCode()
{
    auto* content = new QWidget;
    // A light veil over the sub-view's dark gradient keeps the labels readable.
    content->setAutoFillBackground(true);
    QPalette veil = content->palette();
    // With an alpha of 215 out of 255 about 16 percent of the background still shows through.
    veil.setColor(QPalette::Window, QColor(255, 255, 255, 215));
    content->setPalette(veil);
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(12, 10, 12, 8);
    outer->setSpacing(8);
    // One row per subject, the two parts side by side: the sub-view is wide and low.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    int row = 0;
    // Adds a label and two fields to the next grid row. The fields are passed as references to the
    // member pointers, which are set here. The object names matter beyond the display: they are
    // the keys under which the texts are stored and restored.
    auto addRow = [&](const char* labelKey, QLineEdit*& left, const char* leftName, const char* leftPlaceholderKey,
                      QLineEdit*& right, const char* rightName, const char* rightPlaceholderKey) {
        auto* label = new QLabel(localized(labelKey));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(label, row, 0);
        int column = 1;
        // The tuples hold the addresses of the member pointers, so the assignment in the loop
        // reaches the members themselves; the buddy set after the loop needs that.
        for (auto [edit, name, placeholderKey] : {std::tuple{&left, leftName, leftPlaceholderKey}, std::tuple{&right, rightName, rightPlaceholderKey}}) {
            *edit = new QLineEdit;
            (*edit)->setObjectName(QString::fromLatin1(name));
            (*edit)->setPlaceholderText(localized(placeholderKey));
            (*edit)->setAccessibleName(label->text() + QLatin1Char(' ') + localized(placeholderKey));
            (*edit)->setClearButtonEnabled(true);
            // Return in any field searches, also while a search runs: that one is replaced.
            connect(*edit, &QLineEdit::returnPressed, this, [this] { searchNow(); });
            grid->addWidget(*edit, row, column++);
        }
        label->setBuddy(left);
        ++row;
    };
    addRow("_FamilySearchPersonSearchPane_NameLabel", m_firstName, "firstName", "_FamilySearchPersonSearchPane_GivenNamesPlaceholder",
           m_lastName, "lastName", "_FamilySearchPersonSearchPane_FamilyNamePlaceholder");
    addRow("_FamilySearchPersonSearchPane_BirthLabel", m_birthDate, "birthDate", "_FamilySearchPersonSearchPane_DatePlaceholder",
           m_birthPlace, "birthPlace", "_FamilySearchPersonSearchPane_PlacePlaceholder");
    addRow("_FamilySearchPersonSearchPane_DeathLabel", m_deathDate, "deathDate", "_FamilySearchPersonSearchPane_DatePlaceholder",
           m_deathPlace, "deathPlace", "_FamilySearchPersonSearchPane_PlacePlaceholder");
    addRow("_FamilySearchPersonSearchPane_FatherLabel", m_fatherFirstName, "fatherFirstName",
           "_FamilySearchPersonSearchPane_GivenNamesPlaceholder", m_fatherLastName, "fatherLastName",
           "_FamilySearchPersonSearchPane_FamilyNamePlaceholder");
    addRow("_FamilySearchPersonSearchPane_MotherLabel", m_motherFirstName, "motherFirstName",
           "_FamilySearchPersonSearchPane_GivenNamesPlaceholder", m_motherLastName, "motherLastName",
           "_FamilySearchPersonSearchPane_FamilyNamePlaceholder");
    outer->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_progressIndicator = new FamilySearchSpinningIndicator;
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    m_progressIndicator->setFixedSize(16, 16);
    m_moreResultsButton = new QPushButton(localized("_FamilySearchPersonSearchPane_MoreResultsButton"));
    m_moreResultsButton->setObjectName(QStringLiteral("moreResultsButton"));
    m_moreResultsButton->setAutoDefault(false);
    // Shown only after a completed search that may have more to offer.
    m_moreResultsButton->hide();
    connect(m_moreResultsButton, &QPushButton::clicked, this, [this] { queryMoreResults(); });
    m_searchButton = new QPushButton(localized("_FamilySearchPersonSearchPane_SearchButton"));
    m_searchButton->setObjectName(QStringLiteral("searchButton"));
    m_searchButton->setDefault(true);
    connect(m_searchButton, &QPushButton::clicked, this, [this] { searchNow(); });
    buttons->addWidget(m_progressIndicator);
    buttons->addStretch(1);
    buttons->addWidget(m_moreResultsButton);
    buttons->addWidget(m_searchButton);
    outer->addLayout(buttons);
    outer->addStretch(1);

    // The fields the user last searched with.
    if (const FunctionPaneDescriptionPtr d = functionPaneDescription()) {
        // Read by object name; a field without a stored text becomes empty. Restoring the texts
        // starts no search.
        const QVariantMap saved = d->localFunctionPaneAttributes().value(kLastSearchParameters).toMap();
        for (QLineEdit* edit : fields())
            edit->setText(saved.value(edit->objectName()).toString());
    }
    setFirstKeyView(m_firstName);
    setLastKeyView(m_searchButton);
    return content;
}

QList<QLineEdit*> FamilySearchPersonSearchPane_SearchParameters::fields() const
{
    // Saving and restoring both go through this list. A new field has to be added here to be
    // remembered, and separately in searchNow() to be searched for.
    return {m_firstName,  m_lastName,        m_birthDate,      m_birthPlace,      m_deathDate,
            m_deathPlace, m_fatherFirstName, m_fatherLastName, m_motherFirstName, m_motherLastName};
}

void FamilySearchPersonSearchPane_SearchParameters::rememberFields()
{
    const FunctionPaneDescriptionPtr d = functionPaneDescription();
    if (!d)
        return;
    // The stored map is built anew and replaces the old one, so a field the user has cleared does
    // not come back.
    QVariantMap saved;
    for (QLineEdit* edit : fields())
        if (edit && !edit->text().isEmpty())
            saved.insert(edit->objectName(), edit->text());
    d->localFunctionPaneAttributes().insert(kLastSearchParameters, saved);
}

FamilySearchPersonSearchPane_ResultsList* FamilySearchPersonSearchPane_SearchParameters::resultsList() const
{
    FunctionPaneContainerView* view = functionPaneContainerView();
    return view ? dynamic_cast<FamilySearchPersonSearchPane_ResultsList*>(view->functionPaneSubViewControllerWithName(kResultsName))
                : nullptr;
}

void FamilySearchPersonSearchPane_SearchParameters::searchNow()
{
    // A search still running is detached first, so its late answer cannot overwrite the hits of
    // the new one.
    stopSearchJob();
    // The button is missing until the view has been built, and so are the other widgets used
    // below.
    if (!m_searchButton)
        return;
    // Done before the job is handed over, so that a callback, however early, finds the busy state
    // and can end it.
    m_searchButton->setEnabled(false);
    m_progressIndicator->startAnimation();
    m_searchJob = std::make_shared<FamilySearchSearchPersonsJob>(this);
    m_searchJob->firstNameToSearch = m_firstName->text();
    m_searchJob->lastNameToSearch = m_lastName->text();
    m_searchJob->birthDateToSearch = m_birthDate->text();
    m_searchJob->birthPlaceToSearch = m_birthPlace->text();
    m_searchJob->deathDateToSearch = m_deathDate->text();
    m_searchJob->deathPlaceToSearch = m_deathPlace->text();
    m_searchJob->fatherFirstNameToSearch = m_fatherFirstName->text();
    m_searchJob->fatherLastNameToSearch = m_fatherLastName->text();
    m_searchJob->motherFirstNameToSearch = m_motherFirstName->text();
    m_searchJob->motherLastNameToSearch = m_motherLastName->text();
    // Saved at the moment of the search: what is typed afterwards does not belong to the hits and
    // is not stored.
    rememberFields();
    FamilySearchPersonSearchPane* pane = searchPaneOf(this);
    FamilySearchCoordinator* coordinator = pane ? pane->coordinator() : nullptr;
    if (!coordinator) {
        // Without a document there is no service to ask.
        std::shared_ptr<FamilySearchSearchPersonsJob> job = m_searchJob;
        // The member is already set, as the handler ignores any other job, and the local copy
        // keeps the job alive throughout the call. Without an error object the handler shows its
        // general message.
        familySearchJobFailed(job.get(), std::nullopt);
        return;
    }
    coordinator->addJobToQueAndStartWhenReady(m_searchJob);
}

void FamilySearchPersonSearchPane_SearchParameters::queryMoreResults()
{
    // Continues the job of the last search instead of making a new one, so there is nothing to do
    // before a first search.
    if (!m_searchJob || !m_moreResultsButton)
        return;
    m_moreResultsButton->hide();
    m_searchButton->setEnabled(false);
    m_progressIndicator->startAnimation();
    // Last: a failure may be reported from inside the call.
    std::shared_ptr<FamilySearchSearchPersonsJob> job = m_searchJob;
    job->queryMoreResults();
}

void FamilySearchPersonSearchPane_SearchParameters::familySearchJobDidFoundCacheResponse(BaseFamilySearchJob* job)
{
    // A job that has been replaced or stopped no longer matches and is ignored.
    if (!m_searchJob || job != m_searchJob.get())
        return;
    // The cached hits are a preview: the indicator keeps turning and the search button stays
    // disabled until the job completes or fails.
    if (FamilySearchPersonSearchPane_ResultsList* list = resultsList())
        list->setSearchResults(m_searchJob->cachedFoundPersonSearchDictionaries());
}

void FamilySearchPersonSearchPane_SearchParameters::familySearchJobCompleted(BaseFamilySearchJob* job)
{
    if (!m_searchJob || job != m_searchJob.get())
        return;
    m_progressIndicator->stopAnimation();
    m_searchButton->setEnabled(true);
    // Decided anew after each page, so the button disappears once the job expects no further hits.
    m_moreResultsButton->setVisible(m_searchJob->hasMorePotentialResults());
    // Replaces the list shown so far, including cached hits.
    if (FamilySearchPersonSearchPane_ResultsList* list = resultsList())
        list->setSearchResults(m_searchJob->foundPersonSearchDictionaries());
}

void FamilySearchPersonSearchPane_SearchParameters::familySearchJobFailed(BaseFamilySearchJob* job, const std::optional<Error>& error)
{
    if (!m_searchJob || job != m_searchJob.get())
        return;
    // The controls are released before the error is presented, so the form is usable again
    // whatever the user does with the message.
    m_searchButton->setEnabled(true);
    m_moreResultsButton->hide();
    m_progressIndicator->stopAnimation();
    QWidget* window = contentView() ? contentView()->window() : nullptr;
    std::optional<Error> shown = error;
    // Some failures come without an error object; the user still gets a message.
    if (!shown)
        shown = Error(FamilySearchSearchPersonsJob::ErrorDomain, 0, localized("_FamilySearchPersonSearchPane_SearchFailed"));
    FamilySearchCoordinator::presentErrorSheetForError(shown, job, window);
    // No value, unlike an empty list, also removes the stored hits, so they do not return when the
    // pane is rebuilt. This applies to a failed later page too.
    if (FamilySearchPersonSearchPane_ResultsList* list = resultsList())
        list->setSearchResults(std::nullopt);
}

void FamilySearchPersonSearchPane_SearchParameters::subViewWillBeRemoved()
{
    BaseFunctionPaneContainerSubViewController::subViewWillBeRemoved();
    // Once the sub-view is removed, an answer has no form to report to.
    stopSearchJob();
}

void FamilySearchPersonSearchPane_SearchParameters::stopSearchJob()
{
    if (!m_searchJob)
        return;
    // Moving empties the member first, so a callback made during the cancelling would fail the
    // identity test in the handlers. The local pointer keeps the job alive until its connections
    // are dropped. The buttons are left as they are; searchNow() sets them itself.
    std::shared_ptr<FamilySearchSearchPersonsJob> job = std::move(m_searchJob);
    // A later page runs outside the queue, where cancelling a finished job does not reach it: the
    // job must neither call back nor keep its request.
    job->setDelegate(nullptr);
    job->cancel();
    job->dropConnections();
}

// Results list

void FamilySearchPersonSearchPane_ResultsList::setDetailsWidgetOpener(DetailsWidgetOpener opener)
{
    detailsOpener() = std::move(opener);
}

FamilySearchPersonSearchPane_ResultsList::DetailsWidgetOpener FamilySearchPersonSearchPane_ResultsList::detailsWidgetOpener()
{
    return detailsOpener();
}

bool FamilySearchPersonSearchPane_ResultsList::hasDetailsWidget()
{
    // Decides whether the context menu offers the details window.
    return bool(detailsOpener());
}

FamilySearchPersonSearchPane_ResultsList::FamilySearchPersonSearchPane_ResultsList(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

FamilySearchPersonSearchPane_ResultsList::~FamilySearchPersonSearchPane_ResultsList() = default;

QString FamilySearchPersonSearchPane_ResultsList::subViewDisplayName()
{
    return localized("_FamilySearchPersonSearchPane_ResultsListName");
}

QVariant FamilySearchPersonSearchPane_ResultsList::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return sizeText(200, 150);
    // No upper limit, so the table takes the space that the form, with its fixed height, leaves.
    if (key == QLatin1String("maxFrameSize"))
        return sizeText(double(FLT_MAX), double(FLT_MAX));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

int FamilySearchPersonSearchPane_ResultsList::compareMatchingScores(const QString& a, const QString& b)
{
    const std::optional<double> x = scoreNumber(a);
    const std::optional<double> y = scoreNumber(b);
    // Scores arrive as text, and as text "10" would sort before "9.5"; as numbers 10 is the
    // greater one and the result is 1.
    if (x && y)
        return *x < *y ? -1 : (*x > *y ? 1 : 0);
    const int c = a.compare(b);
    // Reduced to -1, 0 or 1 like the numeric result, so the caller can negate either for
    // descending order.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

QWidget* FamilySearchPersonSearchPane_ResultsList::buildContentViewInCode()
{
    m_resultsArrayController = new PreferenceSavingArrayController(this);
    QList<PreferenceSavingArrayController::Column> columns;
    PreferenceSavingArrayController::Column gender;
    gender.keyPath = QStringLiteral("isFemale");
    // Supplies the cell's content by role from the whole record, because this column shows an icon
    // in place of its value.
    gender.data = [](const QVariant& object, int role) -> QVariant {
        const QVariantMap record = object.toMap();
        // A record without gender gets no icon rather than a guessed one.
        if (role == Qt::DecorationRole && record.contains(QStringLiteral("isFemale")))
            return QIcon(QPixmap::fromImage(Person::genderIconForGender(record.value(QStringLiteral("isFemale")).toBool())));
        // An empty text, so that only the icon appears in the cell.
        if (role == Qt::DisplayRole)
            return QString();
        return {};
    };
    columns.append(gender);
    auto text = [](const char* keyPath, const char* titleKey) {
        PreferenceSavingArrayController::Column c;
        c.keyPath = QString::fromLatin1(keyPath);
        c.title = localized(titleKey);
        return c;
    };
    // The order of these calls fixes the column numbers used further down: 0 is the gender, 1 the
    // score, 2 the name and 7 the id.
    columns.append(text("matchingScore", "_FamilySearchPersonSearchPane_ScoreColumn"));
    columns.append(text("fullName", "_FamilySearchPersonSearchPane_NameColumn"));
    columns.append(text("birthDateForDisplay", "_FamilySearchPersonSearchPane_BirthColumn"));
    columns.append(text("birthPlaceForDisplay", "_FamilySearchPersonSearchPane_BirthPlaceColumn"));
    columns.append(text("deathDateForDisplay", "_FamilySearchPersonSearchPane_DeathColumn"));
    columns.append(text("deathPlaceForDisplay", "_FamilySearchPersonSearchPane_DeathPlaceColumn"));
    columns.append(text("id", "_FamilySearchPersonSearchPane_IDColumn"));
    m_resultsArrayController->setColumns(columns);
    m_resultsArrayController->setHeaderIcon(0, AppImages::iconNamed(QStringLiteral("GenderTableHeader.png")));
    // The controller hands the order to us: scores need their own comparison.
    m_resultsArrayController->setArrangesContentItself(true);
    // Connected before sorting and content are set up below, so that no request to arrange the
    // rows is missed.
    connect(m_resultsArrayController, &PreferenceSavingArrayController::rearrangeRequested, this,
            &FamilySearchPersonSearchPane_ResultsList::arrangeResults);

    m_tableView = new AquaSelectionContextualTableView;
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setModel(m_resultsArrayController);
    // After setModel(), which gives the view a selection model of its own. Sharing the
    // controller's keeps the selection in both the same.
    m_tableView->setSelectionModel(m_resultsArrayController->selectionModel());
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->verticalHeader()->hide();
    m_tableView->setIconSize(QSize(14, 14));
    m_tableView->setArrayControllerForContextualMenuSelection(m_resultsArrayController);
    m_tableView->setEmptyListInformativeString(localized("_FamilySearchPersonSearchPane_EmptyList"));
    m_tableView->setEmptyListInformativeStringFontSize(11);
    m_tableView->setContextualMenuProvider([this](const QVariantList& selected) -> QMenu* {
        // The provider receives records, but the menu works with rows; -1 stands for no selection
        // and yields no menu.
        const int row = selected.isEmpty() ? -1 : m_resultsArrayController->rowOfObject(selected.constFirst());
        return menuForRow(row);
    });
    // A double click or Return opens the row in the compare pane.
    m_tableView->setDoubleAction([this] {
        const QModelIndex current = m_tableView->currentIndex();
        openCompareView(current.isValid() ? current.row() : -1);
    });

    QHeaderView* header = m_tableView->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    // Set before sorting is switched on, because that sorts at once by the column and direction
    // the header shows. Column 1 is the score, so the best hits come first.
    header->setSortIndicator(1, Qt::DescendingOrder);
    m_tableView->setSortingEnabled(true);
    // The same order as the header shows, given to the controller as a key; arrangeResults() reads
    // it from there.
    m_resultsArrayController->setSortDescriptors({SortDescriptor(kMatchingScore, false)});
    // Widths for columns 0 to 6; the last one, the id, stretches over what is left.
    header->resizeSection(0, 24);
    header->resizeSection(1, 56);
    header->resizeSection(2, 180);
    header->resizeSection(3, 90);
    header->resizeSection(4, 150);
    header->resizeSection(5, 90);
    header->resizeSection(6, 150);

    const FunctionPaneDescriptionPtr d = functionPaneDescription();
    const QVariant last = d ? d->localFunctionPaneAttributes().value(kLastSearchResults) : QVariant();
    // A missing entry means there are no hits to restore, while a stored empty list is a search
    // that found nothing; the two are kept apart. The call also writes restored hits back
    // unchanged.
    setSearchResults(last.isValid() ? std::optional<QList<QVariantMap>>(mapsOf(last.toList())) : std::nullopt);
    setFirstKeyView(m_tableView);
    return m_tableView;
}

void FamilySearchPersonSearchPane_ResultsList::setSearchResults(const std::optional<QList<QVariantMap>>& results)
{
    QVariantList content;
    // Without a value the content stays empty, so the table is cleared as well.
    if (results) {
        content.reserve(results->size());
        for (const QVariantMap& record : *results)
            content.append(record);
    }
    // The hits are stored even if the table has not been built yet; it picks them up from here
    // when it is.
    if (const FunctionPaneDescriptionPtr d = functionPaneDescription()) {
        if (results)
            d->localFunctionPaneAttributes().insert(kLastSearchResults, content);
        else
            d->localFunctionPaneAttributes().remove(kLastSearchResults);
    }
    if (m_resultsArrayController)
        m_resultsArrayController->setContent(content);
}

void FamilySearchPersonSearchPane_ResultsList::arrangeResults()
{
    if (!m_resultsArrayController)
        return;
    // Sorts a copy: the controller's content keeps the order in which the hits were delivered, and
    // each new sorting starts from that.
    QVariantList arranged = m_resultsArrayController->content();
    const QList<SortDescriptor> descriptors = m_resultsArrayController->sortDescriptors();
    const ManagedObjectPredicateAccess access;
    // Stable, so hits that are equal in every sort key keep their delivered order.
    std::stable_sort(arranged.begin(), arranged.end(), [&](const QVariant& a, const QVariant& b) {
        // The first descriptor that finds a difference decides; later ones are only asked on a
        // tie.
        for (const SortDescriptor& d : descriptors) {
            int c = 0;
            if (d.key() == kMatchingScore)
                c = compareMatchingScores(a.toMap().value(kMatchingScore).toString(), b.toMap().value(kMatchingScore).toString());
            else
                c = SortDescriptor::compareValues(access.valueForKeyPath(a, d.keyPath()), access.valueForKeyPath(b, d.keyPath()),
                                                  d.selector());
            // Descending order turns the result round: for "10" against "9.5" the 1 becomes -1,
            // and the 10 goes first.
            if (!d.ascending())
                c = -c;
            if (c != 0)
                return c < 0;
        }
        // Equal elements must not count as less than each other, or the sort's requirements would
        // be broken.
        return false;
    });
    m_resultsArrayController->setArrangedObjects(arranged);
}

QList<QVariantMap> FamilySearchPersonSearchPane_ResultsList::displayedResults() const
{
    // In the order of the table, not in that of delivery.
    return m_resultsArrayController ? mapsOf(m_resultsArrayController->arrangedObjects()) : QList<QVariantMap>();
}

QVariantMap FamilySearchPersonSearchPane_ResultsList::recordAtRow(int row) const
{
    // Without a controller this is an empty record, whose empty id makes the callers below do
    // nothing.
    return m_resultsArrayController ? m_resultsArrayController->objectAtRow(row).toMap() : QVariantMap();
}

QMenu* FamilySearchPersonSearchPane_ResultsList::menuForRow(int row)
{
    // Both menu items need an online id, so a record without one gets no menu.
    if (row < 0 || recordAtRow(row).value(QStringLiteral("id")).toString().isEmpty())
        return nullptr;
    auto* menu = new QMenu;
    // The menu has no parent to delete it, so it deletes itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (hasDetailsWidget())
        menu->addAction(localized("_FamilySearchPersonSearchPane_OpenDetailsMenuItem"), this, [this, row] { openDetailsWindow(row); });
    menu->addAction(localized("_FamilySearchPersonSearchPane_OpenCompareMenuItem"), this, [this, row] { openCompareView(row); });
    return menu;
}

void FamilySearchPersonSearchPane_ResultsList::openDetailsWindow(int clickedRow)
{
    const QString id = recordAtRow(clickedRow).value(QStringLiteral("id")).toString();
    FamilySearchPersonSearchPane* pane = searchPaneOf(this);
    // Nothing happens without an id, a registered opener and a pane. The coordinator is passed on
    // as the pane has it and may be null.
    if (id.isEmpty() || !detailsOpener() || !pane)
        return;
    detailsOpener()(id, pane->coordinator());
}

void FamilySearchPersonSearchPane_ResultsList::openCompareView(int clickedRow)
{
    const QString id = recordAtRow(clickedRow).value(QStringLiteral("id")).toString();
    PathPaneContainerController* controller = pathPaneContainerController();
    if (id.isEmpty() || !controller)
        return;
    // The pane to open is named by its type and told the person through its local attributes, the
    // same store this pane uses for its hits.
    auto description = FunctionPaneDescription::create(QStringLiteral("FamilySearchPersonComparePane"), managedObjectContext());
    // Set before the description is handed over, so the id is in place when the compare pane is
    // created. The queued call captures the controller and the description but not this object,
    // which may be gone when it runs; if the controller itself is destroyed first, Qt drops the
    // call.
    description->localFunctionPaneAttributes().insert(QStringLiteral("familySearchPersonID"), id);
    // Not from inside the table's own event: the new path ends this pane.
    QMetaObject::invokeMethod(
        controller, [controller, description] { controller->appendFunctionPaneWithFunctionPaneDescription(description); },
        Qt::QueuedConnection);
}
