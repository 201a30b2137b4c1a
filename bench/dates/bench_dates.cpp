// Date parsing speed: 1,000,000 date texts taken in turn from the DATE lines of a GEDCOM file that
// covers every date form, parsed once with a warm cache and once with a cold one.
#include "model/DateParser.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int kTexts = 1000000;

const QStringList& dateTexts()
{
    static const QStringList texts = [] {
        QStringList distinct;
        QFile file(QStringLiteral(GENORRA_TESTDATA_DIR "/gedcom/g7-date-all.ged"));
        if (file.open(QIODevice::ReadOnly)) {
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine()).trimmed();
                const qsizetype at = line.indexOf(QLatin1String(" DATE "));
                if (at >= 0)
                    distinct.append(line.mid(at + 6));
            }
        }
        QStringList all;
        all.reserve(kTexts);
        for (int i = 0; !distinct.isEmpty() && i < kTexts; ++i)
            all.append(distinct.at(i % distinct.size()));
        return all;
    }();
    return texts;
}

int parseAll(bool resetEachTime)
{
    int parsed = 0;
    for (const QString& text : dateTexts()) {
        if (resetEachTime)
            DateParser::resetDateCache();
        parsed += DateParser::dateFromString(text).isValid() ? 1 : 0;
    }
    return parsed;
}

// Every text found in the caches (successes and known failures).
void BM_ParseWarmCache(benchmark::State& state)
{
    DateParser::setStandardDateFormats();
    parseAll(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(parseAll(false));
    state.SetItemsProcessed(state.iterations() * dateTexts().size());
    state.counters["parsed"] = parseAll(false);
}

// The caches emptied before every text, so each one runs through the formatters.
void BM_ParseColdCache(benchmark::State& state)
{
    DateParser::setStandardDateFormats();
    for (auto _ : state)
        benchmark::DoNotOptimize(parseAll(true));
    state.SetItemsProcessed(state.iterations() * dateTexts().size());
}

// The date of a 51 KB hostile GEDCOM file: a range word repeated 17,000 times.
void BM_ParseRepeatedRangeWord(benchmark::State& state)
{
    QString text;
    for (int i = 0; i < 17000; ++i)
        text += QStringLiteral("BET ");
    text += QStringLiteral("1900");
    for (auto _ : state) {
        DateParser::resetDateCache();
        benchmark::DoNotOptimize(DateParser::dateFromString(text).isValid());
    }
    state.counters["textBytes"] = double(text.size());
}

BENCHMARK(BM_ParseRepeatedRangeWord)->Unit(benchmark::kMicrosecond)->Iterations(100);
BENCHMARK(BM_ParseWarmCache)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ParseColdCache)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // Pinned like the tests, with settings kept away from the user's own.
    setenv("LANG", "en_US.UTF-8", 1);
    setenv("TZ", "UTC", 1);
    QTemporaryDir home;
    setenv("XDG_CONFIG_HOME", qPrintable(home.path()), 1);
    QCoreApplication app(argc, argv);
    if (dateTexts().isEmpty()) {
        fprintf(stderr, "no date texts found below %s\n", GENORRA_TESTDATA_DIR);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
