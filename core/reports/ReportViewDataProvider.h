#pragma once

#include "plist/Archivable.h"

#include "foundation/Error.h"

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QString>

#include <memory>

class ManagedObject;
class QUrl;

// The images of one report page, by name. A name is an address in the scheme "gnrreportview"
// ("gnrreportview://<unique id>.<suffix>"); the page's image elements carry the same address, and
// the scheme handler or the Base64 export answers it from here. The gender icons are made on
// request and never stored.
//
// A saved report keeps the provider as a keyed archive: root class "ReportViewDataProvider", one
// key "dataObjects" holding a dictionary of name -> data.
//
// Entries are only added. Once a page is handed to a viewer its provider is only read.
class ReportViewDataProvider : public Archivable
{
public:
    static const QString Scheme;             // "gnrreportview"
    static const QString ManGenderIconName;   // "gnrreportview://manGenderIcon.png"
    static const QString WomanGenderIconName; // "gnrreportview://womanGenderIcon.png"

    ReportViewDataProvider() = default;
    // initWithDataObjects: the entries are copied (the data itself is implicitly shared).
    explicit ReportViewDataProvider(QMap<QString, QByteArray> dataObjects);
    ~ReportViewDataProvider() override = default;

    // Stores `data` under a new name with `suffix` ("png", "pdf") and returns the name. Null data
    // stores nothing but still gets a name.
    QString addData(const QByteArray& data, const QString& suffix);
    // PNG data of the image.
    [[nodiscard]] static QByteArray dataForPlattformImage(const QImage& image);
    QString addImage(const QImage& image);

    // The address of the gender icon a page should show; subclasses point elsewhere.
    [[nodiscard]] virtual QString genderIconURL(bool female) const;
    // The address of a person's own page; none in the base class.
    [[nodiscard]] virtual QString urlLinkForPerson(const ManagedObject* person) const;

    // Pages shown in the program may link to a person's hourglass chart ("gnrchart:hourglass?person=
    // <the person's URI>"); other pages (web sites, saved files) have no such links. Not archived.
    static const QString ChartLinkScheme; // "gnrchart"
    void setOffersChartLinks(bool offers) { m_offersChartLinks = offers; }
    [[nodiscard]] QString urlLinkForHourglassChart(const ManagedObject* person) const;
    // The person's URI of such a link; empty for any other address.
    [[nodiscard]] static QString personURIOfChartLink(const QUrl& link);

    // The data for `name`: the gender icons (also by their names without ".png", served as PNG as
    // well) or the stored entry; null when unknown. Case-insensitive matching is for the web engine,
    // whose URLs come back with the host part lower-cased.
    [[nodiscard]] QByteArray dataForName(const QString& name,
                                         Qt::CaseSensitivity sensitivity = Qt::CaseSensitive) const;

    // The media type under which `data` stored as `name` is served: from the data's own signature
    // when it has a known one, else from the name's extension.
    [[nodiscard]] static QString mimeTypeForName(const QString& name, const QByteArray& data);

    [[nodiscard]] const QMap<QString, QByteArray>& dataObjects() const { return m_dataObjects; }

    // A picture at half the size of the entry `name`, for screens of one pixel per point: a chart
    // stored at twice its size for print is shown on such a screen at its own size, and decoding a
    // quarter of the pixels is what makes the report appear quickly. Never archived, embedded or printed.
    void setScreenCopy(const QString& name, const QByteArray& data);
    [[nodiscard]] const QMap<QString, QByteArray>& screenCopies() const { return m_screenCopies; }
    // The provider a screen of `devicePixelRatio` shows: this one, or (at 1 and below, where there are
    // screen copies) one whose entries are the screen copies.
    [[nodiscard]] static std::shared_ptr<ReportViewDataProvider> providerForScreen(
        const std::shared_ptr<ReportViewDataProvider>& provider, double devicePixelRatio);

    // The keyed archive; empty on the (unexpected) failure of the archiver.
    [[nodiscard]] QByteArray providerAsData(Error* error = nullptr) const;
    // Null for null data and for data that is not such an archive (with the reason in `error`).
    [[nodiscard]] static std::shared_ptr<ReportViewDataProvider> providerFromData(const QByteArray& data,
                                                                                  Error* error = nullptr);

    // A new provider with the same entries; later additions to either stay apart.
    [[nodiscard]] std::shared_ptr<ReportViewDataProvider> copy() const;

    // Archivable
    [[nodiscard]] QString archiveClassName() const override { return QStringLiteral("ReportViewDataProvider"); }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;

private:
    QMap<QString, QByteArray> m_dataObjects;
    QMap<QString, QByteArray> m_screenCopies;
    bool m_offersChartLinks = false;
};

using ReportViewDataProviderPtr = std::shared_ptr<ReportViewDataProvider>;
