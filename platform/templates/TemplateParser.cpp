#include "TemplateParser.h"

#include "templates/TemplateError.h"
#include "templates/TemplateStandardFilters.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <unicode/regex.h>

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

namespace {

// Markers and expressions stay on one line, so a stray "{{" in a script cannot swallow the page; the
// two bare openers catch markers that are never closed.
const char16_t* const MarkerPattern = uR"re(\{%(.*?)%\}|\{\{(.*?)\}\}|\{%|\{\{)re";
const char16_t* const LiteralEndPattern = uR"re(\{%\s*/literal\s*%\})re";
// Double-quoted, single-quoted (a backslash keeps a quote from closing it; possessive so that it
// cannot backtrack into closing after all) or a run of non-space characters.
const char16_t* const ArgumentPattern = uR"re("([^"]*)"|'((?:\\'|[^'\\]|\\(?!'))*+)'|(\S+))re";

struct Patterns
{
    std::unique_ptr<icu::RegexPattern> marker;
    std::unique_ptr<icu::RegexPattern> literalEnd;
    std::unique_ptr<icu::RegexPattern> argument;
};

const Patterns& patterns()
{
    static Patterns p;
    static std::once_flag once;
    std::call_once(once, [] {
        UErrorCode status = U_ZERO_ERROR;
        p.marker.reset(icu::RegexPattern::compile(icu::UnicodeString(MarkerPattern), 0, status));
        p.literalEnd.reset(icu::RegexPattern::compile(icu::UnicodeString(LiteralEndPattern), 0, status));
        p.argument.reset(icu::RegexPattern::compile(icu::UnicodeString(ArgumentPattern), 0, status));
        Q_ASSERT(U_SUCCESS(status));
    });
    return p;
}

icu::UnicodeString aliasOf(const QString& text)
{
    return icu::UnicodeString(false, reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

struct Token
{
    QString text;
    bool quoted = false;
    qsizetype start = 0;
    qsizetype end = 0;
};

std::vector<Token> splitArguments(const QString& text)
{
    std::vector<Token> tokens;
    if (text.isEmpty())
        return tokens;
    const icu::UnicodeString input = aliasOf(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(patterns().argument->matcher(input, status));
    if (U_FAILURE(status))
        return tokens;
    while (m->find(status) && U_SUCCESS(status)) {
        Token t;
        t.start = m->start(status);
        t.end = m->end(status);
        for (int group = 1; group <= 3; ++group) {
            const int32_t s = m->start(group, status);
            if (s < 0)
                continue;
            t.text = text.mid(s, m->end(group, status) - s);
            t.quoted = group < 3;
            if (group == 2)
                t.text.replace(QStringLiteral("\\'"), QStringLiteral("'"));
            break;
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}

QStringList texts(const std::vector<Token>& tokens, size_t from)
{
    QStringList list;
    for (size_t i = from; i < tokens.size(); ++i)
        list.append(tokens[i].text);
    return list;
}

bool isNumber(const QString& s)
{
    qsizetype i = 0;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
        ++i;
    bool digits = false;
    bool dot = false;
    for (; i < s.size(); ++i) {
        if (s[i].isDigit() && s[i].unicode() < 128)
            digits = true;
        else if (s[i] == u'.' && !dot)
            dot = true;
        else
            return false;
    }
    return digits;
}

bool isValidKeyPath(const QStringList& path)
{
    static const QString forbidden = QStringLiteral("\"'(){}<>=!|,:%");
    for (const QString& part : path) {
        if (part.isEmpty())
            return false;
        for (QChar c : part) {
            if (c.isSpace() || forbidden.contains(c))
                return false;
        }
    }
    return !path.isEmpty();
}

// Splits at `separator` outside quotes.
QStringList splitOutsideQuotes(QStringView text, QChar separator)
{
    QStringList parts;
    QChar quote;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == u'\\' && quote == u'\'' && i + 1 < text.size() && text[i + 1] == u'\'')
                ++i;
            else if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == separator) {
            parts.append(text.mid(start, i - start).toString());
            start = i + 1;
        }
    }
    parts.append(text.mid(start).toString());
    return parts;
}

// Removes surrounding quotes; false when the text is not quoted.
bool unquote(QString& text)
{
    if (text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') && text.back() == text.front()) {
        const bool single = text.front() == u'\'';
        text = text.mid(1, text.size() - 2);
        if (single)
            text.replace(QStringLiteral("\\'"), QStringLiteral("'"));
        return true;
    }
    return false;
}

// Condition lexer and recursive-descent parser: or > and > not > comparison > operand / parentheses.
class ConditionParser
{
public:
    explicit ConditionParser(QStringView text) : m_text(text) {}

    bool parse(TemplateConditionTree& tree, QString* problem)
    {
        m_tree = &tree;
        if (!lex()) {
            *problem = m_problem;
            return false;
        }
        if (m_tokens.empty()) {
            *problem = QStringLiteral("the condition is empty");
            return false;
        }
        const int root = parseOr(0);
        if (root < 0 || m_pos != m_tokens.size()) {
            *problem = m_problem.isEmpty() ? QStringLiteral("unexpected \"%1\" in the condition").arg(m_tokens[m_pos].text)
                                           : m_problem;
            return false;
        }
        tree.root = root;
        return true;
    }

private:
    enum class Kind { Word, Quoted, Operator, Open, Close };
    struct Lexeme
    {
        Kind kind;
        QString text;
    };

    bool lex()
    {
        qsizetype i = 0;
        const qsizetype n = m_text.size();
        while (i < n) {
            const QChar c = m_text[i];
            if (c.isSpace()) {
                ++i;
            } else if (c == u'(' || c == u')') {
                m_tokens.push_back({c == u'(' ? Kind::Open : Kind::Close, QString(c)});
                ++i;
            } else if (c == u'"' || c == u'\'') {
                qsizetype j = i + 1;
                QString value;
                while (j < n && m_text[j] != c) {
                    if (c == u'\'' && m_text[j] == u'\\' && j + 1 < n && m_text[j + 1] == u'\'')
                        ++j;
                    value.append(m_text[j]);
                    ++j;
                }
                if (j >= n) {
                    m_problem = QStringLiteral("unterminated quoted text in the condition");
                    return false;
                }
                m_tokens.push_back({Kind::Quoted, value});
                i = j + 1;
            } else if (c == u'=' || c == u'!' || c == u'<' || c == u'>') {
                const bool twoChars = i + 1 < n && m_text[i + 1] == u'=';
                const QString op = m_text.mid(i, twoChars ? 2 : 1).toString();
                if (op == u"=" || op == u"!") {
                    m_problem = QStringLiteral("unknown operator \"%1\"").arg(op);
                    return false;
                }
                m_tokens.push_back({Kind::Operator, op});
                i += op.size();
            } else {
                qsizetype j = i;
                while (j < n && !m_text[j].isSpace() && m_text[j] != u'(' && m_text[j] != u')' && m_text[j] != u'='
                       && m_text[j] != u'!' && m_text[j] != u'<' && m_text[j] != u'>')
                    ++j;
                m_tokens.push_back({Kind::Word, m_text.mid(i, j - i).toString()});
                i = j;
            }
        }
        return true;
    }

    bool atWord(const char16_t* word) const
    {
        return m_pos < m_tokens.size() && m_tokens[m_pos].kind == Kind::Word && m_tokens[m_pos].text == word;
    }

    int add(TemplateCondition c)
    {
        m_tree->nodes.push_back(std::move(c));
        return int(m_tree->nodes.size() - 1);
    }

    int binary(TemplateCondition::Op op, int left, int right)
    {
        TemplateCondition c;
        c.op = op;
        c.left = left;
        c.right = right;
        return add(std::move(c));
    }

    bool deeper(int depth)
    {
        if (depth > 64) {
            m_problem = QStringLiteral("the condition is nested too deeply");
            return false;
        }
        return true;
    }

    int parseOr(int depth)
    {
        if (!deeper(depth))
            return -1;
        int left = parseAnd(depth + 1);
        while (left >= 0 && atWord(u"or")) {
            ++m_pos;
            const int right = parseAnd(depth + 1);
            left = right < 0 ? -1 : binary(TemplateCondition::Op::Or, left, right);
        }
        return left;
    }

    int parseAnd(int depth)
    {
        int left = parseNot(depth + 1);
        while (left >= 0 && atWord(u"and")) {
            ++m_pos;
            const int right = parseNot(depth + 1);
            left = right < 0 ? -1 : binary(TemplateCondition::Op::And, left, right);
        }
        return left;
    }

    int parseNot(int depth)
    {
        if (!deeper(depth))
            return -1;
        if (atWord(u"not")) {
            ++m_pos;
            const int operand = parseNot(depth + 1);
            return operand < 0 ? -1 : binary(TemplateCondition::Op::Not, operand, -1);
        }
        return parseComparison(depth + 1);
    }

    int parseComparison(int depth)
    {
        const int left = parsePrimary(depth + 1);
        if (left < 0 || m_pos >= m_tokens.size() || m_tokens[m_pos].kind != Kind::Operator)
            return left;
        static const QHash<QString, TemplateCondition::Op> ops = {
            {QStringLiteral("=="), TemplateCondition::Op::Equal},
            {QStringLiteral("!="), TemplateCondition::Op::NotEqual},
            {QStringLiteral("<"), TemplateCondition::Op::Less},
            {QStringLiteral(">"), TemplateCondition::Op::Greater},
            {QStringLiteral("<="), TemplateCondition::Op::LessOrEqual},
            {QStringLiteral(">="), TemplateCondition::Op::GreaterOrEqual},
        };
        const TemplateCondition::Op op = ops.value(m_tokens[m_pos].text);
        ++m_pos;
        const int right = parsePrimary(depth + 1);
        return right < 0 ? -1 : binary(op, left, right);
    }

    int parsePrimary(int depth)
    {
        if (!deeper(depth))
            return -1;
        if (m_pos >= m_tokens.size()) {
            m_problem = QStringLiteral("the condition ends too early");
            return -1;
        }
        const Lexeme& t = m_tokens[m_pos];
        if (t.kind == Kind::Open) {
            ++m_pos;
            const int inner = parseOr(depth + 1);
            if (inner < 0)
                return -1;
            if (m_pos >= m_tokens.size() || m_tokens[m_pos].kind != Kind::Close) {
                m_problem = QStringLiteral("missing \")\" in the condition");
                return -1;
            }
            ++m_pos;
            return inner;
        }
        if (t.kind == Kind::Word || t.kind == Kind::Quoted) {
            if (t.kind == Kind::Word && (t.text == u"and" || t.text == u"or")) {
                m_problem = QStringLiteral("\"%1\" needs a value before it").arg(t.text);
                return -1;
            }
            TemplateCondition c;
            c.operand = TemplateParser::parseOperand(t.text, t.kind == Kind::Quoted);
            if (c.operand.kind == TemplateOperand::Kind::KeyPath && c.operand.path.isEmpty()) {
                m_problem = QStringLiteral("\"%1\" is not a value or variable name").arg(t.text);
                return -1;
            }
            ++m_pos;
            return add(std::move(c));
        }
        m_problem = QStringLiteral("unexpected \"%1\" in the condition").arg(t.text);
        return -1;
    }

    QStringView m_text;
    std::vector<Lexeme> m_tokens;
    size_t m_pos = 0;
    QString m_problem;
    TemplateConditionTree* m_tree = nullptr;
};

const QString ForMarker = QStringLiteral("for");
const QString IfMarker = QStringLiteral("if");
const QString ElseIfMarker = QStringLiteral("elseif");
const QString ElseMarker = QStringLiteral("else");
const QString EndForMarker = QStringLiteral("/for");
const QString EndIfMarker = QStringLiteral("/if");
const QString SetMarker = QStringLiteral("set");
const QString LiteralMarker = QStringLiteral("literal");
const QString EndLiteralMarker = QStringLiteral("/literal");

class Parser
{
public:
    Parser(const QString& text, const TemplateGrammar& grammar, const QString& path)
        : m_text(text), m_grammar(grammar), m_path(path), m_result(std::make_shared<ParsedTemplate>())
    {
        m_result->sourceLength = text.size();
        m_lineStarts.push_back(0);
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == u'\n')
                m_lineStarts.push_back(i + 1);
        }
    }

    std::shared_ptr<const ParsedTemplate> run()
    {
        if (m_text.size() > std::numeric_limits<int32_t>::max() / 2) {
            fail(TemplateError::TemplateTooLarge, QStringLiteral("the template is too large"), 0);
            return m_result;
        }
        const icu::UnicodeString input = aliasOf(m_text);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(patterns().marker->matcher(input, status));
        qsizetype pos = 0;
        while (!m_result->fatal && U_SUCCESS(status) && m->find(int64_t(pos), status)) {
            const qsizetype start = m->start(status);
            const qsizetype end = m->end(status);
            appendText(pos, start);
            pos = end;
            const TemplateRange range{start, end - start};
            if (m->start(1, status) >= 0) {
                const qsizetype s = m->start(1, status);
                pos = marker(m_text.mid(s, m->end(1, status) - s), range);
            } else if (m->start(2, status) >= 0) {
                const qsizetype s = m->start(2, status);
                output(QStringView(m_text).mid(s, m->end(2, status) - s), range);
            } else {
                fail(TemplateError::UnclosedMarker,
                     QStringLiteral("\"%1\" is not closed on its line").arg(m_text.mid(start, 2)), start);
            }
        }
        if (m_result->fatal)
            return m_result;
        appendText(pos, m_text.size());
        if (!m_open.empty()) {
            const TemplateMarkerSite& site = m_open.back().node.site;
            fail(TemplateError::UnclosedBlock, QStringLiteral("\"%1\" is never closed").arg(site.name),
                 site.range.location);
            return m_result;
        }
        m_result->nodes = std::move(m_root);
        return m_result;
    }

private:
    struct Open
    {
        TemplateNode node;
        QStringList endMarkers;
    };

    void position(qsizetype at, int* line, int* column) const
    {
        const auto it = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), at);
        const qsizetype index = it - m_lineStarts.begin() - 1;
        *line = int(index + 1);
        *column = int(at - m_lineStarts[size_t(index)] + 1);
    }

    void report(qint64 code, const QString& message, qsizetype at, bool continuing)
    {
        int line = 0;
        int column = 0;
        position(at, &line, &column);
        QVariantMap info{{TemplateError::LineKey, line}, {TemplateError::ColumnKey, column}};
        QString where = QStringLiteral("line %1, column %2").arg(line).arg(column);
        if (!m_path.isEmpty()) {
            info.insert(Error::FilePathKey, m_path);
            where = QFileInfo(m_path).fileName() + QStringLiteral(", ") + where;
        }
        m_result->issues.push_back({Error(TemplateError::Domain, code, where + QStringLiteral(": ") + message, info),
                                    continuing});
        if (!continuing)
            m_result->fatal = true;
    }

    void fail(qint64 code, const QString& message, qsizetype at) { report(code, message, at, false); }
    void warn(qint64 code, const QString& message, qsizetype at) { report(code, message, at, true); }

    std::vector<TemplateNode>& children()
    {
        return m_open.empty() ? m_root : m_open.back().node.branches.back().children;
    }

    void appendText(qsizetype from, qsizetype to)
    {
        if (to <= from)
            return;
        std::vector<TemplateNode>& list = children();
        if (!list.empty() && list.back().kind == TemplateNode::Kind::Text) {
            list.back().text.append(QStringView(m_text).mid(from, to - from));
            return;
        }
        TemplateNode node;
        node.kind = TemplateNode::Kind::Text;
        node.text = m_text.mid(from, to - from);
        list.push_back(std::move(node));
    }

    TemplateMarkerSite site(const QString& name, QStringList arguments, TemplateRange range) const
    {
        TemplateMarkerSite s;
        s.name = name;
        s.arguments = std::move(arguments);
        s.range = range;
        position(range.location, &s.line, &s.column);
        return s;
    }

    // Handles one "{% ... %}"; returns where scanning goes on.
    qsizetype marker(const QString& content, TemplateRange range)
    {
        const std::vector<Token> tokens = splitArguments(content);
        if (tokens.empty()) {
            warn(TemplateError::UnknownMarker, QStringLiteral("empty marker"), range.location);
            return range.end();
        }
        const QString& name = tokens[0].text;
        const QStringView rest = QStringView(content).mid(tokens[0].end);
        TemplateMarkerSite here = site(name, texts(tokens, 1), range);

        if (name == LiteralMarker)
            return literal(range);
        if (!m_open.empty() && m_open.back().endMarkers.contains(name)) {
            endMarker(tokens, rest, std::move(here));
            return range.end();
        }
        if (name == ForMarker || name == IfMarker) {
            openStandard(tokens, rest, std::move(here));
            return range.end();
        }
        if (name == SetMarker) {
            set(tokens, std::move(here));
            return range.end();
        }
        const auto provided = m_grammar.markers.constFind(name);
        if (provided != m_grammar.markers.cend()) {
            TemplateNode node;
            node.site = std::move(here);
            node.provider = provided->provider;
            node.visitWhenSuppressed = true;
            if (provided->endMarkers.isEmpty()) {
                node.kind = TemplateNode::Kind::Marker;
                children().push_back(std::move(node));
            } else {
                node.kind = TemplateNode::Kind::Block;
                TemplateBranch section;
                section.site = node.site;
                node.branches.push_back(std::move(section));
                open(std::move(node), provided->endMarkers);
            }
            return range.end();
        }
        if (isEndMarker(name)) {
            fail(TemplateError::UnexpectedEndMarker,
                 m_open.empty() ? QStringLiteral("\"%1\" has no open block to end").arg(name)
                                : QStringLiteral("\"%1\" does not fit the open \"%2\" block")
                                      .arg(name, m_open.back().node.site.name),
                 range.location);
            return range.end();
        }
        warn(TemplateError::UnknownMarker, QStringLiteral("unknown marker \"%1\"").arg(name), range.location);
        return range.end();
    }

    bool isEndMarker(const QString& name) const
    {
        if (name == ElseMarker || name == ElseIfMarker || name == EndForMarker || name == EndIfMarker
            || name == EndLiteralMarker)
            return true;
        for (const auto& marker : m_grammar.markers) {
            if (marker.endMarkers.contains(name))
                return true;
        }
        return false;
    }

    qsizetype literal(TemplateRange range)
    {
        const icu::UnicodeString input = aliasOf(m_text);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(patterns().literalEnd->matcher(input, status));
        if (U_FAILURE(status) || !m->find(int64_t(range.end()), status)) {
            fail(TemplateError::UnclosedBlock, QStringLiteral("\"literal\" is never closed"), range.location);
            return m_text.size();
        }
        appendText(range.end(), m->start(status));
        return m->end(status);
    }

    void open(TemplateNode node, QStringList endMarkers)
    {
        if (int(m_open.size()) >= TemplateParser::MaximumNesting) {
            fail(TemplateError::NestingTooDeep, QStringLiteral("blocks are nested too deeply"), node.site.range.location);
            return;
        }
        m_open.push_back({std::move(node), std::move(endMarkers)});
    }

    void close()
    {
        TemplateNode node = std::move(m_open.back().node);
        m_open.pop_back();
        for (TemplateBranch& branch : node.branches) {
            branch.visitWhenSuppressed = std::any_of(branch.children.begin(), branch.children.end(),
                                                     [](const TemplateNode& n) { return n.visitWhenSuppressed; });
            node.visitWhenSuppressed = node.visitWhenSuppressed || branch.visitWhenSuppressed;
        }
        children().push_back(std::move(node));
    }

    // One shared copy of each name, so that the renderer finds a loop's variable by its address.
    QString intern(const QString& name)
    {
        const auto it = m_names.constFind(name);
        if (it != m_names.cend())
            return *it;
        m_names.insert(name);
        return name;
    }

    TemplateOperand interned(TemplateOperand operand)
    {
        for (QString& part : operand.path)
            part = intern(part);
        return operand;
    }

    bool condition(QStringView text, TemplateConditionTree& tree, qsizetype at)
    {
        QString problem;
        if (ConditionParser(text).parse(tree, &problem)) {
            for (TemplateCondition& c : tree.nodes)
                c.operand = interned(std::move(c.operand));
            return true;
        }
        tree = {};
        warn(TemplateError::BadExpression, problem, at);
        return false;
    }

    void openStandard(const std::vector<Token>& tokens, QStringView rest, TemplateMarkerSite here)
    {
        TemplateNode node;
        TemplateBranch first;
        if (here.name == ForMarker) {
            node.kind = TemplateNode::Kind::For;
            node.valid = tokens.size() == 4 && tokens[2].text == u"in" && !tokens[1].quoted && !tokens[3].quoted
                         && isValidKeyPath({tokens[1].text});
            if (node.valid) {
                node.text = intern(tokens[1].text);
                node.value.operand = interned(TemplateParser::parseOperand(tokens[3].text));
                node.valid = node.value.operand.kind == TemplateOperand::Kind::KeyPath
                             && !node.value.operand.path.isEmpty();
            }
            if (!node.valid)
                warn(TemplateError::BadArguments, QStringLiteral("\"for\" needs the form: for name in list"),
                     here.range.location);
        } else {
            node.kind = TemplateNode::Kind::If;
            node.valid = condition(rest, first.condition, here.range.location);
        }
        first.site = here;
        node.site = std::move(here);
        node.branches.push_back(std::move(first));
        QStringList ends = node.kind == TemplateNode::Kind::For ? QStringList{ElseMarker, EndForMarker}
                                                                : QStringList{ElseIfMarker, ElseMarker, EndIfMarker};
        open(std::move(node), std::move(ends));
    }

    void endMarker(const std::vector<Token>& tokens, QStringView rest, TemplateMarkerSite here)
    {
        Open& top = m_open.back();
        TemplateNode& node = top.node;
        const QString name = here.name;
        if (node.kind == TemplateNode::Kind::Block) {
            const auto provided = m_grammar.markers.constFind(name);
            if (provided != m_grammar.markers.cend() && provided->provider == node.provider
                && !provided->endMarkers.isEmpty()) {
                TemplateBranch section;
                section.site = std::move(here);
                node.branches.push_back(std::move(section));
                top.endMarkers = provided->endMarkers;
                return;
            }
            node.closing = std::move(here);
            close();
            return;
        }
        if (name == ElseMarker || name == ElseIfMarker) {
            TemplateBranch branch;
            if (name == ElseIfMarker)
                condition(rest, branch.condition, here.range.location);
            else
                top.endMarkers = {node.kind == TemplateNode::Kind::For ? EndForMarker : EndIfMarker};
            branch.isElse = name == ElseMarker;
            branch.site = std::move(here);
            node.branches.push_back(std::move(branch));
            Q_UNUSED(tokens);
            return;
        }
        close();
    }

    void set(const std::vector<Token>& tokens, TemplateMarkerSite here)
    {
        TemplateNode node;
        node.kind = TemplateNode::Kind::Set;
        node.valid = tokens.size() == 3 && !tokens[1].quoted && isValidKeyPath({tokens[1].text});
        if (node.valid) {
            node.text = intern(tokens[1].text);
            node.value.operand = interned(TemplateParser::parseOperand(tokens[2].text, tokens[2].quoted));
            node.valid = node.value.operand.kind == TemplateOperand::Kind::Literal || !node.value.operand.path.isEmpty();
        }
        if (!node.valid) {
            warn(TemplateError::BadArguments, QStringLiteral("\"set\" needs the form: set name value"),
                 here.range.location);
            return;
        }
        node.site = std::move(here);
        children().push_back(std::move(node));
    }

    void output(QStringView content, TemplateRange range)
    {
        const QStringList parts = splitOutsideQuotes(content, u'|');
        QString operandText = parts[0].trimmed();
        TemplateNode node;
        node.kind = TemplateNode::Kind::Output;
        node.site = site(QString(), {}, range);
        const bool quoted = unquote(operandText);
        if (operandText.isEmpty() && !quoted) {
            warn(TemplateError::BadExpression, QStringLiteral("the expression has no value"), range.location);
            return;
        }
        node.value.operand = interned(TemplateParser::parseOperand(operandText, quoted));
        if (node.value.operand.kind == TemplateOperand::Kind::KeyPath && node.value.operand.path.isEmpty()) {
            warn(TemplateError::BadExpression, QStringLiteral("\"%1\" is not a value or variable name").arg(operandText),
                 range.location);
            return;
        }
        for (qsizetype i = 1; i < parts.size(); ++i) {
            QStringList pieces = splitOutsideQuotes(parts[i], u':');
            TemplateFilterCall call;
            call.name = pieces[0].trimmed();
            call.line = node.site.line;
            call.column = node.site.column;
            if (call.name.isEmpty()) {
                warn(TemplateError::BadExpression, QStringLiteral("a filter name is missing after \"|\""), range.location);
                return;
            }
            for (qsizetype j = 1; j < pieces.size(); ++j) {
                QString argument = pieces[j].trimmed();
                unquote(argument);
                call.arguments.append(argument);
            }
            call.provider = m_grammar.filters.value(call.name, -1);
            if (call.provider < 0) {
                call.standard = TemplateStandardFilters::idForName(call.name);
                if (call.standard < 0) {
                    warn(TemplateError::UnknownFilter, QStringLiteral("unknown filter \"%1\"").arg(call.name),
                         range.location);
                    continue;
                }
            }
            node.value.filters.push_back(std::move(call));
        }
        children().push_back(std::move(node));
    }

    const QString& m_text;
    const TemplateGrammar& m_grammar;
    QString m_path;
    std::shared_ptr<ParsedTemplate> m_result;
    std::vector<qsizetype> m_lineStarts;
    std::vector<TemplateNode> m_root;
    std::vector<Open> m_open;
    QSet<QString> m_names;
};

struct CacheEntry
{
    qint64 modifiedNs = 0;
    qint64 size = 0;
    qint64 inode = 0;
    std::shared_ptr<const ParsedTemplate> parsed;
};

QMutex cacheMutex;
QHash<QString, CacheEntry> cache;
constexpr int MaximumCacheEntries = 512;

} // namespace

namespace TemplateParser {

TemplateOperand parseOperand(const QString& text, bool quoted)
{
    TemplateOperand operand;
    if (quoted) {
        operand.literal = text;
        return operand;
    }
    if (text == u"true" || text == u"YES" || text == u"yes") {
        operand.literal = true;
        return operand;
    }
    if (text == u"false" || text == u"NO" || text == u"no") {
        operand.literal = false;
        return operand;
    }
    if (isNumber(text)) {
        bool ok = false;
        const qlonglong integer = text.toLongLong(&ok);
        operand.literal = ok ? QVariant(integer) : QVariant(text.toDouble());
        return operand;
    }
    operand.kind = TemplateOperand::Kind::KeyPath;
    const QStringList path = text.split(u'.');
    if (!isValidKeyPath(path))
        return operand;
    operand.path = path;
    if (path[0] == u"loop") {
        using Key = TemplateOperand::LoopKey;
        const QString second = path.value(1);
        operand.loopKey = second == u"index" ? Key::Index
                          : second == u"first" ? Key::First
                          : second == u"last"  ? Key::Last
                                               : Key::Whole;
    }
    return operand;
}

std::shared_ptr<const ParsedTemplate> parse(const QString& text, const TemplateGrammar& grammar, const QString& path)
{
    return Parser(text, grammar, path).run();
}

std::shared_ptr<const ParsedTemplate> parseFile(const QString& path, const TemplateGrammar& grammar)
{
    // Compiled-in resources never change while the process runs: cached by path alone.
    if (path.startsWith(QLatin1Char(':'))) {
        const QString key = path + QChar(u'\n') + grammar.signature;
        {
            QMutexLocker lock(&cacheMutex);
            const auto it = cache.constFind(key);
            if (it != cache.cend())
                return it->parsed;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        const QString text = QString::fromUtf8(file.readAll());
        std::shared_ptr<const ParsedTemplate> parsed = parse(text, grammar, path);
        QMutexLocker lock(&cacheMutex);
        if (cache.size() >= MaximumCacheEntries)
            cache.clear();
        cache.insert(key, {0, qint64(text.size()), 0, parsed});
        return parsed;
    }
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    const qint64 modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    const QString key = path + QChar(u'\n') + grammar.signature;
    {
        QMutexLocker lock(&cacheMutex);
        const auto it = cache.constFind(key);
        if (it != cache.cend() && it->modifiedNs == modifiedNs && it->size == qint64(st.st_size)
            && it->inode == qint64(st.st_ino))
            return it->parsed;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QString text = QString::fromUtf8(file.readAll());
    if (file.error() != QFileDevice::NoError)
        return nullptr;
    std::shared_ptr<const ParsedTemplate> parsed = parse(text, grammar, path);
    QMutexLocker lock(&cacheMutex);
    if (cache.size() >= MaximumCacheEntries)
        cache.clear();
    cache.insert(key, {modifiedNs, qint64(st.st_size), qint64(st.st_ino), parsed});
    return parsed;
}

void clearCache()
{
    QMutexLocker lock(&cacheMutex);
    cache.clear();
}

} // namespace TemplateParser
