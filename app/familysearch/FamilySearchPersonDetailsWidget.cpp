/*
 * Shows the record of one online person above a family view rooted at the same id. The constructor
 * builds the labels and the view; nibDidLoad() then queues a read job and starts the family view,
 * so the two load independently. The job reports back through the delegate methods: a cached
 * answer is shown while the job goes on, completion replaces it, and failure blanks the fields.
 * Callbacks count only for the job in m_readJob, which is emptied when the job ends or is given
 * up.
 */
#include "familysearch/FamilySearchPersonDetailsWidget.h"

#include "familysearch/FamilySearchCoordinator.h"
#include "familysearch/FamilySearchPersonReadJobs.h"

#include "familyview/PersonContextView.h"

#include "foundation/StringTables.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

QString lifeText(const QVariantMap& record, const char* dateKey, const char* placeKey)
{
    const QString date = record.value(QString::fromLatin1(dateKey)).toString();
    const QString place = record.value(QString::fromLatin1(placeKey)).toString();
    // With at most one part present, plain joining yields just that part and no stray comma:
    // "1850" and "" give "1850", while "1850" and "Bergen" give "1850, Bergen".
    if (date.isEmpty() || place.isEmpty())
        return date + place;
    return date + QStringLiteral(", ") + place;
}

} // namespace

FamilySearchPersonDetailsWidget::FamilySearchPersonDetailsWidget(const QString& familySearchID, FamilySearchCoordinator* coordinator,
                                                                 QObject* parent)
    : BaseFloatingWidget(parent), m_familySearchID(familySearchID), m_coordinator(coordinator)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("contentView"));
    content->resize(560, 460);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // "birth" and "death" name rows, not record values: showRecord() composes each from a date and
    // a place.
    const std::pair<const char*, const char*> rows[] = {{"fullName", "_PersonFamilySearchDetails_Name"},
                                                        {"id", "_PersonFamilySearchDetails_ID"},
                                                        {"birth", "_PersonFamilySearchDetails_Birth"},
                                                        {"death", "_PersonFamilySearchDetails_Death"}};
    for (const auto& [key, title] : rows) {
        auto* field = new QLabel(content);
        field->setObjectName(QString::fromLatin1(key));
        // Record text from the service is shown as it is, never as markup.
        field->setTextFormat(Qt::PlainText);
        field->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(localized(title), field);
        // showRecord() uses its lookups in this hash without a null check, so the four row keys
        // must stay in step with the ones it asks for.
        m_fields.insert(QString::fromLatin1(key), field);
    }
    QFont bold = m_fields.value(QStringLiteral("fullName"))->font();
    bold.setBold(true);
    m_fields.value(QStringLiteral("fullName"))->setFont(bold);
    layout->addLayout(form);
    m_personContextView = new PersonContextView(content);
    m_personContextView->setObjectName(QStringLiteral("personContextView"));
    m_personContextView->setMinimumSize(400, 300);
    m_personContextView->setMaxParentLevel(2);
    m_personContextView->setMaxChildLevel(2);
    // The form has no stretch, so extra height goes to the family view.
    layout->addWidget(m_personContextView, 1);
    setContentView(content);
}

FamilySearchPersonDetailsWidget::~FamilySearchPersonDetailsWidget()
{
    // The coordinator was handed the job too, so the job may outlive this widget and would then
    // call a destroyed delegate.
    giveReadJobUp();
    if (m_personContextView)
        m_personContextView->setDelegate({});
}

std::shared_ptr<FamilySearchPersonDetailsWidget> FamilySearchPersonDetailsWidget::showForFamilySearchID(const QString& familySearchID,
                                                                                                     FamilySearchCoordinator* coordinator)
{
    if (familySearchID.isEmpty() || !coordinator)
        return nullptr;
    auto widget = std::make_shared<FamilySearchPersonDetailsWidget>(familySearchID, coordinator);
    widget->showAtCursorPosition();
    return widget;
}

QString FamilySearchPersonDetailsWidget::title() const
{
    return localized("_FamilySearchPersonDetailsWidget_Title");
}

QString FamilySearchPersonDetailsWidget::fieldText(const QString& key) const
{
    // An unknown key yields a null pointer from the hash, and so an empty string.
    const QLabel* field = m_fields.value(key);
    return field ? field->text() : QString();
}

void FamilySearchPersonDetailsWidget::nibDidLoad()
{
    BaseFloatingWidget::nibDidLoad();
    // The coordinator may be gone since construction, as the QPointer shows. Then no record is
    // read, but the family view is still set up.
    if (m_coordinator) {
        m_readJob = std::make_shared<FamilySearchPersonReadJob>(this);
        // The id must be set before queueing, because the job may start as soon as it is handed
        // over.
        m_readJob->setFamilySearchID(m_familySearchID);
        m_coordinator->addJobToQueAndStartWhenReady(m_readJob);
    }
    if (m_personContextView) {
        PersonContextViewDelegate delegate;
        // The function captures a QPointer, not a raw pointer or this, so it returns null once the
        // coordinator is destroyed.
        QPointer<FamilySearchCoordinator> coordinator = m_coordinator;
        delegate.familySearchCoordinator = [coordinator]() -> FamilySearchCoordinator* { return coordinator.data(); };
        m_personContextView->setDelegate(delegate);
        m_personContextView->generateForRootPerson(QVariant(m_familySearchID));
    }
}

void FamilySearchPersonDetailsWidget::giveReadJobUp()
{
    // Moving empties m_readJob first, so a callback during cancel() would no longer match, and a
    // second call does nothing. The delegate is cleared before cancelling so that the cancelled
    // job has nobody to report to.
    if (std::shared_ptr<FamilySearchPersonReadJob> job = std::move(m_readJob)) {
        job->setDelegate(nullptr);
        job->cancel();
    }
}

void FamilySearchPersonDetailsWidget::showRecord(const std::optional<QVariantMap>& record)
{
    m_personDictionary = record;
    // Without a record the empty map gives empty texts, which clears all four fields.
    const QVariantMap r = record.value_or(QVariantMap());
    m_fields.value(QStringLiteral("fullName"))->setText(r.value(QStringLiteral("fullName")).toString());
    m_fields.value(QStringLiteral("id"))->setText(r.value(QStringLiteral("id")).toString());
    m_fields.value(QStringLiteral("birth"))->setText(lifeText(r, "birthDateForDisplay", "birthPlaceForDisplay"));
    m_fields.value(QStringLiteral("death"))->setText(lifeText(r, "deathDateForDisplay", "deathPlaceForDisplay"));
}

void FamilySearchPersonDetailsWidget::familySearchJobDidFoundCacheResponse(BaseFamilySearchJob* job)
{
    // m_readJob is kept here, since the final answer is still to come and must pass the same
    // check.
    if (m_readJob && job == m_readJob.get())
        showRecord(m_readJob->cachedPersonDictionary());
}

void FamilySearchPersonDetailsWidget::familySearchJobCompleted(BaseFamilySearchJob* job)
{
    if (!m_readJob || job != m_readJob.get())
        return;
    // The local pointer keeps the job alive while its result is read, although the member is
    // already empty.
    const auto ended = std::move(m_readJob);
    showRecord(ended->personDictionary());
}

void FamilySearchPersonDetailsWidget::familySearchJobFailed(BaseFamilySearchJob* job, const std::optional<Error>&)
{
    // No message: the fields stay empty, the family view shows what it loads itself.
    if (!m_readJob || job != m_readJob.get())
        return;
    m_readJob.reset();
    // Also wipes a cached record that was shown before the failure.
    showRecord(std::nullopt);
}
