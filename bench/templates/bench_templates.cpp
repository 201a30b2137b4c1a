// Renders a person-page-sized template (50 events, 5 filters each) the way the site generator does:
// a fresh engine per render, the file's parse taken from the warm cache.
#include "templates/TemplateEngine.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const char* const PersonPage = R"(<div class="person">
<h1>{{ person.name }}</h1>
<p class="dates">{{ person.birth | default:"?" }} &ndash; {{ person.death | default:"" }}</p>
{% if person.events %}
<table class="events">
{% for event in person.events %}<tr class="{% if loop.first %}first{% elseif loop.last %}last{% /if %}">
<td>{{ event.date | default:"unknown" }}</td><td>{{ event.type | lower | capitalized }}</td>
<td>{{ event.place | upper }}</td><td><a href="../places/{{ event.placeID | urlencode }}.html">map</a></td>
</tr>
{% /for %}</table>
{% else %}<p>No events.</p>{% /if %}
</div>
)";

QVariantMap personVariables()
{
    QVariantList events;
    const QString types[] = {QStringLiteral("BIRTH"), QStringLiteral("baptism"), QStringLiteral("Residence"),
                             QStringLiteral("occupation"), QStringLiteral("DEATH")};
    for (int i = 0; i < 50; ++i) {
        events.append(QVariantMap{
            {QStringLiteral("date"), i % 7 == 0 ? QString() : QStringLiteral("ABT %1").arg(1800 + i)},
            {QStringLiteral("type"), types[i % 5]},
            {QStringLiteral("place"), QStringLiteral("Kirchberg an der Jagst, Baden-W\u00fcrttemberg")},
            {QStringLiteral("placeID"), QStringLiteral("place %1/&").arg(i)},
        });
    }
    return {{QStringLiteral("person"),
             QVariantMap{{QStringLiteral("name"), QStringLiteral("Johann Georg M\u00fcller")},
                         {QStringLiteral("birth"), QStringLiteral("12 MAR 1800")},
                         {QStringLiteral("events"), events}}},
            {QStringLiteral("current_path"), QStringLiteral("/persons/")},
            {QStringLiteral("preview"), false}};
}

void BM_RenderPersonPage(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("persondetails.html"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(PersonPage) < 0) {
        state.SkipWithError("cannot write the template");
        return;
    }
    file.close();
    const QVariantMap variables = personVariables();
    {
        TemplateEngine warm;
        if (warm.processTemplateInFileAtPath(path, variables).isEmpty()) {
            state.SkipWithError("the template did not render");
            return;
        }
    }
    qsizetype bytes = 0;
    for (auto _ : state) {
        TemplateEngine engine;
        const QString out = engine.processTemplateInFileAtPath(path, variables);
        bytes += out.size();
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["chars/render"] = double(bytes) / double(state.iterations());
}
// Twelve nested loops of three passes around a thousand characters (a 1.3 KB theme file): stopped
// by the output limit instead of writing a gigabyte.
void BM_RenderRunawayNestedLoops(benchmark::State& state)
{
    QString opening, closing;
    for (int i = 0; i < 12; ++i) {
        opening += QStringLiteral("{% for l%1 in letters %}").arg(i);
        closing += QStringLiteral("{% /for %}");
    }
    const QString nested = opening + QString(1000, u'x') + closing;
    const QVariantMap variables{{QStringLiteral("letters"), QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}}};
    TemplateEngine engine;
    bool stopped = false;
    for (auto _ : state)
        stopped = engine.processTemplate(nested, variables).isNull();
    state.counters["stopped"] = stopped ? 1 : 0;
    state.counters["limitChars"] = double(TemplateEngine::DefaultMaximumOutputLength);
}

BENCHMARK(BM_RenderPersonPage)->Iterations(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderRunawayNestedLoops)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
