#include "gedcom/GedcomImporter.h"

#include "foundation/Format.h"
#include "foundation/StringTables.h"
#include "model/ProgressWindowProtocol.h"
#include "objectstore/ManagedObjectContext.h"

#include <QFile>
#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcGedcomImport, "genorra.gedcom.import")

const QString GedcomImporter::ErrorDomain = QStringLiteral("genorra");

namespace {

QString importerString(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("GedcomImporter"), QStringLiteral("GenorraCore"));
}

} // namespace

GedcomImporter::GedcomImporter(ManagedObjectContext* context) : m_context(context)
{
    buildGecomTagMapping();
}

GedcomImporter::~GedcomImporter() = default;

void GedcomImporter::addDroppedLine(GedcomImporterLine* line)
{
    if (!line)
        return;
    const QString tag = line->tagString();
    // The program's own and other programs' underscore tags, and links that are rebuilt from the
    // records themselves, are not worth a warning.
    if (tag.startsWith(u'_') || tag == QLatin1String("REFN") || tag == QLatin1String("FAMS")
        || tag == QLatin1String("FAMC"))
        return;
    m_droppedLines.append(line);
}

void GedcomImporter::setProgress(const QString& infoKey, float progress)
{
    if (!m_progressWindow)
        return;
    m_progressWindow->setInformativeTextString(importerString(infoKey));
    m_progressWindow->setProgress(progress);
}

void GedcomImporter::progressText(const QString& key, qint64 count, bool force, qint64 intervalMs)
{
    if (!m_progressWindow)
        return;
    if (!force && m_progressTimer.isValid() && m_progressTimer.elapsed() <= intervalMs)
        return;
    m_progressTimer.start();
    m_progressWindow->setProgressTextUnderIndicator(Format::stringWithFormat(importerString(key), {count}));
}

bool GedcomImporter::generateDocumentStringWithPath(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_fileUnreadable = true;
        return false;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_fileUnreadable = true;
        return false;
    }
    QString encoding;
    m_documentString = generateDocumentString(data, &encoding);
    qCDebug(lcGedcomImport) << "GEDCOM file read as" << encoding;
    return true;
}

void GedcomImporter::importHeader()
{
    m_softwareName.clear();
    m_softwareVendor.clear();
    m_softwareVersion.clear();
    for (const auto& top : m_rootLine->sublines()) {
        if (top->tag() != GedcomTag_HEAD)
            continue;
        for (const auto& sour : top->sublines()) {
            if (sour->tag() != GedcomTag_SOUR)
                continue;
            if (m_softwareName.isEmpty() && sour->hasContent())
                m_softwareName = sour->content();
            for (const auto& sub : sour->sublines()) {
                if (sub->tag() == GedcomTag_VERS && m_softwareVersion.isEmpty() && sub->hasContent())
                    m_softwareVersion = sub->content();
                else if (sub->tag() == GedcomTag_CORP && m_softwareVendor.isEmpty() && sub->hasContent())
                    m_softwareVendor = sub->content();
            }
        }
    }
}
