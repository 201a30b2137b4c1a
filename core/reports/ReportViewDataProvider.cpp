/*
 * Keeps the pictures of a report page in a map from address to bytes and answers requests for
 * them. addData() and addImage() make up an address and fill m_dataObjects; dataForName() reads it
 * back and mimeTypeForName() tells how to serve the bytes. setScreenCopy() takes smaller versions
 * only of entries already stored, so it has to follow addData(), and providerForScreen() swaps
 * them in. providerAsData() and providerFromData() carry m_dataObjects alone through a keyed
 * archive, by way of encodeWithCoder() and initWithCoder().
 */
#include "reports/ReportViewDataProvider.h"

#include "model/Person.h"
#include "plist/KeyedArchiver.h"
#include "plist/KeyedUnarchiver.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <mutex>

#ifdef GENORRA_HAVE_VANTORO
#include "VTImagesHelper.h"
#endif

const QString ReportViewDataProvider::Scheme = QStringLiteral("gnrreportview");
const QString ReportViewDataProvider::ChartLinkScheme = QStringLiteral("gnrchart");
// The scheme is spelled out in both icon names and again in the bare names in dataForName(), so a
// change of Scheme has to reach all of them.
const QString ReportViewDataProvider::ManGenderIconName = QStringLiteral("gnrreportview://manGenderIcon.png");
const QString ReportViewDataProvider::WomanGenderIconName = QStringLiteral("gnrreportview://womanGenderIcon.png");

namespace {

// Shared by encodeWithCoder() and initWithCoder(); with another key here, the entries of existing
// archives would no longer be found.
const QString kDataObjectsKey = QStringLiteral("dataObjects");

void registerArchiveClass()
{
    // Registration runs once per process, even when several threads unarchive their first provider
    // together.
    static std::once_flag once;
    std::call_once(once, [] { ArchivableRegistry::registerClass<ReportViewDataProvider>(QStringLiteral("ReportViewDataProvider")); });
}

} // namespace

ReportViewDataProvider::ReportViewDataProvider(QMap<QString, QByteArray> dataObjects)
    : m_dataObjects(std::move(dataObjects))
{
}

QString ReportViewDataProvider::addData(const QByteArray& data, const QString& suffix)
{
    // The upper-case id is what the web engine lower-cases on its way back, hence the
    // case-insensitive mode of dataForName().
    const QString name = QStringLiteral("%1://%2.%3")
                             .arg(Scheme, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), suffix);
    // Only null is skipped: an empty but non-null array is stored. When addImage() fails to make a
    // PNG, its caller still gets a name, and dataForName() then returns null for it.
    if (!data.isNull())
        m_dataObjects.insert(name, data);
    return name;
}

QByteArray ReportViewDataProvider::dataForPlattformImage(const QImage& image)
{
#ifdef GENORRA_HAVE_VANTORO
    return VTImagesHelper::pngDataFromPlatformImage(image);
#else
    if (image.isNull())
        return {};
    QByteArray data;
    // The buffer writes straight into `data`, which is declared first and so outlives it.
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // A failed write returns null data instead of a partly written PNG.
    if (!writer.write(image))
        return {};
    return data;
#endif
}

QString ReportViewDataProvider::addImage(const QImage& image)
{
    return addData(dataForPlattformImage(image), QStringLiteral("png"));
}

QString ReportViewDataProvider::genderIconURL(bool female) const
{
    return female ? WomanGenderIconName : ManGenderIconName;
}

QString ReportViewDataProvider::urlLinkForPerson(const ManagedObject*) const
{
    return {};
}

QString ReportViewDataProvider::urlLinkForHourglassChart(const ManagedObject* person) const
{
    if (!m_offersChartLinks || !person)
        return {};
    QUrl link;
    link.setScheme(ChartLinkScheme);
    link.setPath(QStringLiteral("hourglass"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("person"), QString::fromLatin1(QUrl::toPercentEncoding(person->objectID().URIRepresentation())));
    link.setQuery(query);
    return link.toString(QUrl::FullyEncoded);
}

QString ReportViewDataProvider::personURIOfChartLink(const QUrl& link)
{
    if (link.scheme() != ChartLinkScheme || link.path() != QLatin1String("hourglass"))
        return {};
    // The value is fetched still encoded and decoded once, mirroring urlLinkForHourglassChart().
    // Without a "person" item the result is empty.
    return QUrl::fromPercentEncoding(QUrlQuery(link).queryItemValue(QStringLiteral("person"), QUrl::FullyEncoded).toLatin1());
}

QByteArray ReportViewDataProvider::dataForName(const QString& name, Qt::CaseSensitivity sensitivity) const
{
    // The names without extension once carried TIFF, which the web engine cannot show; every
    // gender icon is PNG now.
    static const QString manBare = QStringLiteral("gnrreportview://manGenderIcon");
    static const QString womanBare = QStringLiteral("gnrreportview://womanGenderIcon");
    // The icons come before the stored entries, so an entry under one of these names would not be
    // served. Each request encodes the icon anew.
    for (const QString& man : {ManGenderIconName, manBare}) {
        if (name.compare(man, sensitivity) == 0)
            return dataForPlattformImage(Person::genderIconForGender(false));
    }
    for (const QString& woman : {WomanGenderIconName, womanBare}) {
        if (name.compare(woman, sensitivity) == 0)
            return dataForPlattformImage(Person::genderIconForGender(true));
    }
    const auto it = m_dataObjects.constFind(name);
    if (it != m_dataObjects.constEnd())
        return it.value();
    // The map is ordered case-sensitively, so a match without case needs a walk through the keys;
    // the first hit in key order wins. The exact lookup above spares most of this cost when the
    // case is right.
    if (sensitivity == Qt::CaseInsensitive) {
        for (auto i = m_dataObjects.constBegin(); i != m_dataObjects.constEnd(); ++i) {
            if (i.key().compare(name, Qt::CaseInsensitive) == 0)
                return i.value();
        }
    }
    return {};
}

QString ReportViewDataProvider::mimeTypeForName(const QString& name, const QByteArray& data)
{
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("image/png");
    if (data.startsWith("%PDF"))
        return QStringLiteral("application/pdf");
    if (data.startsWith("\xff\xd8\xff"))
        return QStringLiteral("image/jpeg");
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return QStringLiteral("image/gif");
    // The explicit length keeps the zero byte in the signature. As plain literals these would end
    // at it, and "MM" alone would pass for TIFF.
    if (data.startsWith(QByteArray("II*\0", 4)) || data.startsWith(QByteArray("MM\0*", 4)))
        return QStringLiteral("image/tiff");

    const QString path = name.section(QLatin1Char('?'), 0, 0);
    const QString suffix = QFileInfo(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)).suffix().toLower();
    if (suffix == QLatin1String("pdf"))
        return QStringLiteral("application/pdf");
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        return QStringLiteral("image/tiff");
    // Gender icons without extension and pictures are PNG.
    return QStringLiteral("image/png");
}

QByteArray ReportViewDataProvider::providerAsData(Error* error) const
{
    // The archive carries a plain provider, whatever subclass this is.
    auto plain = std::make_shared<ReportViewDataProvider>(m_dataObjects);
    // A failed archive becomes a null array, which providerFromData() answers with a null
    // provider.
    return KeyedArchiver::archivedDataWithRootObject(ArchivablePtr(plain), error).value_or(QByteArray());
}

std::shared_ptr<ReportViewDataProvider> ReportViewDataProvider::providerFromData(const QByteArray& data, Error* error)
{
    // Null data counts as "nothing saved": `error` stays untouched here.
    if (data.isNull())
        return nullptr;
    // The class has to be registered before the unarchiver meets its name in the data.
    registerArchiveClass();
    const auto root = KeyedUnarchiver::unarchiveObjectWithData(
        data,
        {QStringLiteral("ReportViewDataProvider"), QStringLiteral("NSDictionary"),
         QStringLiteral("NSMutableDictionary")},
        error);
    if (!root)
        return nullptr;
    // A readable archive may still have another root, such as a plain dictionary, which the class
    // list above lets through; that case is reported as corrupt.
    auto provider = archivableCast<ReportViewDataProvider>(*root);
    if (!provider)
        setError(error, Error(Error::CocoaDomain, Error::CoderReadCorrupt,
                              QStringLiteral("The archive does not hold a report data provider.")));
    return provider;
}

std::shared_ptr<ReportViewDataProvider> ReportViewDataProvider::copy() const
{
    auto copied = std::make_shared<ReportViewDataProvider>(m_dataObjects);
    copied->m_screenCopies = m_screenCopies;
    return copied;
}

void ReportViewDataProvider::setScreenCopy(const QString& name, const QByteArray& data)
{
    // The name must match a stored entry exactly, including case. A second copy for the same name
    // replaces the first.
    if (m_dataObjects.contains(name) && !data.isEmpty())
        m_screenCopies.insert(name, data);
}

std::shared_ptr<ReportViewDataProvider> ReportViewDataProvider::providerForScreen(
    const std::shared_ptr<ReportViewDataProvider>& provider, double devicePixelRatio)
{
    // The very same provider is returned here, not a copy, so its later additions show up in the
    // result.
    if (!provider || provider->m_screenCopies.isEmpty() || devicePixelRatio > 1.0)
        return provider;
    // Working on a copy of the map leaves the original's full-size entries as they are. With
    // entries A and B and a screen copy of A, a ratio of 1.0 gives the small A and the full B; a
    // ratio of 1.5 gives both in full.
    QMap<QString, QByteArray> entries = provider->m_dataObjects;
    for (auto it = provider->m_screenCopies.constBegin(); it != provider->m_screenCopies.constEnd(); ++it)
        if (entries.contains(it.key()))
            entries.insert(it.key(), it.value());
    return std::make_shared<ReportViewDataProvider>(std::move(entries));
}

void ReportViewDataProvider::encodeWithCoder(KeyedArchiver& coder) const
{
    QVariantMap objects;
    // Each value goes in as a QByteArray variant, the exact type initWithCoder() insists on.
    for (auto it = m_dataObjects.constBegin(); it != m_dataObjects.constEnd(); ++it)
        objects.insert(it.key(), it.value());
    coder.encodeObject(QVariant(objects), kDataObjectsKey);
}

bool ReportViewDataProvider::initWithCoder(KeyedUnarchiver& coder)
{
    const QVariant value = coder.decodeObjectForKey(kDataObjectsKey);
    // Checked before the value is looked at, so that a failed decode is not taken for an absent
    // key.
    if (!coder.isValid())
        return false;
    m_dataObjects.clear();
    // An archive without the key is accepted as a provider without entries.
    if (!value.isValid())
        return true;
    // The type is compared exactly because toMap() would turn a wrong type into an empty map and
    // hide the damage. The entries below are checked for the same reason, as toByteArray() also
    // converts strings.
    if (value.metaType() != QMetaType::fromType<QVariantMap>()) {
        coder.failWithCorruptData(QStringLiteral("\"dataObjects\" is not a dictionary"));
        return false;
    }
    const QVariantMap objects = value.toMap();
    for (auto it = objects.constBegin(); it != objects.constEnd(); ++it) {
        if (it.value().metaType() != QMetaType::fromType<QByteArray>()) {
            coder.failWithCorruptData(QStringLiteral("an entry of \"dataObjects\" is not data"));
            return false;
        }
        m_dataObjects.insert(it.key(), it.value().toByteArray());
    }
    return true;
}
