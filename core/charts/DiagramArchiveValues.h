#pragma once

#include "charts/PrintSettings.h"

#include "plist/Archivable.h"

#include <QColor>
#include <QFont>
#include <QImage>

#include <set>

class KeyedUnarchiver;

// The values a saved chart carries besides its objects: colours, fonts, pictures of old archives,
// print settings and index sets, each a small archivable class of our own (ChartArchiveFormat.md).
class DiagramArchiveColor : public Archivable
{
public:
    DiagramArchiveColor() = default;
    explicit DiagramArchiveColor(QColor c) : color(std::move(c)) {}
    QString archiveClassName() const override { return QStringLiteral("GenorraColor"); }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;
    QColor color;
};

class DiagramArchiveFont : public Archivable
{
public:
    DiagramArchiveFont() = default;
    explicit DiagramArchiveFont(QFont f) : font(std::move(f)) {}
    QString archiveClassName() const override { return QStringLiteral("GenorraFont"); }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;
    QFont font;
};

class DiagramArchiveImage : public Archivable
{
public:
    DiagramArchiveImage() = default;
    explicit DiagramArchiveImage(QImage i) : image(std::move(i)) {}
    QString archiveClassName() const override { return QStringLiteral("GenorraImage"); }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;
    QImage image;
};

class DiagramArchivePrintInfo : public Archivable
{
public:
    DiagramArchivePrintInfo() = default;
    explicit DiagramArchivePrintInfo(PrintSettings s) : settings(s) {}
    QString archiveClassName() const override { return QStringLiteral("GenorraPrintInfo"); }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;
    PrintSettings settings;
};

class DiagramArchiveIndexSet : public Archivable
{
public:
    DiagramArchiveIndexSet() = default;
    explicit DiagramArchiveIndexSet(std::set<qint64> i) : indexes(std::move(i)) {}
    QString archiveClassName() const override { return QStringLiteral("GenorraIndexSet"); }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;
    std::set<qint64> indexes;
};

// Helpers of the chart classes' decoders: each fails the archive on a value of the wrong kind or
// outside what a chart can hold, and answers nullopt then.
namespace DiagramArchiveChecks {

// Limits of a sane chart.
constexpr double kMaximumCoordinate = 1.0e9;
constexpr qint64 kMaximumCount = 1'000'000;
constexpr qint32 kMaximumGridLines = 10'000;

[[nodiscard]] bool finite(KeyedUnarchiver& coder, double value, const char* what);
[[nodiscard]] bool finiteRect(KeyedUnarchiver& coder, const QRectF& rect, const char* what);
// The colour string under `stringKey`, else the colour object under `objectKey`; invalid: none.
[[nodiscard]] QColor colorForKeys(KeyedUnarchiver& coder, const QString& stringKey, const QString& objectKey);
// nullopt when absent.
[[nodiscard]] std::optional<QStringList> stringList(KeyedUnarchiver& coder, const QString& key);
// Archived dictionaries of text and flag values (event and note rows).
[[nodiscard]] QList<QVariantMap> rows(KeyedUnarchiver& coder, const QString& key);
[[nodiscard]] std::optional<QFont> font(KeyedUnarchiver& coder, const QString& key);
[[nodiscard]] std::optional<std::set<qint64>> indexSet(KeyedUnarchiver& coder, const QString& key);
[[nodiscard]] QList<QPointF> points(KeyedUnarchiver& coder, const QString& key);

} // namespace DiagramArchiveChecks
