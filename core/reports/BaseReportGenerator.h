#pragma once

#include "reports/LocalizationManager.h"
#include "reports/ReportViewDataProvider.h"

#include "foundation/Error.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class ManagedObject;
class ManagedObjectContext;
class SortDescriptor;

// The frame every HTML report shares. A generator is made on the database's context, asked for a
// page with a report description (option key -> value) and returns the page as one HTML string, or
// nothing when it has nothing to show. Images go into `dataProvider()` under "gnrreportview://"
// names; whoever shows or saves the page takes the provider along.
//
// Subclasses override innerGeneratePageWithDescription() and titleStringWithDescription(). Every text
// that comes from the database enters the page through htmlEscaped().
class BaseReportGenerator
{
public:
    explicit BaseReportGenerator(ManagedObjectContext* context);
    virtual ~BaseReportGenerator();
    BaseReportGenerator(const BaseReportGenerator&) = delete;
    BaseReportGenerator& operator=(const BaseReportGenerator&) = delete;

    void setIncludeSourceReferences(bool include) { m_includeSourceReferences = include; }
    [[nodiscard]] bool includeSourceReferences() const { return m_includeSourceReferences; }
    // Off: the page is the body alone, without head, styles, footnotes and "</body>".
    void setShouldIncludeHTMLHeaderAndFooter(bool include) { m_includeHeaderAndFooter = include; }
    [[nodiscard]] bool includeHeaderAndFooter() const { return m_includeHeaderAndFooter; }
    [[nodiscard]] int baseFontSize() const { return m_baseFontSize; }
    void setBaseFontSize(int size) { m_baseFontSize = size; }

    // The manager of the current or last page; null before the first page.
    [[nodiscard]] const LocalizationManager* localizationManager() const { return m_localizationManager.get(); }
    [[nodiscard]] ReportViewDataProviderPtr dataProvider() const { return m_dataProvider; }
    // Uses `provider` from now on (the web export's subclass); null is ignored.
    void setCustomDataProvider(ReportViewDataProviderPtr provider);

    // The whole page, or nullopt when the body has nothing to show.
    [[nodiscard]] std::optional<QString> generatePageWithDescription(const QVariantMap& description);

    // Told now and then while a page is made, with the share done (0 to 1), so that a long page can
    // show its progress. Called on the thread that makes the page.
    using ProgressHandler = std::function<void(double done)>;
    void setProgressHandler(ProgressHandler handler) { m_progressHandler = std::move(handler); }

    [[nodiscard]] virtual QString titleStringWithDescription(const QVariantMap& description);
    [[nodiscard]] virtual QString htmlHeaderWithDescription(const QVariantMap& description);
    [[nodiscard]] virtual QString htmlStylesWithDescription(const QVariantMap& description);
    [[nodiscard]] virtual QString htmlFooterWithDescription(const QVariantMap& description);
    [[nodiscard]] virtual std::optional<QString> innerGeneratePageWithDescription(const QVariantMap& description);

    // "<i>K5</i> " for a numbered ancestor, else empty.
    [[nodiscard]] QString kekuleNumberStringForPerson(const ManagedObject* person) const;
    // Kekule prefix, gender icon and name; empty for a null person.
    [[nodiscard]] QString fullNameIncludingGenderIconForPerson(const ManagedObject* person) const;
    [[nodiscard]] QString fullNameWithBirthDateIncludingGenderIconForPerson(const ManagedObject* person) const;

    // Domain "Genorra_ReportGenerator", code 1001.
    [[nodiscard]] static Error genericNotEnoughDataError();
    // Deletes every exact "contentEditable" (the lower-case spelling stays).
    [[nodiscard]] static QString removeContentEditableTagsFromHTML(const QString& html);

    // Sources: numbered references in order of first citation on the page, listed as footnotes.
    [[nodiscard]] std::optional<QString> referenceStringForSource(const ManagedObject* source) const;
    // Superscript numbers of the record's sources; nullopt when references are off or the record
    // has no source relations; empty when none of them has a source.
    [[nodiscard]] std::optional<QString> appendSourcesFromSourceContainerAndReturnReferences(const ManagedObject* record);
    [[nodiscard]] std::optional<QString> footnoteStringForReferencedSources() const;
    [[nodiscard]] const QList<ManagedObject*>& sourcesToReference() const { return m_sourcesToReference; }

    // EmbeddedImages: a stand-alone document with every report image inline as Base64 data.
    [[nodiscard]] static QString embeddImagesAsBase64InHTML(const QString& html, const ReportViewDataProvider& provider);
    [[nodiscard]] static QString replaceImagesWithBase64(const QString& html, const ReportViewDataProvider& provider);

    // Database text as HTML text: escaped, line breaks as "<br>".
    [[nodiscard]] static QString htmlEscaped(const QString& text);
    // A value for a double-quoted attribute.
    [[nodiscard]] static QString htmlAttributeEscaped(const QString& text);

    static const QString ErrorDomain; // "Genorra_ReportGenerator"
    static constexpr qint64 GenericNotEnoughDataErrorCode = 1001;

protected:
    [[nodiscard]] ManagedObjectContext* context() const { return m_context; }
    void reportProgress(double done) const
    {
        if (m_progressHandler)
            m_progressHandler(done);
    }
    // All objects of `entityName` (sub-entities included); a failed fetch is an empty result.
    [[nodiscard]] QList<ManagedObject*> fetchAll(const QString& entityName) const;
    // A text of the core library's table `table` in the user's language.
    [[nodiscard]] static QString coreString(const QString& key, const QString& table);

    [[nodiscard]] int titleFontSize() const;
    [[nodiscard]] int subtitleFontSize() const;

private:
    [[nodiscard]] QString nameWithGenderIcon(const ManagedObject* person, const QString& name) const;

    ManagedObjectContext* m_context; // not owned
    ReportViewDataProviderPtr m_dataProvider;
    std::unique_ptr<LocalizationManager> m_localizationManager;
    bool m_includeHeaderAndFooter = true;
    ProgressHandler m_progressHandler;
    bool m_includeSourceReferences = false;
    int m_baseFontSize = 12;
    QList<ManagedObject*> m_sourcesToReference;
};
