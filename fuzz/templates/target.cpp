// Parses and renders arbitrary template text with a provider that has markers, blocks and filters, so
// every path of the parser and the renderer sees hostile input.
#include "FuzzInput.h"
#include "templates/TemplateEngine.h"

#include <QDateTime>

#include <cstddef>
#include <cstdint>

namespace {

class FuzzProvider : public TemplateMarkerProvider, public TemplateFilterProvider
{
public:
    QStringList markers() const override
    {
        return {QStringLiteral("m"), QStringLiteral("b"), QStringLiteral("mid")};
    }
    QStringList endMarkersForMarker(const QString& marker) const override
    {
        if (marker == u"b")
            return {QStringLiteral("mid"), QStringLiteral("/b")};
        if (marker == u"mid")
            return {QStringLiteral("/b")};
        return {};
    }
    QString markerEncountered(const QString& marker, const QStringList& arguments, TemplateRange, bool, bool,
                              bool, TemplateRange*, QVariantMap*, QVariantMap* newVariables) override
    {
        if (!arguments.isEmpty())
            newVariables->insert(arguments.front(), marker);
        return arguments.join(u',');
    }
    QStringList filters() const override { return {QStringLiteral("f")}; }
    QVariant filterInvoked(const QString&, const QStringList& arguments, const QVariant& value) override
    {
        return arguments.isEmpty() ? value : QVariant(arguments.join(u' '));
    }
};

class Quiet : public TemplateEngineDelegate
{
public:
    void templateEngine(TemplateEngine*, const Error&, bool) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (fuzzInputTooLarge(size, 64 * 1024))
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    static const QVariantMap variables{
        {QStringLiteral("name"), QStringLiteral("</script>'\"&")},
        {QStringLiteral("list"), QVariantList{1, QStringLiteral("two"), QVariantMap{{QStringLiteral("k"), 3}}}},
        {QStringLiteral("map"), QVariantMap{{QStringLiteral("list"), QVariantList{QVariantList{true, false}}}}},
        {QStringLiteral("date"), QDateTime(QDate(1900, 1, 2), QTime(3, 4), Qt::UTC)},
    };
    FuzzProvider provider;
    Quiet quiet;
    TemplateEngine engine;
    engine.setDelegate(&quiet);
    engine.setMaximumLoopIterations(20000);
    engine.loadMarkerProvider(&provider);
    engine.loadFilterProvider(&provider);
    const QString out = engine.processTemplate(text, variables);
    (void)out;
    return 0;
}
