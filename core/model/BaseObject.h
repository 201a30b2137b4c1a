#pragma once

#include "model/SyncedObject.h"

#include <QColor>
#include <QDateTime>
#include <QImage>

#include <functional>

class Label;

// Every record the user edits as a record of its own: creation and change dates, the private flag,
// labels, the to-dos that name it, and the operations every record answers.
class BaseObject : public SyncedObject
{
public:
    using SyncedObject::SyncedObject;

    // While one lives, records inserted on its thread get no creation date: an import gives them the
    // file's dates or none.
    class WithoutCreationDates
    {
    public:
        WithoutCreationDates();
        ~WithoutCreationDates();
        WithoutCreationDates(const WithoutCreationDates&) = delete;
        WithoutCreationDates& operator=(const WithoutCreationDates&) = delete;

    private:
        bool m_previous;
    };

    QSet<QString> syncedAttributeNames() const override;
    void awakeFromInsert() override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

    // Overridden by the entity classes.
    [[nodiscard]] virtual QString objectDescription() const;
    [[nodiscard]] virtual QString objectIconFileName() const;
    [[nodiscard]] virtual QString stringForSearching() const;
    [[nodiscard]] virtual QString dateStringForSearching() const;
    [[nodiscard]] virtual bool isEmpty() const;
    [[nodiscard]] virtual bool isBookmarked() const;
    [[nodiscard]] virtual bool isStartObject() const;
    [[nodiscard]] virtual QImage labelImage() const;

    // The URI form of the object's identifier; the context's idForObject gives the same string.
    [[nodiscard]] QString objectIDString() const;
    [[nodiscard]] QImage objectIcon() const;
    [[nodiscard]] QDateTime dateForSearching() const;
    [[nodiscard]] QString className() const;

    // The description of the record's edit pane; null without a provider (the edit panes install one)
    // or when the record has no edit pane.
    [[nodiscard]] virtual QVariant objectEditFunctionPaneDescription() const;
    using FunctionPaneDescriptionProvider = std::function<QVariant(const BaseObject*)>;
    static void setFunctionPaneDescriptionProvider(FunctionPaneDescriptionProvider provider);

    // Labels
    void addLabel(Label* label);
    void removeLabel(Label* label);
    [[nodiscard]] qint64 labelsSorting() const;
    [[nodiscard]] QList<Label*> labels() const;

    // LabelImagesAndColors
    [[nodiscard]] QColor labelColor() const;

    // ChangeDates
    static void createDateFormatterForChangeDates();
    [[nodiscard]] QDateTime changeDate() const;
    [[nodiscard]] QDateTime creationDate() const;
    [[nodiscard]] QString changeDateString() const;
    [[nodiscard]] QString creationDateString() const;
    [[nodiscard]] QString relativeChangeDateString() const;
    [[nodiscard]] QString relativeCreationDateString() const;
    [[nodiscard]] QString changeDateStringIncludingRelative() const;
    [[nodiscard]] QString creationDateStringIncludingRelative() const;
    bool setChangeDateToNow() override;
    void setChangeAndCreationDateToNull();

    [[nodiscard]] bool isPrivate() const;

    static void registerAccessors(const QString& className);

    // Merge rules (core/sync/BaseObject_Merge.cpp).
    bool hasEqualData(SyncedObject* other) override;
    bool mergeWithObject(SyncedObject* object, SyncConflictDelegate* withDelegate, Error* andError) override;
    bool mergeKey(const QString& key, SyncedObject* withObject) override;
    QVariantList similarityComparisonDictionariesForProperties() const override;
    QString descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                            const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                            const QList<SyncedObject*>& excludeObjects, qint64 indentLevel) override;

protected:
    // A flag attribute as a bool (nil reads as NO).
    [[nodiscard]] bool flag(const QString& key) const;
};
