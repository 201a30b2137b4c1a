/*
 * Renders parsed templates to text, either into one string or in pieces to a sink. The public
 * calls obtain a ParsedTemplate and hand it to process(), which resets the per-render state, walks
 * the node tree through render() and renderNode(), and tidies up. Names are looked up from the
 * innermost loop frame outwards and then in the top-level variables, and filters run on a Value
 * that avoids copies where it can. Output goes through write() and writeEscaped() into a raw
 * buffer that grow() enlarges or flushes. A false result on the way up means the render has
 * stopped, which report() brings about through m_stopped. An engine handles one render at a time.
 */
#include "TemplateEngine.h"

#include "templates/TemplateParser.h"
#include "templates/TemplateStandardFilters.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Used for errors and warnings when no delegate is set.
Q_LOGGING_CATEGORY(lcTemplates, "genorra.templates")

const QString LoopVariable = QStringLiteral("loop");
// Keys of the map that a bare `loop` gives to a template.
const QString IndexKey = QStringLiteral("index");
const QString FirstKey = QStringLiteral("first");
const QString LastKey = QStringLiteral("last");
// Keys of the map that describes a block to providers and to the delegate.
const QString NameKey = QStringLiteral("name");
const QString ArgumentsKey = QStringLiteral("arguments");
// resolve() hands out the addresses of these two for loop.first and loop.last, and condition()
// recognises them by address. Copying them on the way would lose that shortcut.
const QVariant TrueValue(true);
const QVariant FalseValue(false);

// Copies for the output buffer. glibc picks an AVX-512 memmove on newer x86 machines, and the SSE code
// that runs right after one of its wide copies pays a state-transition stall (measured at a third of
// the render time), so texts are copied here with plain 16-byte moves. The build keeps GCC from
// turning the loops back into memmove calls.
#if defined(__clang__)
__attribute__((no_builtin("memcpy", "memmove")))
#endif
inline void copyChars(char16_t* to, const char16_t* from, qsizetype n)
{
#if defined(__SSE2__)
    // Unaligned load and store, because neither text nor cursor has to lie on a 16-byte boundary.
    const auto block = [&](qsizetype at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), v);
    };
    // With n = 20 the loop copies blocks at 0 and 8, and the final one at 12 covers 12 to 19. The
    // strict comparison leaves an exact multiple to the final block: n = 16 copies 0 and then 8.
    // Nothing is written beyond to + n, so the caller needs room for n characters and no more.
    if (n >= 8) {
        for (qsizetype i = 0; i + 8 < n; i += 8)
            block(i);
        block(n - 8); // the last eight, overlapping what is already copied
        return;
    }
    // Short texts: four, two and one characters; fixed-size copies compile to single moves.
    qsizetype i = 0;
    // The three low bits of n choose the steps: 7 is copied as 4 + 2 + 1, and 0 copies nothing.
    // memcpy counts bytes, hence 8 for four characters.
    if (n & 4) {
        std::memcpy(to, from, 8);
        i = 4;
    }
    if (n & 2) {
        std::memcpy(to + i, from + i, 4);
        i += 2;
    }
    if (n & 1)
        to[i] = from[i];
#else
    std::memcpy(to, from, size_t(n) * 2);
#endif
}

// Reads through memcpy since the address need not be aligned for a quint64. Four characters must
// be readable at that place. The words are merely compared for equality, so byte order doesn't
// matter.
inline quint64 fourChars(const QChar* at)
{
    quint64 word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Names and keys are short, so this compares four characters at a time without a call.
inline bool sameText(const QString& a, const QString& b)
{
    const qsizetype n = a.size();
    if (n != b.size())
        return false;
    const QChar* x = a.constData();
    const QChar* y = b.constData();
    // Implicitly shared copies of one string point to the same characters, so this settles many
    // comparisons at once.
    if (x == y)
        return true;
    // Below four characters the final word of the longer path would begin before the string.
    if (n < 4) {
        for (qsizetype i = 0; i < n; ++i) {
            if (x[i] != y[i])
                return false;
        }
        return true;
    }
    // Words from the start, then the last four characters (which may overlap the previous word).
    for (qsizetype i = 0; i + 4 < n; i += 4) {
        if (fourChars(x + i) != fourChars(y + i))
            return false;
    }
    // With n = 6 the loop compares characters 0 to 3 and this compares 2 to 5. With n = 4 the loop
    // does not run and this word is the whole comparison.
    return fourChars(x + n - 4) == fourChars(y + n - 4);
}

// Records are small maps; scanning them costs less than the ordered search's out-of-line comparisons.
const QVariant* findKey(const QVariantMap& map, const QString& key)
{
    // Above eight entries the map's own search takes over. The returned pointer leads into the map
    // and is valid only until the map changes; null means the key is absent.
    if (map.size() <= 8) {
        for (auto it = map.cbegin(), end = map.cend(); it != end; ++it) {
            if (sameText(it.key(), key))
                return &it.value();
        }
        return nullptr;
    }
    const auto it = map.constFind(key);
    return it == map.cend() ? nullptr : &it.value();
}

} // namespace

const QString TemplateError::Domain = QStringLiteral("TemplateEngine");
const QString TemplateError::LineKey = QStringLiteral("line");
const QString TemplateError::ColumnKey = QStringLiteral("column");

// The state of one running loop. renderFor() pushes it, updates it per pass and removes it;
// resolve() reads frames from the last to the first, so inner loops hide outer ones.
struct TemplateEngine::Frame
{
    const QString* loopName = nullptr; // null for frames without a loop variable
    const QVariant* item = nullptr;    // in the list the loop holds for its whole run
    qsizetype index = 0;
    qsizetype count = 0;
    // Names set during the current pass. A plain list searched in order, cleared before the next
    // pass.
    std::vector<std::pair<QString, QVariant>> variables;
};

// An expression's value while its filters run: a QVariant (borrowed from the variables or held), or
// text that views a string of the variables, of the template or one of the engine's scratch buffers.
// Most filters make text from text, so they run without building a QVariant per call.
struct TemplateEngine::Value
{
    // Not used while isText is true. It may point at `held` in the same object, so a Value must
    // not be copied or moved.
    const QVariant* variant = nullptr;
    QVariant held;
    QString converted; // the text of a value that is not a string
    QStringView text;
    // Tells the next text filter which buffer it must not write to.
    int scratch = -1;  // the scratch buffer `text` views, if any
    bool isText = false;
    bool safe = false; // `text` is finished HTML

    // Without text this dereferences `variant`, so evaluate() has to set it first.
    [[nodiscard]] bool isSafe() const { return isText ? safe : TemplateValues::isSafeHTML(*variant); }

    // Strings and finished HTML are viewed where they lie, without a copy. Other types are turned
    // into text kept in `converted`, so the view lasts as long as this Value and until the next
    // conversion.
    QStringView textView()
    {
        if (isText)
            return text;
        const int type = variant->metaType().id();
        if (type == QMetaType::QString)
            return *static_cast<const QString*>(variant->constData());
        if (TemplateValues::isSafeHTML(*variant))
            return static_cast<const TemplateSafeHTML*>(variant->constData())->html;
        converted = TemplateValues::text(*variant);
        return converted;
    }

    // Stores the view and not the characters; whatever it points to must outlast its use.
    void setText(QStringView view, bool isSafeHTML, int scratchBuffer = -1)
    {
        text = view;
        isText = true;
        safe = isSafeHTML;
        scratch = scratchBuffer;
    }

    // Needed where a value has to outlive the scratch buffers, for example in a variable. Borrowed
    // text is copied here, and its finished-HTML mark is kept through the type.
    [[nodiscard]] QVariant toVariant() const
    {
        if (!isText)
            return *variant;
        return safe ? TemplateValues::safeHTML(text.toString()) : QVariant(text.toString());
    }
};

// Makes room for `more` characters at the cursor. With a sink the buffer is emptied and used
// again; without one it is enlarged and its content kept. Both may replace the buffer, so callers
// must read m_cursor anew afterwards.
void TemplateEngine::grow(qsizetype more)
{
    const qsizetype used = m_cursor - m_begin;
    // Themes are files users install: nested loops must not be able to fill memory. This write still
    // gets its room; the render stops with it and its output is dropped.
    if (m_flushed + used + more > m_maximumOutputLength && !m_stopped) {
        // Reported with continuing false, which sets m_stopped. The check on m_stopped above keeps
        // the message from being repeated.
        report(TemplateError::OutputTooLarge,
               QStringLiteral("the output grows beyond %1 characters").arg(m_maximumOutputLength), TemplateMarkerSite{},
               false);
    }
    if (m_sink) {
        // The full piece goes on. Long writes come in slices, so a piece's room is always enough; a
        // longer one would still get it.
        if (!m_stopped)
            flushToSink();
        // The content has gone to the sink, or is dropped because the render has stopped, so
        // writing starts over at the front.
        m_cursor = m_begin;
        const qsizetype capacity = m_end - m_begin;
        // Back to a piece's size after a long write.
        if (capacity >= more && (capacity <= SinkPieceLength || more > SinkPieceLength))
            return;
        // What was in the old buffer is no longer needed, so nothing is copied over.
        const qsizetype size = std::max(more, SinkPieceLength);
        m_output = QString(size, Qt::Uninitialized);
        m_begin = m_cursor = reinterpret_cast<char16_t*>(m_output.data());
        m_end = m_begin + size;
        return;
    }
    // Doubling keeps the number of copies small over a long output: 1000 used and 10 more gives
    // max(1010, 2256) = 2256 characters.
    const qsizetype capacity = std::max(used + more, used * 2 + 256);
    QString bigger(capacity, Qt::Uninitialized);
    char16_t* start = reinterpret_cast<char16_t*>(bigger.data());
    // Must come before the assignment below, which releases the buffer that m_begin points into.
    copyChars(start, m_begin, used);
    m_output = std::move(bigger);
    // `start` is still valid here, because moving a QString hands over its buffer without
    // relocating the characters.
    m_begin = start;
    m_cursor = start + used;
    m_end = start + capacity;
}

// Hands over what the buffer holds but leaves the cursor where it is; grow() resets it, and
// process() calls this a last time when it is done with the buffer.
void TemplateEngine::flushToSink()
{
    const qsizetype used = m_cursor - m_begin;
    if (used == 0)
        return;
    // Counted so that grow() can hold the total of a streamed output against the limit, not just
    // the current piece.
    m_flushed += used;
    if (!m_sink->writeText(QStringView(m_begin, used)))
        report(TemplateError::OutputNotWritten, QStringLiteral("the output could not be written"), TemplateMarkerSite{},
               false);
}

// A streamed text longer than a piece (a search index's list of a million ids) goes to the sink in
// slices, instead of into a buffer of its own size made anew for each such text.
template<typename Write>
bool TemplateEngine::writeInSlices(QStringView text, Write write)
{
    // The write callbacks call back into this function, and a slice is no longer than this bound,
    // so the second level returns false and the recursion ends there. False means that nothing was
    // written and the caller must do it.
    constexpr qsizetype Slice = SinkPieceLength / 2;
    if (!m_sink || text.size() <= Slice)
        return false;
    for (qsizetype at = 0; at < text.size() && !m_stopped; at += Slice)
        write(text.mid(at, std::min(Slice, text.size() - at)));
    return true;
}

// Copies text to the output without escaping, for template text, finished HTML and provider
// output.
inline void TemplateEngine::write(QStringView text)
{
    if (m_stopped)
        return; // the output of a stopped render is dropped
    const qsizetype n = text.size();
    // The common case has room and goes straight to the copy. Slicing is considered only when the
    // buffer is short of space.
    if (m_end - m_cursor < n) {
        if (writeInSlices(text, [this](QStringView slice) { write(slice); }))
            return;
        grow(n);
    }
    copyChars(m_cursor, text.utf16(), n);
    m_cursor += n;
}

namespace {

// The character references that writeEscaped puts in place of & < > " '; null for other characters.
inline const char16_t* htmlEntity(char16_t c)
{
    // '>' has the highest code of the five, so letters leave here after one comparison.
    if (c > u'>')
        return nullptr;
    switch (c) {
    case u'&':
        return u"&amp;";
    case u'<':
        return u"&lt;";
    case u'>':
        return u"&gt;";
    case u'"':
        return u"&quot;";
    case u'\'':
        return u"&#39;";
    default:
        return nullptr;
    }
}

} // namespace

// Scans and copies in one pass: blocks without a special character go straight to the output.
void TemplateEngine::writeEscaped(QStringView text)
{
    if (m_stopped)
        return;
    // Unlike in write(), this comes before the check for room, as the escaped length isn't known
    // yet.
    if (writeInSlices(text, [this](QStringView slice) { writeEscaped(slice); }))
        return;
    const char16_t* chars = text.utf16();
    const qsizetype n = text.size();
    // Room for the rest of the text as it is; each character reference makes more.
    if (m_end - m_cursor < n)
        grow(n);
    qsizetype i = 0;
    // Writes one reference in place of the character at i and steps past it. It keeps the rule
    // that there is room for the rest of the text as it stands: for a<b at i = 1 it asks for 4 + 1
    // characters, the reference and the b. The plain copies below depend on that and don't check.
    const auto entity = [&](const char16_t* reference) {
        const qsizetype length = qsizetype(std::char_traits<char16_t>::length(reference));
        if (m_end - m_cursor < length + (n - i - 1))
            grow(length + (n - i - 1));
        for (qsizetype k = 0; k < length; ++k)
            m_cursor[k] = reference[k];
        m_cursor += length;
        ++i;
    };
#if defined(__SSE2__)
    const __m128i amp = _mm_set1_epi16(u'&');
    const __m128i lt = _mm_set1_epi16(u'<');
    const __m128i gt = _mm_set1_epi16(u'>');
    const __m128i quot = _mm_set1_epi16(u'"');
    const __m128i apos = _mm_set1_epi16(u'\'');
    // Stops when fewer than eight characters are left; the loop at the end handles those.
    while (i + 8 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i));
        // The remaining room is at least n - i >= 8, so the whole block may be stored.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(m_cursor), v);
        // Each 16-bit lane becomes all ones where its character is one of the five.
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, amp), _mm_cmpeq_epi16(v, lt)), _mm_cmpeq_epi16(v, gt)),
            _mm_or_si128(_mm_cmpeq_epi16(v, quot), _mm_cmpeq_epi16(v, apos)));
        const int bits = _mm_movemask_epi8(hit);
        if (bits == 0) {
            m_cursor += 8;
            i += 8;
            continue;
        }
        // movemask gives two bits per character, so the position is halved: a hit at character 3
        // sets bits 6 and 7, ctz gives 6 and plain is 3.
        const qsizetype plain = __builtin_ctz(unsigned(bits)) / 2;
        // The characters before the hit were stored with the block. The cursor moves over just
        // those, so the reference overwrites the special character and what followed it.
        m_cursor += plain;
        i += plain;
        entity(htmlEntity(chars[i]));
    }
#endif
    // Takes the last few characters, or the whole text when built without SSE2.
    for (; i < n;) {
        const char16_t c = chars[i];
        if (const char16_t* reference = htmlEntity(c)) {
            entity(reference);
        } else {
            *m_cursor++ = c;
            ++i;
        }
    }
}

// Defined here, where Frame is a complete type.
TemplateEngine::TemplateEngine() = default;
TemplateEngine::~TemplateEngine() = default;

// Null is ignored. The pointer is kept as it is and nothing here deletes it, so the provider must
// outlive its use by the engine. Its place in the list is the index that parsed templates refer
// to.
void TemplateEngine::loadMarkerProvider(TemplateMarkerProvider* provider)
{
    if (!provider)
        return;
    m_markerProviders.push_back(provider);
    // The cached grammar lacks the new names, so it is dropped and built again for the next
    // template.
    m_grammar.reset();
    provider->initWithTemplateEngine(this);
}

// Works as for marker providers, with filters numbered in a list of their own.
void TemplateEngine::loadFilterProvider(TemplateFilterProvider* provider)
{
    if (!provider)
        return;
    m_filterProviders.push_back(provider);
    m_grammar.reset();
    provider->initWithTemplateEngine(this);
}

// The cache belongs to TemplateParser and not to this engine, so other engines lose their cached
// templates as well.
void TemplateEngine::clearTemplateCache()
{
    TemplateParser::clearCache();
}

// Builds the tables of known markers and filters on first use and keeps them until a provider is
// loaded. The returned reference becomes invalid at that point.
const TemplateGrammar& TemplateEngine::grammar()
{
    if (m_grammar)
        return *m_grammar;
    m_grammar = std::make_unique<TemplateGrammar>();
    // Spells out provider numbers, names and end markers, so different sets of providers can be
    // told apart. A first provider with marker x ended by endx contributes M0:x(endx).
    QString& signature = m_grammar->signature;
    for (size_t i = 0; i < m_markerProviders.size(); ++i) {
        signature += QStringLiteral("M%1:").arg(i);
        for (const QString& name : m_markerProviders[i]->markers()) {
            const QStringList ends = m_markerProviders[i]->endMarkersForMarker(name);
            m_grammar->markers.insert(name, {int(i), ends});
            signature += name + u'(' + ends.join(u',') + u')';
        }
    }
    for (size_t i = 0; i < m_filterProviders.size(); ++i) {
        signature += QStringLiteral("F%1:").arg(i);
        for (const QString& name : m_filterProviders[i]->filters()) {
            m_grammar->filters.insert(name, int(i));
            signature += name + u',';
        }
    }
    return *m_grammar;
}

// With no file behind the text, m_path is cleared so that errors give just line and column.
QString TemplateEngine::processTemplate(const QString& templateText, const QVariantMap& withVariables)
{
    m_path.clear();
    return process(TemplateParser::parse(templateText, grammar()), withVariables, nullptr, nullptr);
}

QString TemplateEngine::processTemplateInFileAtPath(const QString& path, const QVariantMap& withVariables)
{
    // A leading colon marks a Qt resource path, which must not be made absolute against the
    // working directory.
    const QString absolute = path.startsWith(QLatin1Char(':')) ? path : QFileInfo(path).absoluteFilePath();
    std::shared_ptr<const ParsedTemplate> parsed = TemplateParser::parseFile(absolute, grammar());
    // A null string, in contrast to the empty but non-null string of a template that renders to
    // nothing.
    if (!parsed)
        return {};
    m_path = absolute;
    return process(parsed, withVariables, nullptr, nullptr);
}

bool TemplateEngine::processTemplateInFileAtPath(const QString& path, const QVariantMap& withVariables,
                                                 TemplateOutputSink* sink)
{
    // Without a sink the text is rendered in memory and dropped; a null result is what shows that
    // it failed.
    if (!sink)
        return !processTemplateInFileAtPath(path, withVariables).isNull();
    const QString absolute = path.startsWith(QLatin1Char(':')) ? path : QFileInfo(path).absoluteFilePath();
    std::shared_ptr<const ParsedTemplate> parsed = TemplateParser::parseFile(absolute, grammar());
    if (!parsed)
        return false;
    m_path = absolute;
    bool finished = false;
    (void)process(parsed, withVariables, sink, &finished);
    return finished;
}

// Runs one render from a clean state and tidies up on every path after the busy check. The result
// is null on failure and also when streaming, which is why `finished` exists as a separate answer.
QString TemplateEngine::process(const std::shared_ptr<const ParsedTemplate>& parsed, const QVariantMap& variables,
                                TemplateOutputSink* sink, bool* finished)
{
    if (finished)
        *finished = false;
    // A provider or delegate may call back into the engine in the middle of a render. That would
    // overwrite the frames and the buffer in use, so the inner call is refused before any state is
    // touched.
    if (m_busy) {
        const Error busy(TemplateError::Domain, TemplateError::EngineBusy,
                         QStringLiteral("the engine is already processing a template"));
        if (m_delegate)
            m_delegate->templateEngine(this, busy, false);
        else
            qCWarning(lcTemplates).noquote() << busy.toString();
        return {};
    }
    m_busy = true;
    m_variables = variables;
    m_frames.clear();
    m_blockInfos.clear();
    // The length of an earlier render of the same template. It is just an estimate, so relaxed
    // ordering is enough.
    const qsizetype hint = parsed->outputSizeHint.load(std::memory_order_relaxed);
    // An earlier 1600 characters give 1600 + 100 + 64 = 1764. Without a hint, a source of 1000
    // characters gives 2256.
    const qint64 wanted = sink ? SinkPieceLength : (hint > 0 ? hint + hint / 16 + 64 : parsed->sourceLength * 2 + 256);
    // Never more room than the output limit, so any write past the limit passes through grow().
    m_output = QString(std::max<qint64>(0, std::min<qint64>(wanted, m_maximumOutputLength)), Qt::Uninitialized);
    m_sink = sink;
    m_flushed = 0;
    m_begin = reinterpret_cast<char16_t*>(m_output.data());
    m_cursor = m_begin;
    m_end = m_begin + m_output.size();
    m_iterations = 0;
    m_stopped = false;

    // Issues found while parsing are stored with the template, so they are reported again on each
    // render of it.
    for (const TemplateIssue& issue : parsed->issues) {
        if (m_delegate)
            m_delegate->templateEngine(this, issue.error, issue.continuing);
        else
            qCWarning(lcTemplates).noquote() << issue.error.toString();
    }
    if (!parsed->fatal)
        render(parsed->nodes, true);
    // Sends the last, partly filled piece. If the sink fails here, m_stopped is set and the render
    // counts as unfinished below.
    if (m_sink && !parsed->fatal && !m_stopped)
        flushToSink();

    // Providers and the delegate are told even after a fatal or stopped render, so they can reset
    // themselves. m_busy is still set, so they can't start a new render from here.
    for (TemplateMarkerProvider* provider : m_markerProviders)
        provider->engineFinishedProcessingTemplate();
    if (m_delegate)
        m_delegate->templateEngineFinishedProcessingTemplate(this);

    m_frames.clear();
    m_busy = false;
    // Taken before the pointers are cleared below.
    const qsizetype used = m_cursor - m_begin;
    QString out = std::exchange(m_output, QString());
    m_begin = m_cursor = m_end = nullptr;
    const bool streamed = m_sink != nullptr;
    m_sink = nullptr;
    if (parsed->fatal || m_stopped)
        return {};
    if (finished)
        *finished = true;
    if (streamed)
        return {};
    // Reached just for a completed render into memory, so a cut-off or streamed length doesn't
    // spoil the estimate.
    parsed->outputSizeHint.store(used, std::memory_order_relaxed);
    out.truncate(used); // keeps the buffer, so never null: empty output is not "nothing"
    return out;
}

// With output false the nodes are visited for their side effects alone, and those that don't ask
// for it are skipped. False means that the render has stopped and callers should unwind.
bool TemplateEngine::render(const std::vector<TemplateNode>& nodes, bool output)
{
    for (const TemplateNode& node : nodes) {
        if (!output && !node.visitWhenSuppressed)
            continue;
        if (!renderNode(node, output))
            return false;
    }
    return true;
}

bool TemplateEngine::renderNode(const TemplateNode& node, bool output)
{
    switch (node.kind) {
    case TemplateNode::Kind::Text:
        write(node.text);
        return !m_stopped;
    case TemplateNode::Kind::Output: {
        Value result;
        evaluate(node.value, node, result);
        if (result.isText) {
            if (result.safe)
                write(result.text);
            else
                writeEscaped(result.text);
            return !m_stopped;
        }
        // Used in place, so a plain variable reaches the output without a copy.
        const QVariant& value = *result.variant;
        if (TemplateValues::isSafeHTML(value))
            write(static_cast<const TemplateSafeHTML*>(value.constData())->html);
        else if (value.metaType().id() == QMetaType::QString)
            writeEscaped(*static_cast<const QString*>(value.constData()));
        else
            writeEscaped(TemplateValues::text(value));
        return !m_stopped;
    }
    case TemplateNode::Kind::Set:
    {
        Value result;
        evaluate(node.value, node, result);
        // Text may view a scratch buffer that the next expression overwrites, so it is turned into
        // an independent QVariant first.
        if (result.isText)
            setVariable(node.text, result.toVariant());
        else
            setVariable(node.text, *result.variant);
    }
        return !m_stopped;
    case TemplateNode::Kind::Marker: {
        // An empty range right behind the marker, which says "go on after it". The provider also
        // gets the info of the innermost open block, or null outside of blocks.
        TemplateRange next{node.site.range.end(), 0};
        const QString text = callProvider(node.provider, node.site, false, false, output, &next,
                                          m_blockInfos.empty() ? nullptr : m_blockInfos.back());
        // The provider is called in suppressed parts too, and its variables are set, but its text
        // is dropped there.
        if (output)
            write(text);
        return !m_stopped;
    }
    case TemplateNode::Kind::For:
        return renderFor(node, output);
    case TemplateNode::Kind::If:
        return renderIf(node, output);
    case TemplateNode::Kind::Block:
        return renderBlock(node, output);
    }
    return true;
}

bool TemplateEngine::renderBranch(const TemplateBranch& branch, bool output)
{
    if (!output && !branch.visitWhenSuppressed)
        return true;
    return render(branch.children, output);
}

bool TemplateEngine::renderFor(const TemplateNode& node, bool output)
{
    // In a suppressed part, or for a loop marked invalid, the branches are just visited and the
    // list is not looked up.
    if (!output || !node.valid) {
        for (const TemplateBranch& branch : node.branches) {
            if (!renderBranch(branch, false))
                return false;
        }
        return true;
    }
    QVariant holder;
    // Held by value, so the list stays alive and unchanged even if the body sets the variable it
    // came from. The pointers in the frame rely on that.
    const QVariant collection = operandValue(node.value.operand, holder);
    QVariantList converted;
    const QVariantList* items = &converted;
    switch (collection.metaType().id()) {
    case QMetaType::QVariantList:
        items = static_cast<const QVariantList*>(collection.constData());
        break;
    // A missing variable counts as an empty list, without a report.
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        break;
    default:
        if (collection.canConvert<QVariantList>() && collection.metaType().id() != QMetaType::QString
            && collection.metaType().id() != QMetaType::QVariantMap
            && collection.metaType().id() != QMetaType::QVariantHash) {
            converted = collection.toList();
        } else {
            // The render goes on with an empty `converted`, so the loop behaves as over an empty
            // list.
            report(TemplateError::NotAList,
                   QStringLiteral("\"%1\" is not a list").arg(node.value.operand.path.join(u'.')), node.site, true);
        }
    }

    notifyBlock(node.site, true);
    const TemplateBranch& body = node.branches[0];
    // Branch 0 is the body and branch 1, if present, the part for empty lists. Whichever isn't
    // shown is still visited with output off.
    if (items->isEmpty()) {
        if (!renderBranch(body, false))
            return false;
        if (node.branches.size() > 1 && !renderBranch(node.branches[1], true))
            return false;
    } else {
        const size_t frame = m_frames.size();
        m_frames.push_back({&node.text, nullptr, 0, items->size(), {}});
        for (qsizetype i = 0; i < items->size(); ++i) {
            // Looked up by index in each pass, because a nested loop pushes frames and may move
            // the vector's storage.
            Frame& f = m_frames[frame];
            f.item = &items->at(i);
            f.index = i;
            // What one pass sets is gone in the next.
            f.variables.clear();
            if (!countIteration(node.site) || !render(body.children, true)) {
                // Removes this frame on the way out, along with any left above it.
                m_frames.resize(frame);
                return false;
            }
        }
        m_frames.resize(frame);
        if (node.branches.size() > 1 && !renderBranch(node.branches[1], false))
            return false;
    }
    notifyBlock(node.site, false);
    return true;
}

bool TemplateEngine::renderIf(const TemplateNode& node, bool output)
{
    // Stays -1 when nothing matches or output is off, and then each branch is visited suppressed.
    int chosen = -1;
    if (output) {
        for (size_t i = 0; i < node.branches.size(); ++i) {
            const TemplateBranch& branch = node.branches[i];
            // A negative root means there is no usable condition and counts as false. Conditions
            // after the first match are not evaluated.
            if (branch.isElse || (branch.condition.root >= 0 && condition(branch.condition, branch.condition.root))) {
                chosen = int(i);
                break;
            }
        }
        notifyBlock(node.site, true);
    }
    // The branches are visited in template order, with output on for the chosen one alone, so
    // providers see the markers of the others too.
    for (size_t i = 0; i < node.branches.size(); ++i) {
        if (!renderBranch(node.branches[i], int(i) == chosen))
            return false;
    }
    if (output)
        notifyBlock(node.site, false);
    return true;
}

// Renders a provider's block: the provider is called at the opening marker, at each further
// section marker and at the closing marker, and may ask for the whole block to run again.
bool TemplateEngine::renderBlock(const TemplateNode& node, bool output)
{
    QVariantMap info{{NameKey, node.site.name}, {ArgumentsKey, node.site.arguments}};
    // A pointer to a local variable. The loop below is left by break and not by return, so the pop
    // after it is reached.
    m_blockInfos.push_back(&info);
    if (output)
        notifyBlock(node.site, true);
    bool ok = true;
    for (;;) {
        TemplateRange next;
        for (size_t i = 0; ok && i < node.branches.size(); ++i) {
            const TemplateBranch& section = node.branches[i];
            next = {section.site.range.end(), 0};
            // For i > 0 both flags are true, because such a marker ends the section before it and
            // starts its own.
            const QString text = callProvider(node.provider, section.site, true, i > 0, output, &next, &info);
            if (output)
                write(text);
            ok = !m_stopped && render(section.children, output);
        }
        if (!ok)
            break;
        next = {node.closing.range.end(), 0};
        const QString text = callProvider(node.provider, node.closing, false, true, output, &next, &info);
        if (output)
            write(text);
        ok = !m_stopped;
        // The provider asks for another pass by setting `next` back to the range of the opening
        // marker. Any other range ends the block. Passes count towards the same limit as loop
        // passes.
        if (!ok || !(next == node.site.range) || !countIteration(node.site)) {
            // Tells the two ways out apart: a block that is finished leaves ok true, while an
            // exceeded limit has set m_stopped.
            ok = ok && !m_stopped;
            break;
        }
    }
    m_blockInfos.pop_back();
    if (ok && output)
        notifyBlock(node.site, false);
    return ok;
}

QString TemplateEngine::callProvider(int provider, const TemplateMarkerSite& site, bool blockStarted, bool blockEnded,
                                     bool output, TemplateRange* nextRange, QVariantMap* blockInfo)
{
    QVariantMap newVariables;
    const QString text = m_markerProviders[size_t(provider)]->markerEncountered(
        site.name, site.arguments, site.range, blockStarted, blockEnded, output, nextRange, blockInfo, &newVariables);
    // Set after the call returns, so they apply from the next node on, in the innermost loop if
    // there is one.
    for (auto it = newVariables.cbegin(); it != newVariables.cend(); ++it)
        setVariable(it.key(), it.value());
    return text;
}

// Leaves the result in `value`, either as text or through `variant`. The result may point into
// variables, the template or the scratch buffers, so it must be used before the next evaluate() or
// a change of the variables.
void TemplateEngine::evaluate(const TemplateValueExpression& expression, const TemplateNode& at, Value& value)
{
    using namespace TemplateStandardFilters;
    value.variant = &operandValue(expression.operand, value.held);
    for (const TemplateFilterCall& filter : expression.filters) {
        if (filter.provider < 0) {
            const int id = filter.standard;
            if (isTextFilter(id)) {
                // Finished HTML is not escaped twice: &lt; stays as it is instead of becoming
                // &amp;lt;.
                if (id == Escape && value.isSafe())
                    continue;
                const QStringView input = value.textView();
                // The input may lie in one of the two buffers, so the output goes to the other. A
                // chain of three text filters uses 0, 1 and 0.
                const int target = value.scratch == 0 ? 1 : 0;
                applyTextFilter(id, input, m_scratch[target]);
                // Just the two escaping filters yield finished HTML. After any other text filter
                // the mark is gone, and the result is escaped on output.
                value.setText(m_scratch[target].view(), id == Escape || id == EscapeJS, target);
                continue;
            }
            switch (id) {
            case Default:
                // Text is replaced when empty, other values when isTrue() says no. Without an
                // argument the result is empty text.
                if (value.isText ? value.text.isEmpty() : !TemplateValues::isTrue(*value.variant))
                    value.setText(filter.arguments.isEmpty() ? QStringView() : QStringView(filter.arguments.front()),
                                  false);
                continue;
            case Raw:
                // Keeps the buffer number, as the text still lies there and the next filter must
                // not overwrite it.
                value.setText(value.textView(), true, value.scratch);
                continue;
            case Length:
                if (value.isText) {
                    // Counts UTF-16 units, so a character outside the basic plane counts as two.
                    // Other values go to apply() below.
                    value.held = qint64(value.text.size());
                    value.variant = &value.held;
                    value.isText = false;
                    value.scratch = -1;
                    continue;
                }
                break;
            case Join:
                // Text has nothing to join and passes through unchanged, but without its
                // finished-HTML mark.
                if (value.isText) {
                    value.safe = false;
                    continue;
                }
                break;
            default:
                break;
            }
        }
        QVariant result;
        {
            // A QVariant is built just for text; other values are passed by reference.
            const QVariant input = value.isText ? value.toVariant() : QVariant();
            const QVariant& in = value.isText ? input : *value.variant;
            if (filter.provider >= 0) {
                result = m_filterProviders[size_t(filter.provider)]->filterInvoked(filter.name, filter.arguments, in);
            } else {
                QString problem;
                result = TemplateStandardFilters::apply(filter.standard, in, filter.arguments, &problem);
                // A failed filter is reported and the render goes on with whatever apply()
                // returned.
                if (!problem.isEmpty())
                    report(TemplateError::FilterFailed, QStringLiteral("filter \"%1\": %2").arg(filter.name, problem),
                           at.site, true);
            }
        }
        // Assigned after the call because the input may have been `held` itself.
        value.held = std::move(result);
        value.variant = &value.held;
        value.isText = false;
        value.scratch = -1;
    }
}

// The result refers to a literal in the template, a stored variable, `holder` or a shared invalid
// value. It is valid as long as the holder lives and the variables don't change.
const QVariant& TemplateEngine::operandValue(const TemplateOperand& operand, QVariant& holder) const
{
    static const QVariant nothing;
    if (operand.kind == TemplateOperand::Kind::Literal)
        return operand.literal;
    const QVariant* value = resolve(operand, holder);
    return value ? *value : nothing;
}

const QVariant* TemplateEngine::resolve(const TemplateOperand& operand, QVariant& holder) const
{
    const QStringList& path = operand.path;
    if (path.isEmpty())
        return nullptr;
    const QString& first = path.front();
    // Walk by pointer into the maps that hold the values, so that only the result is copied.
    const QVariant* value = nullptr;
    // The first path element still to be followed. It becomes 2 when loop.index, loop.first or
    // loop.last is answered in one step.
    qsizetype next = 1;
    // Starts with the innermost loop. Within a frame, names that were set come before the loop
    // variable and before `loop`.
    for (auto frame = m_frames.rbegin(); !value && frame != m_frames.rend(); ++frame) {
        for (const auto& [name, variable] : frame->variables) {
            if (sameText(name, first)) {
                value = &variable;
                break;
            }
        }
        if (value || !frame->loopName)
            continue;
        if (sameText(*frame->loopName, first)) {
            value = frame->item;
        } else if (operand.loopKey != TemplateOperand::LoopKey::None) {
            switch (operand.loopKey) {
            case TemplateOperand::LoopKey::Index:
                holder = qlonglong(frame->index);
                next = 2;
                break;
            case TemplateOperand::LoopKey::First:
                // With `value` set, the continue ends the search, because the loop condition tests
                // it. For a list of three, last is true at index 2.
                value = frame->index == 0 ? &TrueValue : &FalseValue;
                next = 2;
                continue;
            case TemplateOperand::LoopKey::Last:
                value = frame->index == frame->count - 1 ? &TrueValue : &FalseValue;
                next = 2;
                continue;
            default:
                // A bare `loop`, or another key below it, gets a map built on the spot.
                holder = QVariantMap{{IndexKey, qlonglong(frame->index)},
                                     {FirstKey, frame->index == 0},
                                     {LastKey, frame->index == frame->count - 1}};
            }
            value = &holder;
        }
    }
    if (!value) {
        value = findKey(m_variables, first);
        if (!value)
            return nullptr;
    }
    for (; next < path.size(); ++next) {
        if (value->metaType().id() == QMetaType::QVariantMap) {
            value = findKey(*static_cast<const QVariantMap*>(value->constData()), path[next]);
            if (!value)
                return nullptr;
        } else {
            // Kept apart from `holder` until the step is done, since `value` may point into the
            // holder that is about to be replaced.
            QVariant step = TemplateValues::valueForKey(*value, path[next]);
            if (!step.isValid())
                return nullptr;
            holder = std::move(step);
            value = &holder;
        }
    }
    return value;
}

// Returns a copy, so the result doesn't depend on the local holder. An unknown name gives an
// invalid QVariant.
QVariant TemplateEngine::resolveVariable(const QString& variable) const
{
    QVariant holder;
    return operandValue(TemplateParser::parseOperand(variable.trimmed()), holder);
}

bool TemplateEngine::condition(const TemplateConditionTree& tree, int index) const
{
    const TemplateCondition& c = tree.nodes[size_t(index)];
    // The side of a comparison may itself be a condition, as in (a and b) == c; it is then
    // compared as a bool. A plain value is compared as it is.
    const auto operand = [&](int i) {
        const TemplateCondition& side = tree.nodes[size_t(i)];
        QVariant holder;
        return side.op == TemplateCondition::Op::Value ? QVariant(operandValue(side.operand, holder))
                                                       : QVariant(condition(tree, i));
    };
    using Op = TemplateCondition::Op;
    using Cmp = TemplateValues::Comparison;
    switch (c.op) {
    case Op::Value: {
        QVariant holder;
        const QVariant& value = operandValue(c.operand, holder);
        // Spares loop.first and loop.last the general truth test.
        if (&value == &TrueValue || &value == &FalseValue)
            return &value == &TrueValue;
        return TemplateValues::isTrue(value);
    }
    case Op::Not:
        return !condition(tree, c.left);
    case Op::And:
        // The right side is not evaluated when the left one decides.
        return condition(tree, c.left) && condition(tree, c.right);
    case Op::Or:
        return condition(tree, c.left) || condition(tree, c.right);
    case Op::Equal:
        return TemplateValues::compare(operand(c.left), Cmp::Equal, operand(c.right));
    case Op::NotEqual:
        return TemplateValues::compare(operand(c.left), Cmp::NotEqual, operand(c.right));
    case Op::Less:
        return TemplateValues::compare(operand(c.left), Cmp::Less, operand(c.right));
    case Op::Greater:
        return TemplateValues::compare(operand(c.left), Cmp::Greater, operand(c.right));
    case Op::LessOrEqual:
        return TemplateValues::compare(operand(c.left), Cmp::LessOrEqual, operand(c.right));
    case Op::GreaterOrEqual:
        return TemplateValues::compare(operand(c.left), Cmp::GreaterOrEqual, operand(c.right));
    }
    return false;
}

// Inside a loop the name goes to the innermost frame even if an outer one has it. A total of 1
// that is set to 2 in a loop body reads 2 for the rest of that pass and 1 again after the loop.
void TemplateEngine::setVariable(const QString& name, const QVariant& value)
{
    if (m_frames.empty()) {
        m_variables.insert(name, value);
        return;
    }
    auto& variables = m_frames.back().variables;
    for (auto& [key, existing] : variables) {
        if (key == name) {
            existing = value;
            return;
        }
    }
    variables.emplace_back(name, value);
}

// Counts loop passes and block repetitions together over the whole render, so nested loops can't
// multiply past the limit. With a maximum of 3 the fourth call fails, reports and stops the
// render.
bool TemplateEngine::countIteration(const TemplateMarkerSite& site)
{
    if (++m_iterations <= m_maximumIterations)
        return true;
    report(TemplateError::LimitExceeded,
           QStringLiteral("more than %1 loop passes in one render").arg(m_maximumIterations), site, false);
    return false;
}

void TemplateEngine::report(qint64 code, const QString& message, const TemplateMarkerSite& site, bool continuing)
{
    QVariantMap info{{TemplateError::LineKey, site.line}, {TemplateError::ColumnKey, site.column}};
    QString where = QStringLiteral("line %1, column %2").arg(site.line).arg(site.column);
    if (!m_path.isEmpty()) {
        info.insert(Error::FilePathKey, m_path);
        where = QFileInfo(m_path).fileName() + QStringLiteral(", ") + where;
    }
    const Error error(TemplateError::Domain, code, where + QStringLiteral(": ") + message, info);
    // Stopping happens through this flag: write() drops further text, and the render functions
    // return false on the way up.
    if (!continuing)
        m_stopped = true;
    if (m_delegate)
        m_delegate->templateEngine(this, error, continuing);
    else
        qCWarning(lcTemplates).noquote() << error.toString();
}

void TemplateEngine::notifyBlock(const TemplateMarkerSite& site, bool started)
{
    // Checked first, so the map isn't built for each block when nobody wants it.
    if (!m_delegate || !m_delegate->wantsBlockNotices())
        return;
    const QVariantMap info{{NameKey, site.name},
                           {ArgumentsKey, site.arguments},
                           {TemplateError::LineKey, site.line},
                           {TemplateError::ColumnKey, site.column}};
    if (started)
        m_delegate->templateEngineBlockStarted(this, info);
    else
        m_delegate->templateEngineBlockEnded(this, info);
}

