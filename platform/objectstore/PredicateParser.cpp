/*
 * Turns a predicate format string and its argument list into a Predicate tree by recursive descent
 * with one token of lookahead. advance() lexes the next token into m_tok, and the grammar methods
 * inspect it, consume it and call each other from loosest to tightest binding: OR, AND, NOT,
 * grouping, comparison, expression. Placeholders draw from the argument list as the grammar
 * reaches them, so argument values are never lexed as format text. The first failure sets
 * m_failed, later advance() calls then yield End, and every level unwinds until run() hands out
 * the error and returns null.
 */
#include "PredicateParser.h"

#include <QDateTime>
#include <QSet>

#include <unicode/regex.h>

namespace {

// Alternative spellings of an operator share one kind, so the grammar handles each operator once.
// Keywords have no kind of their own: they stay Identifier, and the grammar decides by context
// whether a word is a keyword or a key.
enum class Tok {
    End,
    Identifier,  // also keywords; `escaped` when written with a leading '#'
    String,
    Number,
    Format,      // %@, %K, %d ...; `text` holds the conversion ("@", "K", "d", "f" ...)
    LParen,
    RParen,
    LBrace,
    RBrace,
    LBracket,
    RBracket,
    Comma,
    Dot,
    Minus,
    Equal,         // = ==
    NotEqual,      // != <>
    Less,          // <
    LessEqual,     // <= =<
    Greater,       // >
    GreaterEqual,  // >= =>
    AndAnd,
    OrOr,
    Bang,
};

// position is the offset of the token's first character in the format, counting a leading '#' or
// the opening quote. For String, text holds the decoded value without quotes. number is filled for
// Number tokens only. A default token is End, which advance() relies on at the end of the text and
// after a failure.
struct Token
{
    Tok kind = Tok::End;
    qsizetype position = 0;
    QString text;
    QVariant number;
    bool escaped = false;
};

// Words that cannot be written as a bare key. Some of them, such as SIZE and FIRST, have no
// grammar rule here but are still refused: "size > 3" fails, while "#size > 3" compares the key
// "size". Entries must be upper case because the lookup upper-cases its input.
const QSet<QString>& reservedWords()
{
    static const QSet<QString> words = {
        QStringLiteral("AND"),        QStringLiteral("OR"),        QStringLiteral("NOT"),
        QStringLiteral("IN"),         QStringLiteral("CONTAINS"),  QStringLiteral("BEGINSWITH"),
        QStringLiteral("ENDSWITH"),   QStringLiteral("LIKE"),      QStringLiteral("MATCHES"),
        QStringLiteral("BETWEEN"),    QStringLiteral("ANY"),       QStringLiteral("ALL"),
        QStringLiteral("NONE"),       QStringLiteral("SOME"),      QStringLiteral("NIL"),
        QStringLiteral("NULL"),       QStringLiteral("TRUE"),      QStringLiteral("FALSE"),
        QStringLiteral("YES"),        QStringLiteral("NO"),        QStringLiteral("SELF"),
        QStringLiteral("TRUEPREDICATE"), QStringLiteral("FALSEPREDICATE"), QStringLiteral("CAST"),
        QStringLiteral("SUBQUERY"),   QStringLiteral("FUNCTION"),  QStringLiteral("FIRST"),
        QStringLiteral("LAST"),       QStringLiteral("SIZE"),      QStringLiteral("ANYKEY"),
    };
    return words;
}

class Parser
{
public:
    Parser(const QString& format, const QVariantList& args) : m_src(format), m_args(args) {}

    // Loads the first token before any grammar method runs, since they all expect m_tok to hold
    // their first token already. An empty format is an error, because parsing goes down to
    // parseExpression(), which finds End where a value must stand. The position, depth and failure
    // state are not reset, so a Parser serves one run.
    PredicatePtr run(Error* error)
    {
        advance();
        PredicatePtr result;
        if (!m_failed)
            result = parseOr();
        // parseOr() stops at the first token it cannot use. Without this check "a = 1 b" would be
        // accepted as "a = 1" and the rest silently dropped.
        if (!m_failed && m_tok.kind != Tok::End)
            fail(m_tok.position, QStringLiteral("unexpected %1").arg(describe(m_tok)));
        if (m_failed) {
            setError(error, m_error);
            return nullptr;
        }
        return result;
    }

private:
    // --- errors -------------------------------------------------------------------------------------
    void fail(qsizetype position, const QString& what, qint64 code = Predicate::ParseError)
    {
        if (m_failed)
            return;
        m_failed = true;
        const QString description =
            QStringLiteral("Unable to parse the format string \"%1\" at position %2: %3").arg(m_src).arg(position).arg(what);
        m_error = Error(Predicate::ErrorDomain, code, description,
                        {{Predicate::ErrorPositionKey, qlonglong(position)}, {Predicate::ErrorFormatKey, m_src}});
    }

    static QString describe(const Token& t)
    {
        switch (t.kind) {
        case Tok::End:
            return QStringLiteral("end of text");
        case Tok::Identifier:
            return QStringLiteral("\"%1\"").arg(t.text);
        case Tok::String:
            return QStringLiteral("a quoted string");
        case Tok::Number:
            return QStringLiteral("a number");
        case Tok::Format:
            // The first percent sign stays as it is and "%1" is replaced, so a conversion of "K"
            // prints as "%K".
            return QStringLiteral("\"%%1\"").arg(t.text);
        default:
            return QStringLiteral("\"%1\"").arg(t.text);
        }
    }

    // --- tokens -------------------------------------------------------------------------------------
    QChar peekChar(qsizetype offset = 0) const
    {
        const qsizetype i = m_pos + offset;
        // Past the end this gives a null character, which is no digit and equals none of the
        // operator characters, so callers can look ahead without checking bounds.
        return i < m_src.size() ? m_src[i] : QChar();
    }

    // '@' may start a key, so "items.@count" lexes as a key, a dot and the key "@count".
    static bool isIdentifierStart(QChar c) { return c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('@'); }
    static bool isIdentifierPart(QChar c)
    {
        // '$' is accepted after the first character only; a leading '$' reaches the variable error
        // in advance(). '-' is not included, so "a-1" becomes three tokens.
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('@') || c == QLatin1Char('$');
    }

    // Skips white space, then lexes one token into m_tok. It takes nothing from the argument list,
    // so looking ahead over a placeholder does not disturb the argument order.
    void advance()
    {
        if (m_failed) {
            // After a failure the lookahead becomes End, so loops waiting for a comma, dot or AND
            // stop instead of reading on.
            m_tok = Token{};
            return;
        }
        while (m_pos < m_src.size() && m_src[m_pos].isSpace())
            ++m_pos;
        Token t;
        t.position = m_pos;
        if (m_pos >= m_src.size()) {
            m_tok = t;
            return;
        }
        const QChar c = m_src[m_pos];
        // Sets the kind, keeps the source text so that describe() can quote it, and moves past it.
        auto single = [&](Tok kind, qsizetype length = 1) {
            t.kind = kind;
            t.text = m_src.mid(m_pos, length);
            m_pos += length;
        };
        switch (c.unicode()) {
        case '(':
            single(Tok::LParen);
            break;
        case ')':
            single(Tok::RParen);
            break;
        case '{':
            single(Tok::LBrace);
            break;
        case '}':
            single(Tok::RBrace);
            break;
        case '[':
            single(Tok::LBracket);
            break;
        case ']':
            single(Tok::RBracket);
            break;
        case ',':
            single(Tok::Comma);
            break;
        case '.':
            // ".5" is a number, so a key path element cannot begin with a digit: "a.5" gives the
            // key "a" followed by the number 0.5.
            if (peekChar(1).isDigit())
                lexNumber(t);
            else
                single(Tok::Dot);
            break;
        case '-':
            // The sign is never part of a number token. parseExpression() joins it to the number,
            // so "- 5" with a space also works.
            single(Tok::Minus);
            break;
        case '=':
            // The two-character forms must be tried before the bare sign. Otherwise "==" would
            // come out as two Equal tokens and the second would be rejected as a value.
            if (peekChar(1) == QLatin1Char('='))
                single(Tok::Equal, 2);
            else if (peekChar(1) == QLatin1Char('<'))
                single(Tok::LessEqual, 2);
            else if (peekChar(1) == QLatin1Char('>'))
                single(Tok::GreaterEqual, 2);
            else
                single(Tok::Equal);
            break;
        case '!':
            if (peekChar(1) == QLatin1Char('='))
                single(Tok::NotEqual, 2);
            else
                single(Tok::Bang);
            break;
        case '<':
            if (peekChar(1) == QLatin1Char('='))
                single(Tok::LessEqual, 2);
            else if (peekChar(1) == QLatin1Char('>'))
                single(Tok::NotEqual, 2);
            else
                single(Tok::Less);
            break;
        case '>':
            if (peekChar(1) == QLatin1Char('='))
                single(Tok::GreaterEqual, 2);
            else
                single(Tok::Greater);
            break;
        case '&':
            if (peekChar(1) == QLatin1Char('&'))
                single(Tok::AndAnd, 2);
            else
                fail(m_pos, QStringLiteral("a single \"&\""));
            break;
        case '|':
            if (peekChar(1) == QLatin1Char('|'))
                single(Tok::OrOr, 2);
            else
                fail(m_pos, QStringLiteral("a single \"|\""));
            break;
        case '"':
        case '\'':
            lexString(t);
            break;
        case '%':
            lexFormat(t);
            break;
        case '#':
            // Only the '#' is skipped, so text holds the bare key while position still points at
            // the '#'. The escaped flag then keeps the word from matching any keyword.
            ++m_pos;
            if (m_pos < m_src.size() && isIdentifierStart(m_src[m_pos])) {
                lexIdentifier(t);
                t.escaped = true;
            } else {
                fail(t.position, QStringLiteral("\"#\" not followed by a key"));
            }
            break;
        case '$':
            fail(m_pos, QStringLiteral("variables are not supported"));
            break;
        default:
            if (c.isDigit())
                lexNumber(t);
            else if (isIdentifierStart(c))
                lexIdentifier(t);
            else
                fail(m_pos, QStringLiteral("unexpected character \"%1\"").arg(c));
        }
        m_tok = t;
    }

    // Callers have checked that m_pos is on a valid start character, so text is never empty. Dots
    // end the identifier; parseKeyPathTail() puts paths together from the parts.
    void lexIdentifier(Token& t)
    {
        const qsizetype start = m_pos;
        while (m_pos < m_src.size() && isIdentifierPart(m_src[m_pos]))
            ++m_pos;
        t.kind = Tok::Identifier;
        t.text = m_src.mid(start, m_pos - start);
    }

    // Accepts either quote character and ends at the same one, so the other kind can appear inside
    // unescaped. Kind and text are set only on success; an unterminated string is reported at its
    // opening quote.
    void lexString(Token& t)
    {
        const QChar quote = m_src[m_pos++];
        QString value;
        while (true) {
            if (m_pos >= m_src.size()) {
                fail(t.position, QStringLiteral("unterminated string"));
                return;
            }
            const QChar c = m_src[m_pos++];
            if (c == quote)
                break;
            if (c != QLatin1Char('\\')) {
                value.append(c);
                continue;
            }
            if (m_pos >= m_src.size()) {
                fail(t.position, QStringLiteral("unterminated string"));
                return;
            }
            const QChar e = m_src[m_pos++];
            switch (e.unicode()) {
            case 'n':
                value.append(QLatin1Char('\n'));
                break;
            case 'r':
                value.append(QLatin1Char('\r'));
                break;
            case 't':
                value.append(QLatin1Char('\t'));
                break;
            case '0':
                value.append(QChar(0));
                break;
            // Exactly four hex digits form one UTF-16 unit. A character beyond U+FFFF therefore
            // takes two escapes, one for each half of its surrogate pair.
            case 'u': {
                bool ok = false;
                const uint code = m_src.mid(m_pos, 4).toUInt(&ok, 16);
                if (!ok || m_pos + 4 > m_src.size()) {
                    // m_pos is already past the 'u', so two back is the backslash.
                    fail(m_pos - 2, QStringLiteral("bad \\u escape"));
                    return;
                }
                m_pos += 4;
                value.append(QChar(char16_t(code)));
                break;
            }
            // Any other escaped character stands for itself, which covers quotes and the
            // backslash. The backslash is dropped, so a regular expression needs it doubled: "\\d"
            // in the format yields the pattern \d, while "\d" yields just d.
            default:
                value.append(e);
            }
        }
        t.kind = Tok::String;
        t.text = value;
    }

    // Stores a qlonglong when the value fits, a qulonglong when only that fits, and a double
    // otherwise. Values are never negative here, as the sign is a separate token.
    void lexNumber(Token& t)
    {
        const qsizetype start = m_pos;
        t.kind = Tok::Number;
        // Handles the prefixes 0x, 0o and 0b in either case: "0x1F" gives 31, "0o17" gives 15 and
        // "0b101" gives 5. A plain leading zero has no special meaning, so "017" is decimal 17.
        if (m_src[m_pos] == QLatin1Char('0') && m_pos + 1 < m_src.size()) {
            const QChar radixChar = m_src[m_pos + 1].toLower();
            const int radix = radixChar == QLatin1Char('x') ? 16 : radixChar == QLatin1Char('o') ? 8 : radixChar == QLatin1Char('b') ? 2 : 0;
            if (radix) {
                m_pos += 2;
                const qsizetype digitsStart = m_pos;
                // Takes all letters and digits, not just those valid in the radix, so "0b12" fails
                // as a whole instead of splitting into "0b1" and "2". A bare "0x" leaves no digits
                // and fails too.
                while (m_pos < m_src.size() && m_src[m_pos].isLetterOrNumber())
                    ++m_pos;
                bool ok = false;
                const qulonglong v = m_src.mid(digitsStart, m_pos - digitsStart).toULongLong(&ok, radix);
                if (!ok) {
                    fail(start, QStringLiteral("malformed number"));
                    return;
                }
                t.number = v <= qulonglong(std::numeric_limits<qlonglong>::max()) ? QVariant(qlonglong(v)) : QVariant(v);
                t.text = m_src.mid(start, m_pos - start);
                return;
            }
        }
        bool isFloat = false;
        while (m_pos < m_src.size() && m_src[m_pos].isDigit())
            ++m_pos;
        // The dot belongs to the number only if a digit follows; otherwise it is left to become a
        // Dot token.
        if (m_pos < m_src.size() && m_src[m_pos] == QLatin1Char('.') && peekChar(1).isDigit()) {
            isFloat = true;
            ++m_pos;
            while (m_pos < m_src.size() && m_src[m_pos].isDigit())
                ++m_pos;
        }
        if (m_pos < m_src.size() && (m_src[m_pos] == QLatin1Char('e') || m_src[m_pos] == QLatin1Char('E'))) {
            // Looks ahead with p and moves m_pos only once an exponent digit is found. "1e5"
            // becomes the double 100000, while in "1e" the 'e' stays behind and triggers the
            // malformed number error below.
            qsizetype p = m_pos + 1;
            if (p < m_src.size() && (m_src[p] == QLatin1Char('+') || m_src[p] == QLatin1Char('-')))
                ++p;
            if (p < m_src.size() && m_src[p].isDigit()) {
                isFloat = true;
                m_pos = p;
                while (m_pos < m_src.size() && m_src[m_pos].isDigit())
                    ++m_pos;
            }
        }
        // Rejects text such as "12abc", which would otherwise lex as a number followed by a key.
        if (m_pos < m_src.size() && isIdentifierStart(m_src[m_pos])) {
            fail(start, QStringLiteral("malformed number"));
            return;
        }
        t.text = m_src.mid(start, m_pos - start);
        bool ok = false;
        if (!isFloat) {
            const qlonglong v = t.text.toLongLong(&ok);
            if (ok) {
                t.number = v;
                return;
            }
            const qulonglong u = t.text.toULongLong(&ok);
            if (ok) {
                t.number = u;
                return;
            }
        }
        // Also reached by integers too large for 64 bits: "99999999999999999999" becomes the
        // double 1e20.
        const double d = t.text.toDouble(&ok);
        if (!ok) {
            fail(start, QStringLiteral("malformed number"));
            return;
        }
        t.number = d;
    }

    // Reads a printf-style specifier and keeps just the conversion character as the token text.
    // The argument itself is taken later, by formatArgument().
    void lexFormat(Token& t)
    {
        const qsizetype start = m_pos++;
        // Flags, width and precision are accepted and ignored; they do not change the value.
        while (m_pos < m_src.size() && (m_src[m_pos].isDigit() || m_src[m_pos] == QLatin1Char('.') ||
                                        m_src[m_pos] == QLatin1Char('-') || m_src[m_pos] == QLatin1Char('+') ||
                                        m_src[m_pos] == QLatin1Char(' ') || m_src[m_pos] == QLatin1Char('#')))
            ++m_pos;
        QString conversion;
        // Length modifiers such as the "l" in "%ld" are collected only to reject them on "%@" and
        // "%K"; number conversions ignore them.
        while (m_pos < m_src.size() && QStringLiteral("hlqLzjt").contains(m_src[m_pos]))
            conversion.append(m_src[m_pos++]);
        if (m_pos >= m_src.size()) {
            fail(start, QStringLiteral("incomplete format specifier"));
            return;
        }
        const QChar c = m_src[m_pos++];
        if (!QStringLiteral("@KdiuoxXfeEgGc").contains(c) || (c == QLatin1Char('@') && !conversion.isEmpty()) ||
            (c == QLatin1Char('K') && !conversion.isEmpty())) {
            fail(start, QStringLiteral("unsupported format specifier \"%1\"").arg(m_src.mid(start, m_pos - start)));
            return;
        }
        t.kind = Tok::Format;
        t.text = c;
    }

    // --- arguments ----------------------------------------------------------------------------------
    bool takeArgument(const Token& at, QVariant* out)
    {
        // Arguments are used strictly in the order in which the grammar reaches their
        // placeholders. Surplus arguments raise no error, since nothing compares m_nextArg with
        // the list size at the end.
        if (m_nextArg >= m_args.size()) {
            fail(at.position, QStringLiteral("missing argument for \"%%1\"").arg(at.text), Predicate::ArgumentError);
            return false;
        }
        *out = m_args[m_nextArg++];
        return true;
    }

    // Converts the next argument as the conversion in "at" demands. "%@" wraps it as a constant
    // unchanged, "%K" makes a key path, and the rest need a number. For example "%K = %@" with
    // "age" and 5 compares the key path "age" with the constant 5.
    bool formatArgument(const Token& at, Expression* out)
    {
        QVariant arg;
        if (!takeArgument(at, &arg))
            return false;
        const QChar c = at.text.front();
        if (c == QLatin1Char('@')) {
            *out = Expression::constant(arg);
            return true;
        }
        if (c == QLatin1Char('K')) {
            // Key paths from arguments are split at dots and never parsed as format text.
            const QString path = arg.typeId() == QMetaType::QString ? arg.toString() : QString();
            // An argument that is not a string was turned into an empty path, which splits into
            // one empty element. The loop below thus rejects it together with paths like "a..b".
            // Reserved words are not checked here, so "size" is fine as an argument without '#'.
            const QStringList elements = path.split(QLatin1Char('.'));
            for (const QString& e : elements) {
                if (e.isEmpty()) {
                    fail(at.position, QStringLiteral("\"%K\" needs a key path"), Predicate::ArgumentError);
                    return false;
                }
            }
            *out = Expression::keyPath(elements);
            return true;
        }
        if (!PredicateValues::isNumber(arg)) {
            fail(at.position, QStringLiteral("\"%%1\" needs a number").arg(at.text), Predicate::ArgumentError);
            return false;
        }
        // The conversion fixes the resulting type: double for the floating forms, integer for the
        // others. Unsigned forms give a qlonglong whenever the value fits, as lexNumber() does, so
        // a literal 5 and a "%u" argument of 5 yield the same type.
        if (QStringLiteral("feEgG").contains(c))
            *out = Expression::constant(arg.toDouble());
        else if (QStringLiteral("uoxX").contains(c))
            *out = Expression::constant(arg.toULongLong() <= qulonglong(std::numeric_limits<qlonglong>::max())
                                            ? QVariant(qlonglong(arg.toULongLong()))
                                            : QVariant(arg.toULongLong()));
        else
            *out = Expression::constant(arg.toLongLong());
        return true;
    }

    // --- grammar ------------------------------------------------------------------------------------
    bool isKeyword(const Token& t, const char* word) const
    {
        // Case does not matter, so "and" works like "AND". A quoted string or an escaped word
        // never matches.
        return t.kind == Tok::Identifier && !t.escaped && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    // Limits recursion, so a long run of "(", "{", "CAST(" or "NOT" gives an error instead of
    // exhausting the stack. Callers lower m_depth when the construct closes, so "(a = 1) AND (b =
    // 2)" reaches depth 1, not 2. Some failure paths leave it raised, which has no effect because
    // parsing stops there.
    bool enter(qsizetype position)
    {
        if (++m_depth > PredicateParser::MaximumDepth) {
            fail(position, QStringLiteral("nested too deeply"));
            return false;
        }
        return true;
    }

    // Consumes the required token and loads the next one. It also returns false when that next
    // token is malformed, so a true result means m_tok is usable.
    bool expect(Tok kind, const char* what)
    {
        if (m_tok.kind != kind) {
            fail(m_tok.position, QStringLiteral("expected %1, found %2").arg(QLatin1String(what), describe(m_tok)));
            return false;
        }
        advance();
        return !m_failed;
    }

    // Lowest precedence: "a = 1 OR b = 2 AND c = 3" becomes OR(a = 1, AND(b = 2, c = 3)). A chain
    // of ORs is collected into one flat predicate instead of nested pairs.
    PredicatePtr parseOr()
    {
        std::vector<PredicatePtr> parts;
        parts.push_back(parseAnd());
        while (!m_failed && (m_tok.kind == Tok::OrOr || isKeyword(m_tok, "OR"))) {
            advance();
            parts.push_back(parseAnd());
        }
        // A failed parseAnd() put a null into parts, so this must come before anything is built
        // from them.
        if (m_failed)
            return nullptr;
        // A single part is returned unwrapped, so a lone comparison has no OR node around it.
        return parts.size() == 1 ? parts.front() : Predicate::orPredicate(std::move(parts));
    }

    PredicatePtr parseAnd()
    {
        std::vector<PredicatePtr> parts;
        parts.push_back(parseNot());
        while (!m_failed && (m_tok.kind == Tok::AndAnd || isKeyword(m_tok, "AND"))) {
            advance();
            parts.push_back(parseNot());
        }
        if (m_failed)
            return nullptr;
        return parts.size() == 1 ? parts.front() : Predicate::andPredicate(std::move(parts));
    }

    // NOT binds tighter than AND but covers a whole comparison: "NOT a = 1 AND b = 2" is AND(NOT(a
    // = 1), b = 2). Calling itself lets "NOT NOT a = 1" work, and each level counts towards the
    // depth limit.
    PredicatePtr parseNot()
    {
        if (m_tok.kind == Tok::Bang || isKeyword(m_tok, "NOT")) {
            if (!enter(m_tok.position))
                return nullptr;
            advance();
            PredicatePtr inner = parseNot();
            --m_depth;
            return m_failed ? nullptr : Predicate::notPredicate(inner);
        }
        return parsePrimary();
    }

    // Parentheses group predicates, not values. Both "(a) = 1" and "a = (1)" are errors, the first
    // because a comparison operator must come before the closing parenthesis.
    PredicatePtr parsePrimary()
    {
        if (m_tok.kind == Tok::LParen) {
            if (!enter(m_tok.position))
                return nullptr;
            advance();
            PredicatePtr inner = parseOr();
            --m_depth;
            if (m_failed || !expect(Tok::RParen, "\")\""))
                return nullptr;
            return inner;
        }
        if (isKeyword(m_tok, "TRUEPREDICATE")) {
            advance();
            return Predicate::truePredicate();
        }
        if (isKeyword(m_tok, "FALSEPREDICATE")) {
            advance();
            return Predicate::falsePredicate();
        }
        return parseComparison();
    }

    // Parses an optional modifier, left value, operator, optional [options] and right value.
    // BETWEEN bounds and constant MATCHES patterns are checked here, so these mistakes surface as
    // parse errors with a position.
    PredicatePtr parseComparison()
    {
        Predicate::Modifier modifier = Predicate::Modifier::Direct;
        if (isKeyword(m_tok, "ANY") || isKeyword(m_tok, "SOME"))
            modifier = Predicate::Modifier::Any;
        else if (isKeyword(m_tok, "ALL"))
            modifier = Predicate::Modifier::All;
        else if (isKeyword(m_tok, "NONE"))
            modifier = Predicate::Modifier::None;
        if (modifier != Predicate::Modifier::Direct)
            advance();

        Expression left;
        if (!parseExpression(&left))
            return nullptr;

        const qsizetype operatorPosition = m_tok.position;
        Predicate::Operator op;
        switch (m_tok.kind) {
        case Tok::Equal:
            op = Predicate::Operator::EqualTo;
            break;
        case Tok::NotEqual:
            op = Predicate::Operator::NotEqualTo;
            break;
        case Tok::Less:
            op = Predicate::Operator::LessThan;
            break;
        case Tok::LessEqual:
            op = Predicate::Operator::LessThanOrEqualTo;
            break;
        case Tok::Greater:
            op = Predicate::Operator::GreaterThan;
            break;
        case Tok::GreaterEqual:
            op = Predicate::Operator::GreaterThanOrEqualTo;
            break;
        // Word operators arrive as identifiers, so they are told apart by text. An escaped word
        // such as "#in" does not match and ends in the error.
        default:
            if (isKeyword(m_tok, "IN"))
                op = Predicate::Operator::In;
            else if (isKeyword(m_tok, "CONTAINS"))
                op = Predicate::Operator::Contains;
            else if (isKeyword(m_tok, "BEGINSWITH"))
                op = Predicate::Operator::BeginsWith;
            else if (isKeyword(m_tok, "ENDSWITH"))
                op = Predicate::Operator::EndsWith;
            else if (isKeyword(m_tok, "LIKE"))
                op = Predicate::Operator::Like;
            else if (isKeyword(m_tok, "MATCHES"))
                op = Predicate::Operator::Matches;
            else if (isKeyword(m_tok, "BETWEEN"))
                op = Predicate::Operator::Between;
            else {
                fail(m_tok.position, QStringLiteral("expected a comparison operator, found %1").arg(describe(m_tok)));
                return nullptr;
            }
        }
        advance();

        int options = Predicate::NoOptions;
        if (m_tok.kind == Tok::LBracket) {
            advance();
            if (m_tok.kind != Tok::Identifier || m_tok.escaped) {
                fail(m_tok.position, QStringLiteral("expected options such as [cd]"));
                return nullptr;
            }
            // The lexer delivers the letters between the brackets as one identifier, so "[cd]" is
            // a single token "cd" whose letters each add a flag. Empty brackets fail above, as no
            // identifier follows. The options are accepted after any operator.
            for (const QChar c : m_tok.text) {
                if (c.toLower() == QLatin1Char('c'))
                    options |= Predicate::CaseInsensitive;
                else if (c.toLower() == QLatin1Char('d'))
                    options |= Predicate::DiacriticInsensitive;
                else if (c.toLower() != QLatin1Char('n')) {  // [n]: normalized text, nothing to do
                    fail(m_tok.position, QStringLiteral("unknown option \"%1\"").arg(c));
                    return nullptr;
                }
            }
            advance();
            if (!expect(Tok::RBracket, "\"]\""))
                return nullptr;
        }

        // Saved before parsing the value, since m_tok then moves on and errors about the right
        // side must point at its start.
        const qsizetype rightPosition = m_tok.position;
        Expression right;
        if (!parseExpression(&right))
            return nullptr;

        if (op == Predicate::Operator::Between) {
            // The bounds may be a literal such as {1, 2}, a two-element list passed through "%@",
            // or a key path, whose value is not known while parsing. {1, 2, 3} or a plain number
            // is refused.
            const bool pair = (right.kind() == Expression::Kind::Aggregate && right.aggregateElements().size() == 2) ||
                              (right.kind() == Expression::Kind::Constant &&
                               right.constantValue().typeId() == QMetaType::QVariantList &&
                               right.constantValue().toList().size() == 2) ||
                              right.kind() == Expression::Kind::KeyPath;
            if (!pair) {
                fail(rightPosition, QStringLiteral("BETWEEN needs two bounds such as {1, 2}"));
                return nullptr;
            }
        }
        if (op == Predicate::Operator::Matches && right.kind() == Expression::Kind::Constant &&
            right.constantValue().typeId() == QMetaType::QString) {
            // ICU calls return at once if the status already holds a failure, so it must start as
            // U_ZERO_ERROR.
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError;
            const QString pattern = right.constantValue().toString();
            const icu::UnicodeString source(reinterpret_cast<const char16_t*>(pattern.utf16()), int32_t(pattern.size()));
            // Compiled only to check the syntax; the result is freed at the end of this block.
            // Patterns that come from a key path are not known yet and skip the check.
            std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, 0, parseError, status));
            if (U_FAILURE(status)) {
                fail(rightPosition, QStringLiteral("bad regular expression (%1)").arg(QLatin1String(u_errorName(status))));
                return nullptr;
            }
        }
        Q_UNUSED(operatorPosition);
        return Predicate::comparison(std::move(left), op, std::move(right), modifier, options);
    }

    // Parses one value: literal, placeholder, aggregate, CAST or key path. On success m_tok is the
    // token after the value. The result is false even for a complete value if lexing that
    // following token failed.
    bool parseExpression(Expression* out)
    {
        // A copy is needed because advance() overwrites m_tok while the token is still in use.
        const Token t = m_tok;
        switch (t.kind) {
        case Tok::String:
            advance();
            *out = Expression::constant(t.text);
            return !m_failed;
        case Tok::Number:
            advance();
            *out = Expression::constant(t.number);
            return !m_failed;
        case Tok::Minus: {
            advance();
            if (m_tok.kind != Tok::Number) {
                fail(t.position, QStringLiteral("\"-\" not followed by a number"));
                return false;
            }
            // The number's value is read before advance() replaces the token.
            const QVariant n = m_tok.number;
            advance();
            // Negating the qlonglong cannot overflow because literals are never negative.
            if (n.typeId() == QMetaType::Double)
                *out = Expression::constant(-n.toDouble());
            else if (n.typeId() == QMetaType::LongLong)
                *out = Expression::constant(-n.toLongLong());
            else if (n.toULongLong() == qulonglong(std::numeric_limits<qlonglong>::max()) + 1)
                *out = Expression::constant(std::numeric_limits<qlonglong>::min());
            else
                *out = Expression::constant(-n.toDouble());
            return !m_failed;
        }
        case Tok::Format: {
            advance();
            if (!formatArgument(t, out))
                return false;
            // Lets a path from an argument continue in the text: "%K.name" with "owner" gives
            // owner.name. Other placeholders cannot be followed by a key.
            if (t.text == QLatin1String("K") && m_tok.kind == Tok::Dot) {
                QStringList elements = out->keyPathElements();
                if (!parseKeyPathTail(&elements))
                    return false;
                *out = Expression::keyPath(elements);
            }
            return !m_failed;
        }
        case Tok::LBrace:
            return parseAggregate(out);
        case Tok::Identifier:
            break;
        default:
            fail(t.position, QStringLiteral("expected a value or key, found %1").arg(describe(t)));
            return false;
        }

        // Escaping with '#' bypasses this whole block, so "#true" is a key named "true" and not a
        // boolean.
        if (!t.escaped) {
            const QString upper = t.text.toUpper();
            if (upper == QLatin1String("NIL") || upper == QLatin1String("NULL")) {
                advance();
                *out = Expression();
                return !m_failed;
            }
            if (upper == QLatin1String("YES") || upper == QLatin1String("TRUE")) {
                advance();
                *out = Expression::constant(true);
                return !m_failed;
            }
            if (upper == QLatin1String("NO") || upper == QLatin1String("FALSE")) {
                advance();
                *out = Expression::constant(false);
                return !m_failed;
            }
            if (upper == QLatin1String("SELF")) {
                advance();
                // "SELF.name" gives the same key path as "name"; the prefix is dropped. The list
                // starts empty, but the Dot seen here makes parseKeyPathTail() either add an
                // element or fail.
                if (m_tok.kind == Tok::Dot) {
                    QStringList elements;
                    if (!parseKeyPathTail(&elements))
                        return false;
                    *out = Expression::keyPath(elements);
                } else {
                    *out = Expression::self();
                }
                return !m_failed;
            }
            if (upper == QLatin1String("CAST"))
                return parseCast(out);
            // Comes after the words that do stand for values, so only those with no meaning in
            // this place get here, as in "a = AND".
            if (PredicateParser::isReservedWord(t.text)) {
                fail(t.position, QStringLiteral("expected a value or key, found %1").arg(describe(t)));
                return false;
            }
        }
        QStringList elements{t.text};
        advance();
        if (!parseKeyPathTail(&elements))
            return false;
        *out = Expression::keyPath(elements);
        return !m_failed;
    }

    // Reads ".key" parts after a first element.
    bool parseKeyPathTail(QStringList* elements)
    {
        // Elements after a dot follow the same reserved word rule as the first: "a.size" fails and
        // "a.#size" works.
        while (!m_failed && m_tok.kind == Tok::Dot) {
            advance();
            if (m_tok.kind == Tok::Identifier && (m_tok.escaped || !PredicateParser::isReservedWord(m_tok.text))) {
                elements->append(m_tok.text);
                advance();
            } else if (m_tok.kind == Tok::Format && m_tok.text == QLatin1String("K")) {
                const Token at = m_tok;
                advance();
                Expression sub;
                if (!formatArgument(at, &sub))
                    return false;
                // One argument may add several elements: "owner.%K" with "address.city" gives
                // owner, address, city.
                elements->append(sub.keyPathElements());
            } else {
                fail(m_tok.position, QStringLiteral("expected a key after \".\""));
                return false;
            }
        }
        return !m_failed;
    }

    // Reads "{...}" with any expressions as elements, including key paths and nested aggregates,
    // which is why it counts as a nesting level.
    bool parseAggregate(Expression* out)
    {
        const qsizetype start = m_tok.position;
        if (!enter(start))
            return false;
        advance();
        std::vector<Expression> elements;
        // "{}" is a valid empty aggregate. A trailing comma is not: in "{1,}" the loop asks for
        // another value and finds the brace.
        if (m_tok.kind != Tok::RBrace) {
            while (true) {
                Expression e;
                if (!parseExpression(&e))
                    return false;
                elements.push_back(std::move(e));
                if (m_tok.kind == Tok::Comma) {
                    advance();
                    continue;
                }
                break;
            }
        }
        if (!expect(Tok::RBrace, "\"}\""))
            return false;
        --m_depth;
        *out = Expression::aggregate(std::move(elements));
        return true;
    }

    // CAST(value, "NSDate" | "NSNumber" | "NSString"): the date form is how dates print without arguments.
    bool parseCast(Expression* out)
    {
        // Kept for the errors at the end, which concern the whole CAST and not the token reached
        // by then.
        const qsizetype start = m_tok.position;
        if (!enter(start))
            return false;
        advance();
        if (!expect(Tok::LParen, "\"(\""))
            return false;
        Expression value;
        if (!parseExpression(&value))
            return false;
        if (!expect(Tok::Comma, "\",\""))
            return false;
        if (m_tok.kind != Tok::String) {
            fail(m_tok.position, QStringLiteral("expected a type name in quotes"));
            return false;
        }
        const QString type = m_tok.text;
        advance();
        if (!expect(Tok::RParen, "\")\""))
            return false;
        --m_depth;
        // Placeholders such as "%@" and inner CASTs yield constants and are accepted. Key paths
        // are refused, as the conversion happens now, without an object to read from.
        if (value.kind() != Expression::Kind::Constant) {
            fail(start, QStringLiteral("CAST needs a constant"));
            return false;
        }
        const QVariant v = value.constantValue();
        bool ok = false;
        if (type == QLatin1String("NSDate")) {
            const double seconds = v.toDouble(&ok);
            if (ok && PredicateValues::isNumber(v)) {
                // The number counts seconds from the start of 2001 in UTC, rounded to the nearest
                // millisecond. 86400 gives 2001-01-02 00:00, 0.5 gives half a second past the
                // epoch, and negative values give earlier dates.
                static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
                *out = Expression::constant(epoch.addMSecs(qint64(std::llround(seconds * 1000.0))));
                return true;
            }
        } else if (type == QLatin1String("NSNumber")) {
            const double d = v.toString().toDouble(&ok);
            if (ok) {
                // Reuses ok to choose the type: "42" also parses as an integer and becomes 42,
                // while "4.5" or "1e3" fails here and keeps the double.
                const qlonglong i = v.toString().toLongLong(&ok);
                *out = ok ? Expression::constant(i) : Expression::constant(d);
                return true;
            }
        } else if (type == QLatin1String("NSString")) {
            // An invalid variant holds no value to print, so it falls through to the error instead
            // of becoming an empty string.
            if (v.isValid()) {
                *out = Expression::constant(v.toString());
                return true;
            }
        }
        fail(start, QStringLiteral("cannot CAST this value to \"%1\"").arg(type));
        return false;
    }

    // Both inputs are held by reference, so the caller's format and arguments must outlive the
    // Parser.
    const QString& m_src;
    const QVariantList& m_args;
    qsizetype m_pos = 0;
    // Index of the next unused argument; it only moves forward.
    qsizetype m_nextArg = 0;
    int m_depth = 0;
    Token m_tok;
    // Once set it is never cleared. Grammar methods test it after each advance() before trusting
    // m_tok.
    bool m_failed = false;
    Error m_error;
};

} // namespace

// Ignores case, so "Size" is reserved as well. The '#' must not be part of the word passed in.
bool PredicateParser::isReservedWord(const QString& word)
{
    return reservedWords().contains(word.toUpper());
}

// Builds a fresh Parser for each call, so calls share no parse state. The error is written only on
// failure, so callers should test the returned pointer and not the error.
PredicatePtr PredicateParser::parse(const QString& format, const QVariantList& args, Error* error)
{
    Parser parser(format, args);
    return parser.run(error);
}
