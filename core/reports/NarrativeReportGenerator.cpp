/*
 * Holds the entry points for the story of one person's life and the helpers that its sentences are
 * put together with. The page method stores the description before it starts the story, because
 * the choice between HTML and plain text is read from there by the helpers for text and
 * references.
 */
#include "reports/NarrativeReportGenerator.h"

#include "model/Person.h"

#include "foundation/Format.h"
#include "objectstore/ManagedObject.h"

QString NarrativeReportGenerator::titleStringWithDescription(const QVariantMap& description)
{
    const QString title = localizationManager()
                              ? localizationManager()->localizedStringForKey(QStringLiteral("_NarrativeReportGeneratorTitle"))
                              : coreString(QStringLiteral("_NarrativeReportGeneratorTitle"), QStringLiteral("NarrativeReport"));
    const auto* person = dynamic_cast<const Person*>(
        ManagedObject::fromVariant(description.value(QStringLiteral("personObject"))));
    // The cast gives null for a missing person as well as for a record of another type; the title
    // then stands without a name.
    if (!person)
        return title;
    // The frame writes the title as markup.
    return title + QLatin1Char(' ') + htmlEscaped(person->fullName());
}

std::optional<QString> NarrativeReportGenerator::innerGeneratePageWithDescription(const QVariantMap& description)
{
    // Must come before the story is generated, or usesHTML() would answer from the previous
    // description.
    m_reportDescription = description;
    const auto* person = dynamic_cast<const Person*>(
        ManagedObject::fromVariant(description.value(QStringLiteral("personObject"))));
    if (!person)
        return std::nullopt;
    const QString story = generateStoryStringForPerson(person);
    if (story.isEmpty())
        return std::nullopt;
    return story;
}

bool NarrativeReportGenerator::usesHTML() const
{
    // A missing option reads as false, so HTML is the default.
    return !m_reportDescription.value(QStringLiteral("dontUseHTML")).toBool();
}

QString NarrativeReportGenerator::text(const QString& value) const
{
    return usesHTML() ? htmlEscaped(value) : value;
}

QString NarrativeReportGenerator::references(const ManagedObject* record)
{
    // Returns before the append call, so plain text adds no sources for the record.
    if (!usesHTML())
        return {};
    return appendSourcesFromSourceContainerAndReturnReferences(record).value_or(QString());
}

QString NarrativeReportGenerator::sentence(const QString& key, const QVariantList& arguments) const
{
    const QString format = localizationManager() ? localizationManager()->localizedStringForKey(key)
                                                 : coreString(key, QStringLiteral("NarrativeReport"));
    return Format::stringWithFormat(format, arguments);
}
