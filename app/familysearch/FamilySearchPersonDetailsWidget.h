#pragma once

#include "familysearch/BaseFamilySearchJob.h"
#include "familysearch/FamilySearchCoordinator.h"
#include "familyview/PersonContextView.h"

#include "panes/BaseFloatingWidget.h"

#include <QHash>
#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <optional>

class FamilySearchPersonReadJob;
class QLabel;

// A floating widget with one online person: its record, and a family view rooted at it that shows
// the online relatives (or the local person linked to that id, when there is one). Show it with
// one of the show operations and drop the pointer: an open widget keeps itself alive.
class FamilySearchPersonDetailsWidget : public BaseFloatingWidget, public FamilySearchJobDelegate
{
    Q_OBJECT
public:
    FamilySearchPersonDetailsWidget(const QString& familySearchID, FamilySearchCoordinator* coordinator, QObject* parent = nullptr);
    ~FamilySearchPersonDetailsWidget() override;

    // Opens a widget for the id at the pointer; none without an id or coordinator.
    static std::shared_ptr<FamilySearchPersonDetailsWidget> showForFamilySearchID(const QString& familySearchID,
                                                                                  FamilySearchCoordinator* coordinator);

    [[nodiscard]] const QString& familySearchID() const { return m_familySearchID; }
    [[nodiscard]] FamilySearchCoordinator* familySearchCoordinator() const { return m_coordinator.data(); }
    [[nodiscard]] FamilySearchPersonReadJob* readJob() const { return m_readJob.get(); }
    [[nodiscard]] const std::optional<QVariantMap>& personDictionary() const { return m_personDictionary; }
    [[nodiscard]] PersonContextView* personContextView() const { return m_personContextView.data(); }
    // The shown text of a record field ("fullName", "id", "birth", "death").
    [[nodiscard]] QString fieldText(const QString& key) const;

    [[nodiscard]] QString title() const override;
    void nibDidLoad() override;

    void familySearchJobCompleted(BaseFamilySearchJob* job) override;
    void familySearchJobFailed(BaseFamilySearchJob* job, const std::optional<Error>& error) override;
    void familySearchJobDidFoundCacheResponse(BaseFamilySearchJob* job) override;

private:
    void showRecord(const std::optional<QVariantMap>& record);
    void giveReadJobUp();

    QString m_familySearchID;
    std::shared_ptr<FamilySearchPersonReadJob> m_readJob;
    QPointer<FamilySearchCoordinator> m_coordinator;
    std::optional<QVariantMap> m_personDictionary;
    QPointer<PersonContextView> m_personContextView;
    QHash<QString, QLabel*> m_fields;
};
