#pragma once

#include "templates/TemplateEngineDelegate.h"
#include "templates/TemplateError.h"
#include "templates/TemplateFilterProvider.h"
#include "templates/TemplateMarkerProvider.h"
#include "templates/TemplateTextBuffer.h"
#include "templates/TemplateValueAccessor.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <string>

struct ParsedTemplate;
struct TemplateNode;
struct TemplateBranch;
struct TemplateMarkerSite;
struct TemplateOperand;
struct TemplateValueExpression;
struct TemplateConditionTree;
struct TemplateGrammar;

// Takes a render's output in pieces, in order, while the render runs; answering false stops the render
// with an OutputNotWritten error.
class TemplateOutputSink
{
public:
    virtual ~TemplateOutputSink() = default;
    virtual bool writeText(QStringView text) = 0;
};

// Renders text templates:
//   {{ key.path | filter:arg1:arg2 | filter }}   a value, HTML-escaped unless a filter marks it safe
//   {% name arguments %}                         a marker; arguments are "double-quoted", 'single-quoted'
//                                                (\' keeps a quote from closing it) or bare words
//   {% literal %} ... {% /literal %}            copied unprocessed
//   {% for x in list %} ... {% else %} ... {% /for %}     with loop.index (from 0), loop.first, loop.last
//   {% if a == b and not c %} ... {% elseif d %} ... {% else %} ... {% /if %}
//   {% set name value %}
// Bare words true/false/YES/NO/yes/no are booleans, digits are numbers, anything else a key path.
// One engine renders one template at a time on one thread; parsed files are shared between engines
// through a cache keyed by path and modification time.
class TemplateEngine
{
public:
    TemplateEngine();
    ~TemplateEngine();
    TemplateEngine(const TemplateEngine&) = delete;
    TemplateEngine& operator=(const TemplateEngine&) = delete;

    // Not owned; must outlive the engine's use of it.
    void setDelegate(TemplateEngineDelegate* delegate) { m_delegate = delegate; }
    [[nodiscard]] TemplateEngineDelegate* delegate() const { return m_delegate; }

    // Providers are not owned. A later provider's marker or filter replaces an earlier one of the same name.
    void loadMarkerProvider(TemplateMarkerProvider* provider);
    void loadFilterProvider(TemplateFilterProvider* provider);

    // The output, or a null string after an error that stopped processing.
    [[nodiscard]] QString processTemplate(const QString& templateText, const QVariantMap& withVariables);
    // As above for a file (UTF-8); a file that cannot be read gives a null string and no error.
    [[nodiscard]] QString processTemplateInFileAtPath(const QString& path, const QVariantMap& withVariables);
    // As above, the output going to `sink` in pieces of at most about SinkPieceLength characters
    // instead of into one string: a large page never lies in memory whole. False after an error that
    // stopped processing or a file that cannot be read; the sink may then hold part of the output.
    bool processTemplateInFileAtPath(const QString& path, const QVariantMap& withVariables, TemplateOutputSink* sink);
    static constexpr qsizetype SinkPieceLength = 256 * 1024;

    // The variables the template started with, as changed at its top level.
    [[nodiscard]] QVariantMap templateVariables() const { return m_variables; }
    // The value `variable` (a name, key path or literal) has at this point of the render.
    [[nodiscard]] QVariant resolveVariable(const QString& variable) const;

    // Loop passes allowed in one render, so that nested loops cannot run away.
    void setMaximumLoopIterations(qint64 limit) { m_maximumIterations = limit; }
    // Characters one render may write before it stops with a fatal OutputTooLarge error; callers
    // that know their data may set a bound proportional to it.
    void setMaximumOutputLength(qint64 characters) { m_maximumOutputLength = characters; }
    static constexpr qint64 DefaultMaximumOutputLength = 32 * 1024 * 1024;

    static void clearTemplateCache();

private:
    struct Frame;
    struct Value;

    // Hidden: called only inside the library, so the calls bind directly instead of through the PLT.
    Q_DECL_HIDDEN QString process(const std::shared_ptr<const ParsedTemplate>& parsed, const QVariantMap& variables,
                                  TemplateOutputSink* sink, bool* finished);
    Q_DECL_HIDDEN void flushToSink();
    Q_DECL_HIDDEN const TemplateGrammar& grammar();
    Q_DECL_HIDDEN bool render(const std::vector<TemplateNode>& nodes, bool output);
    Q_DECL_HIDDEN bool renderNode(const TemplateNode& node, bool output);
    Q_DECL_HIDDEN bool renderFor(const TemplateNode& node, bool output);
    Q_DECL_HIDDEN bool renderIf(const TemplateNode& node, bool output);
    Q_DECL_HIDDEN bool renderBlock(const TemplateNode& node, bool output);
    Q_DECL_HIDDEN bool renderBranch(const TemplateBranch& branch, bool output);
    Q_DECL_HIDDEN QString callProvider(int provider, const TemplateMarkerSite& site, bool blockStarted, bool blockEnded,
                         bool output, TemplateRange* nextRange, QVariantMap* blockInfo);
    Q_DECL_HIDDEN void evaluate(const TemplateValueExpression& expression, const TemplateNode& at, Value& value);
    Q_DECL_HIDDEN const QVariant& operandValue(const TemplateOperand& operand, QVariant& holder) const;
    Q_DECL_HIDDEN const QVariant* resolve(const TemplateOperand& operand, QVariant& holder) const;
    Q_DECL_HIDDEN bool condition(const TemplateConditionTree& tree, int index) const;
    Q_DECL_HIDDEN void setVariable(const QString& name, const QVariant& value);
    Q_DECL_HIDDEN bool countIteration(const TemplateMarkerSite& site);
    Q_DECL_HIDDEN void report(qint64 code, const QString& message, const TemplateMarkerSite& site, bool continuing);
    Q_DECL_HIDDEN void notifyBlock(const TemplateMarkerSite& site, bool started);
    Q_DECL_HIDDEN void write(QStringView text);
    Q_DECL_HIDDEN void writeEscaped(QStringView text);
    // Whether a streamed write of `text` goes on in slices, each written through `write`.
    template<typename Write>
    Q_DECL_HIDDEN bool writeInSlices(QStringView text, Write write);
    Q_DECL_HIDDEN void grow(qsizetype more);

    TemplateEngineDelegate* m_delegate = nullptr;
    std::vector<TemplateMarkerProvider*> m_markerProviders;
    std::vector<TemplateFilterProvider*> m_filterProviders;
    std::unique_ptr<TemplateGrammar> m_grammar;

    // State of the render under way.
    QVariantMap m_variables;
    std::vector<Frame> m_frames;
    std::vector<QVariantMap*> m_blockInfos;
    // The output is written through raw pointers into one QString that becomes the result.
    QString m_output;
    char16_t* m_begin = nullptr;
    char16_t* m_cursor = nullptr;
    char16_t* m_end = nullptr;
    // With a sink the string is a piece buffer, handed on whenever it fills.
    TemplateOutputSink* m_sink = nullptr;
    qint64 m_flushed = 0;
    // Filters alternate between these two buffers, whose capacity lasts the render.
    TemplateTextBuffer m_scratch[2];

    QString m_path;
    qint64 m_iterations = 0;
    qint64 m_maximumIterations = 10'000'000;
    qint64 m_maximumOutputLength = DefaultMaximumOutputLength;
    bool m_busy = false;
    bool m_stopped = false;
};
