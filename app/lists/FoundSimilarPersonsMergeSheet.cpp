/*
 * Lists persons with possible duplicates in a left table and the matches of the selected one in a
 * right table, and merges a chosen pair. open() calls refresh(), which runs the search, keeps its
 * result in m_records and fills the left table with rows that carry their index into it. A
 * selection on the left then asks the search for that record's matches. Merging goes from the two
 * selected rows through a yes/no question to the search's replacePerson(), and ends in another
 * refresh(), because the old records no longer hold. The open observer and the merge question are
 * function-local statics, so they apply to every sheet in the process.
 */
#include "FoundSimilarPersonsMergeSheet.h"

#include "editing/EditingSupport.h"
#include "panes/AppImages.h"
#include "panes/BeveledSplitView.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/NibCache.h"
#include "panes/PreferenceSavingArrayController.h"
#include "shell/ProgressWindow.h"

#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"

#include "foundation/Format.h"
#include "foundation/StringTables.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

QString text(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Localizable"));
}

// Built on first use, so setting it early in startup doesn't depend on static initialisation
// order. It stays an empty function until setOpenObserver() is called, hence the test in open().
FoundSimilarPersonsMergeSheet::OpenObserver& openObserver()
{
    static FoundSimilarPersonsMergeSheet::OpenObserver observer;
    return observer;
}

// While this is empty, mergeCurrentSelection() falls back to askBeforeMerging().
FoundSimilarPersonsMergeSheet::MergeQuestion& mergeQuestion()
{
    static FoundSimilarPersonsMergeSheet::MergeQuestion question;
    return question;
}

// A merge deletes one of the two records: asked first, as picking two persons in the merge sheet is.
bool askBeforeMerging(QWidget* window, Person* staying, Person* merged)
{
    // The argument order matters: the text's first placeholder gets the person who goes, the
    // second the one who stays, the reverse of this function's parameters.
    QMessageBox box(QMessageBox::Question, text(QStringLiteral("_FoundSimilarPersonsMergeSheet_MergeQuestionTitle")),
                    Format::stringWithFormat(text(QStringLiteral("_FoundSimilarPersonsMergeSheet_MergeQuestion")),
                                             {FoundSimilarPersonsMergeSheet::personLine(merged),
                                              FoundSimilarPersonsMergeSheet::personLine(staying)}),
                    QMessageBox::NoButton, window);
    box.setObjectName(QStringLiteral("mergeQuestion"));
    // The lines contain names and dates typed by users; as plain text, characters such as "<" show
    // literally instead of being taken for markup.
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(text(QStringLiteral("_FoundSimilarPersonsMergeSheet_MergeQuestionInformative")));
    QPushButton* merge = box.addButton(text(QStringLiteral("_FoundSimilarPersonsMergeSheet_MergeButton")), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(StringTables::localizedString(QStringLiteral("_Common_CancelButton"), QStringLiteral("Common")),
                                        QMessageBox::RejectRole);
    box.setDefaultButton(merge);
    box.setEscapeButton(cancel);
    // With a parent, the box blocks only that window's hierarchy; without one, exec() makes it
    // application modal.
    if (window)
        box.setWindowModality(Qt::WindowModal);
    box.exec();
    // Compares the button itself, so Escape, which maps to the cancel button, counts as a no.
    return box.clickedButton() == merge;
}

// Key in a left row's map for its position in m_records.
const QString RecordIndexKey = QStringLiteral("recordIndex");

// Gives null when the variant holds an object that isn't a Person, so callers must check.
Person* personOf(const QVariant& v)
{
    return dynamic_cast<Person*>(ManagedObject::fromVariant(v));
}

// Keeps the divider within half the width ± 100.
class DuplicateSplitter : public BeveledSplitView
{
public:
    using BeveledSplitView::BeveledSplitView;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The base class has to distribute the new width first, since clampDivider() reads the
        // resulting sizes.
        QSplitter::resizeEvent(event);
        clampDivider();
    }

public:
    // Moves the divider back into the allowed range and keeps the sum of both panes. With a range
    // of 275 to 475 and panes of 200 and 545, the left pane becomes 275 and the right one 200 +
    // 545 - 275 = 470. setSizes() doesn't emit splitterMoved, so the connection made in
    // registerNib() can't loop.
    void clampDivider()
    {
        const auto [low, high] = FoundSimilarPersonsMergeSheet::dividerRange(width());
        const QList<int> s = sizes();
        // A resize can arrive before both tables are in the splitter; s.at(0) and s.at(1) need two
        // panes.
        if (s.size() != 2 || width() <= 0)
            return;
        // In a narrow window the bounds can fall below zero, so both are raised to 0 before
        // clamping.
        const int position = std::clamp(s.at(0), std::max(0, low), std::max(0, high));
        if (position != s.at(0))
            setSizes({position, std::max(0, s.at(0) + s.at(1) - position)});
    }
};

} // namespace

// Takes over the search object but doesn't run it; the first search happens in open().
FoundSimilarPersonsMergeSheet::FoundSimilarPersonsMergeSheet(std::unique_ptr<DuplicateSearch> duplicateSearch,
                                                             QWidget* windowForSheet)
    : m_duplicateSearch(std::move(duplicateSearch)), m_parentWindow(windowForSheet)
{
    initSheet();
}

FoundSimilarPersonsMergeSheet::~FoundSimilarPersonsMergeSheet() = default;

void FoundSimilarPersonsMergeSheet::setOpenObserver(OpenObserver observer)
{
    openObserver() = std::move(observer);
}

QString FoundSimilarPersonsMergeSheet::titleForHeader() const
{
    return text(QStringLiteral("_FoundSimilarPersonsMergeSheet_HeaderTitle"));
}

void FoundSimilarPersonsMergeSheet::registerNib()
{
    // The object names set here are the ones the outlet() calls look up, so renaming a widget
    // means changing both places.
    NibCache::registerNib(QStringLiteral("FoundSimilarPersonsMergeSheet"), [](QObject*) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("contentView"));
        auto* layout = new QVBoxLayout(content);
        auto* split = new DuplicateSplitter(Qt::Horizontal, content);
        split->setObjectName(QStringLiteral("splitView"));
        split->setChildrenCollapsible(false);
        connect(split, &QSplitter::splitterMoved, split, [split] { split->clampDivider(); });
        // The order decides the sides: the first table added is the left pane.
        for (const char* name : {"personDictionaryTableView", "foundMatchesTableView"}) {
            auto* table = new AquaSelectionInfoTableView(split);
            table->setObjectName(QString::fromLatin1(name));
            table->setSelectionBehavior(QAbstractItemView::SelectRows);
            table->setSelectionMode(QAbstractItemView::SingleSelection);
            table->verticalHeader()->hide();
            table->horizontalHeader()->setStretchLastSection(true);
            split->addWidget(table);
        }
        layout->addWidget(split);
        auto* bar = new QWidget;
        bar->setObjectName(QStringLiteral("bottomBarContentView"));
        auto* buttons = new QHBoxLayout(bar);
        buttons->addStretch();
        auto* done = new QPushButton(text(QStringLiteral("_FoundSimilarPersonsMergeSheet_DoneButton")), bar);
        done->setObjectName(QStringLiteral("doneButton"));
        auto* merge = new QPushButton(text(QStringLiteral("_FoundSimilarPersonsMergeSheet_MergeButton")), bar);
        merge->setObjectName(QStringLiteral("mergeButton"));
        merge->setDefault(true);
        buttons->addWidget(done);
        buttons->addWidget(merge);
        // A form that was never shown has no size of its own; the sheet is made from these.
        content->resize(750, 460);
        bar->resize(750, 44);
        return QList<QObject*>{content, bar};
    });
}

AquaSelectionInfoTableView* FoundSimilarPersonsMergeSheet::personDictionaryTableView() const
{
    return outlet<AquaSelectionInfoTableView>(QStringLiteral("personDictionaryTableView"));
}

AquaSelectionInfoTableView* FoundSimilarPersonsMergeSheet::foundMatchesTableView() const
{
    return outlet<AquaSelectionInfoTableView>(QStringLiteral("foundMatchesTableView"));
}

// Creates the two array controllers, ties them to the tables and wires selection, double-click and
// buttons. Each table takes its controller's selection model, so that selectedObjects() reflects
// what the user picked in the table.
void FoundSimilarPersonsMergeSheet::nibDidLoad()
{
    using Column = PreferenceSavingArrayController::Column;
    // Makes a column function that shows the person stored under the given key, because left rows
    // keep it under "personToSearch" and right rows under "Object". The key is captured as a
    // QString copy, so the function can outlive this call. A missing person shows as empty text.
    const auto nameOf = [](const char* key) {
        return [key = QString::fromLatin1(key)](const QVariant& object, int role) -> QVariant {
            if (role != Qt::DisplayRole)
                return {};
            Person* p = personOf(object.toMap().value(key));
            return p ? p->fullNameWithBirthDateIfAvailable() : QString();
        };
    };

    auto* left = new PreferenceSavingArrayController(this);
    m_personDictionaryArrayController = left;
    Column name;
    name.keyPath = QStringLiteral("personToSearch");
    name.title = text(QStringLiteral("_FoundSimilarPersonsMergeSheet_Column_Person"));
    name.data = nameOf("personToSearch");
    name.sortable = false;
    Column count;
    count.keyPath = QStringLiteral("foundMatchesCount");
    count.title = text(QStringLiteral("_FoundSimilarPersonsMergeSheet_Column_Matches"));
    count.selector = SortDescriptor::Selector::Compare;
    left->setColumns({name, count});

    auto* right = new PreferenceSavingArrayController(this);
    m_foundMatchesArrayController = right;
    Column value;
    value.keyPath = QStringLiteral("Value");
    value.title = text(QStringLiteral("_FoundSimilarPersonsMergeSheet_Column_Similarity"));
    value.selector = SortDescriptor::Selector::Compare;
    // Value is a fraction shown as a rounded percentage: 0.876 becomes "88 %".
    value.data = [](const QVariant& object, int role) -> QVariant {
        if (role == Qt::DisplayRole)
            return QStringLiteral("%1 %").arg(qRound(object.toMap().value(QStringLiteral("Value")).toFloat() * 100.0f));
        return {};
    };
    Column match;
    match.keyPath = QStringLiteral("Object");
    match.title = text(QStringLiteral("_FoundSimilarPersonsMergeSheet_Column_Person"));
    match.data = nameOf("Object");
    match.sortable = false;
    right->setColumns({value, match});
    // Descending, so the most similar person comes first.
    right->setSortDescriptors({SortDescriptor(QStringLiteral("Value"), false)});

    if (AquaSelectionInfoTableView* table = personDictionaryTableView()) {
        table->setModel(left);
        table->setSelectionModel(left->selectionModel());
    }
    if (AquaSelectionInfoTableView* table = foundMatchesTableView()) {
        table->setModel(right);
        table->setSelectionModel(right->selectionModel());
        // Double-click takes the same path as the merge button, including the question.
        table->setDoubleAction([this] { mergeCurrentSelection(); });
    }
    connect(left, &PreferenceSavingArrayController::selectedObjectsChanged, this, [this] { leftSelectionChanged(); });
    if (auto* merge = outlet<QPushButton>(QStringLiteral("mergeButton")))
        connect(merge, &QPushButton::clicked, this, [this] { mergeCurrentSelection(); });
    if (auto* done = outlet<QPushButton>(QStringLiteral("doneButton")))
        connect(done, &QPushButton::clicked, this, [this] { close(); });
}

// Searches before showing, so the sheet appears with its tables filled. On false the sheet isn't
// open, the observer hasn't been called, and the caller still has to dispose of the object.
bool FoundSimilarPersonsMergeSheet::open()
{
    refresh();
    if (!openAsSheetModalForWindow(m_parentWindow.data()))
        return false;
    if (openObserver())
        openObserver()(this);
    return true;
}

// Runs the whole search again and rebuilds the left table. It is called before the sheet opens and
// after each merge.
void FoundSimilarPersonsMergeSheet::refresh()
{
    std::unique_ptr<ProgressWindow> progress;
    // A search of exactly 1000 comparisons still runs without a progress window.
    if (m_duplicateSearch->totalMatchesToPerform() > 1000) {
        // On the first run the sheet isn't visible yet, so progress attaches to the parent window;
        // after a merge it attaches to the sheet.
        QWidget* window = sheet() && sheet()->isVisible() ? sheet() : m_parentWindow.data();
        progress = std::make_unique<ProgressWindow>(window);
        progress->setHeadlineTextString(text(QStringLiteral("_FoundSimilarPersonsMergeSheet_ProgressHeadline")));
        progress->setInformativeTextString(text(QStringLiteral("_FoundSimilarPersonsMergeSheet_ProgressInformative")));
        progress->setIcon(AppImages::iconNamed(QStringLiteral("DocIcon.icns")).pixmap(64, 64).toImage());
        progress->setProgress(0);
        progress->open();
        m_duplicateSearch->setProgressWindow(progress.get());
    }
    m_records = m_duplicateSearch->personDictionariesForDuplicates();
    // The search holds only a raw pointer, which must be cleared before the progress window is
    // destroyed at the end of this function.
    m_duplicateSearch->setProgressWindow(nullptr);
    if (progress)
        progress->close();

    QVariantList rows;
    rows.reserve(m_records.size());
    for (int i = 0; i < m_records.size(); ++i) {
        const DuplicateSearch::PersonRecord& record = m_records.at(i);
        // The index travels inside the row, so the link to m_records survives when the user sorts
        // the table by match count.
        rows.append(QVariantMap{{RecordIndexKey, i},
                                {QStringLiteral("personToSearch"), record.personToSearch ? record.personToSearch->variant() : QVariant()},
                                {QStringLiteral("foundMatchesCount"), record.foundMatchesCount}});
    }
    // The matches on show belong to the previous records, so they go before the new rows arrive.
    if (m_foundMatchesArrayController)
        m_foundMatchesArrayController->setContent({});
    if (m_personDictionaryArrayController)
        m_personDictionaryArrayController->setContent(rows);
    if (AquaSelectionInfoTableView* table = personDictionaryTableView())
        table->resizeColumnToContents(0);
}

// Fills the right table for the selected left row; with no selection it is emptied. Matches are
// fetched per selection, not for all records during refresh().
void FoundSimilarPersonsMergeSheet::leftSelectionChanged()
{
    if (!m_foundMatchesArrayController || !m_personDictionaryArrayController)
        return;
    const QVariantList selected = m_personDictionaryArrayController->selectedObjects();
    QVariantList matches;
    if (!selected.isEmpty()) {
        // A row without the key gives -1, which the range check below rejects along with any index
        // beyond the current records.
        const int index = selected.constFirst().toMap().value(RecordIndexKey, -1).toInt();
        if (index >= 0 && index < m_records.size())
            matches = m_duplicateSearch->matchesOfRecord(m_records[index]);
    }
    m_foundMatchesArrayController->setContent(matches);
    if (AquaSelectionInfoTableView* table = foundMatchesTableView())
        table->resizeColumnToContents(0);
}

// Merges the person selected on the right into the one selected on the left, who stays. Does
// nothing unless both tables have a selection.
void FoundSimilarPersonsMergeSheet::mergeCurrentSelection()
{
    if (!m_personDictionaryArrayController || !m_foundMatchesArrayController)
        return;
    const QVariantList people = m_personDictionaryArrayController->selectedObjects();
    const QVariantList found = m_foundMatchesArrayController->selectedObjects();
    if (people.isEmpty() || found.isEmpty())
        return;
    Person* p = personOf(people.constFirst().toMap().value(QStringLiteral("personToSearch")));
    Person* m = personOf(found.constFirst().toMap().value(QStringLiteral("Object")));
    // Merging a person with itself would replace a record by itself, so that pair is dropped
    // before any question is asked.
    if (!p || !m || p == m)
        return;
    if (!(mergeQuestion() ? mergeQuestion()(sheet(), p, m) : askBeforeMerging(sheet(), p, m)))
        return;
    // Both tables let go of their rows before the merge, as these refer to a person about to be
    // replaced. The two pointers were read from the selection beforehand, because clearing the
    // content loses it.
    m_foundMatchesArrayController->setContent({});
    m_personDictionaryArrayController->setContent({});
    QString error;
    // A failure is reported only when it comes with a text. Either way the code goes on to
    // refresh(), which refills the tables emptied above.
    if (!m_duplicateSearch->replacePerson(m, p, &error) && !error.isEmpty())
        EditingSupport::inform(sheet(), text(QStringLiteral("_MergePersonsController_MergeFailed")), error);
    // Has to come before refresh(), so that the next search works on a context with the merge
    // already processed.
    if (ManagedObjectContext* context = m_duplicateSearch->context())
        context->processPendingChanges();
    refresh();
}

// The function receives the window, the person who stays and the person who goes, in that order,
// and returns true to merge. Passing an empty function brings the message box back.
void FoundSimilarPersonsMergeSheet::setMergeQuestion(MergeQuestion question)
{
    mergeQuestion() = std::move(question);
}

// Builds the text that identifies a person in the merge question. Born 1850 and died 1910 gives
// "Name (1850 – 1910)", birth alone "Name (1850)", death alone "Name ( – 1910)", and neither just
// the name. Dates of only spaces count as absent, and a null person gives an empty string.
QString FoundSimilarPersonsMergeSheet::personLine(const Person* person)
{
    if (!person)
        return {};
    const QString birth = person->birthDate().trimmed();
    const QString death = person->deathDate().trimmed();
    if (birth.isEmpty() && death.isEmpty())
        return person->fullName();
    if (death.isEmpty())
        return QStringLiteral("%1 (%2)").arg(person->fullName(), birth);
    // One arg() call with all three values replaces them in a single pass, so a "%1" inside a name
    // or date isn't expanded again.
    return QStringLiteral("%1 (%2 – %3)").arg(person->fullName(), birth, death);
}

// Takes over the search in any case: if the sheet can't open, deleting it here also frees the
// search it owns. After a successful open no pointer is kept here.
void openDuplicateSearchSheet(std::unique_ptr<DuplicateSearch> search, QWidget* window)
{
    auto* sheet = new FoundSimilarPersonsMergeSheet(std::move(search), window);
    if (!sheet->open())
        delete sheet;
}
