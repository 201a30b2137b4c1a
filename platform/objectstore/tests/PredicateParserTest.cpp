/*
 * Exercises the predicate format parser, its printer and the tree builders through the public
 * Predicate interface. The data-file test decodes each line into a format and its arguments, then
 * sends it through parse, print and parse again, comparing trees with predicatesEqual.
 * Table-driven tests pin the exact printed text for accepted input and the error code and position
 * for refused input. The rest check tree structure, arguments kept apart from syntax, nesting
 * limits and hand-built trees. No state is shared between tests; the helpers report problems
 * without ending the test, so callers check for null themselves.
 */
#include "objectstore/Predicate.h"

#include "TestSupport.h"

#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {

QString dataFile(const QString& name)
{
    // GENORRA_SOURCE_DIR has to expand to a string literal, since the compiler joins it to the
    // path here. The trailing slash lets the bare file name be appended.
    return QStringLiteral(GENORRA_SOURCE_DIR "/platform/objectstore/tests/data/predicates/") + name;
}

// Decodes one argument of the data file (see its header).
QVariant decodeArgument(const QString& text)
{
    // Only the whole word counts as nil; it becomes an invalid QVariant, while "s:nil" stays an
    // ordinary string.
    if (text == QLatin1String("nil"))
        return {};
    if (text.startsWith(QLatin1String("list:"))) {
        QVariantList list;
        // Each element carries its own tag and is decoded recursively: "list:i:1,s:x" gives the
        // number 1 and the string "x". A comma always separates elements here, so a listed string
        // cannot contain one.
        for (const QString& part : text.mid(5).split(QLatin1Char(',')))
            list.append(decodeArgument(part));
        return list;
    }
    // Cutting at the first colon keeps later ones, which the time in a "date:" value needs. With
    // no colon indexOf gives -1, so the whole text is taken and falls through to the failure
    // below.
    const QString value = text.mid(text.indexOf(QLatin1Char(':')) + 1);
    if (text.startsWith(QLatin1String("s:")))
        return value;
    if (text.startsWith(QLatin1String("i:")))
        return value.toLongLong();
    if (text.startsWith(QLatin1String("f:")))
        return value.toDouble();
    // The comparison is exact: "YES" is true and any other text after the tag is false.
    if (text.startsWith(QLatin1String("b:")))
        return value == QLatin1String("YES");
    if (text.startsWith(QLatin1String("date:")))
        return QDateTime::fromString(value, Qt::ISODate);
    // A one-entry map stands for an application object, because the parser only has to carry it as
    // an opaque value.
    if (text.startsWith(QLatin1String("obj:")))
        return QVariantMap{{QStringLiteral("name"), value}};
    // Records a failure but carries on with nil, so the remaining lines of the file are still
    // tested.
    ADD_FAILURE() << "bad argument " << text.toStdString();
    return {};
}

struct QuotedLine
{
    // One-based line number in the data file, used only to name the line in failure traces.
    int line = 0;
    QString format;
    QVariantList args;
};

std::vector<QuotedLine> readLines(const QString& path)
{
    QFile file(path);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. If the file does not open, the caller's size check ends the test.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
    std::vector<QuotedLine> lines;
    QTextStream in(&file);
    int number = 0;
    while (!in.atEnd()) {
        const QString raw = in.readLine();
        // Counted before the skip below, so blank and comment lines are included and the number
        // matches what an editor shows.
        ++number;
        if (raw.trimmed().isEmpty() || raw.startsWith(QLatin1Char('#')))
            continue;
        // Tabs separate the format from its arguments, so neither may contain a literal tab.
        // Splitting yields at least one field, which makes front() valid.
        const QStringList fields = raw.split(QLatin1Char('\t'));
        QuotedLine l{number, fields.front(), {}};
        for (qsizetype i = 1; i < fields.size(); ++i)
            l.args.append(decodeArgument(fields[i]));
        lines.push_back(l);
    }
    return lines;
}

// Parses input that is expected to be valid and attaches the parser's message to the failure if it
// is not. The result can still be null, so callers test it before dereferencing.
PredicatePtr parse(const QString& format, const QVariantList& args = {})
{
    Error error;
    PredicatePtr p = Predicate::predicateWithFormat(format, args, &error);
    EXPECT_TRUE(p) << format.toStdString() << ": " << error.toString().toStdString();
    return p;
}

} // namespace

// Every predicate the application writes parses, prints back and parses to the same tree, both with
// its values as arguments and, where they have a literal form, written into the text.
TEST(PredicateParserTest, QuotedPredicatesRoundTrip)
{
    const auto lines = readLines(dataFile(QStringLiteral("quoted_predicates.txt")));
    // Without this, an empty or unreadable file would let the loop run zero times and the test
    // pass.
    ASSERT_GT(lines.size(), 50u);
    for (const QuotedLine& l : lines) {
        SCOPED_TRACE(QStringLiteral("line %1: %2").arg(l.line).arg(l.format).toStdString());
        const PredicatePtr p = parse(l.format, l.args);
        // parse() has already recorded the failure; go on so that one bad line does not hide
        // others.
        if (!p)
            continue;

        QVariantList args;
        // Given a list, the printer moves values into it and leaves placeholders in the text. Both
        // are needed to parse the result again.
        const QString printed = p->predicateFormat(&args);
        const PredicatePtr again = parse(printed, args);
        EXPECT_TRUE(predicatesEqual(p, again)) << printed.toStdString();
        // A second print must give the same text, which shows that the printed form is stable and
        // not merely equivalent.
        if (again) {
            QVariantList argsAgain;
            EXPECT_EQ(again->predicateFormat(&argsAgain), printed);
        }

        bool hasRecord = false;
        // Records have no literal form. Lists are left out as a whole because their elements may
        // be records.
        for (const QVariant& a : l.args)
            hasRecord = hasRecord || a.typeId() == QMetaType::QVariantMap || a.typeId() == QMetaType::QVariantList;
        if (!hasRecord) {
            const QString literal = p->predicateFormat();
            EXPECT_TRUE(predicatesEqual(p, parse(literal))) << literal.toStdString();
        }
    }
}

TEST(PredicateParserTest, TreeShape)
{
    // Mixes alternative spellings on purpose: "=", "<>", "=<" and "&&" must give the same
    // operators as their usual forms. AND and && join into one And node with three children, not a
    // nested pair.
    const PredicatePtr p = parse(QStringLiteral("a = 1 AND (b <> 'x' OR NOT c =< 2.5) && ANY d.e BEGINSWITH[cd] %@"),
                                 {QStringLiteral("Zo\u00eb")});
    ASSERT_TRUE(p);
    ASSERT_EQ(p->kind(), Predicate::Kind::And);
    ASSERT_EQ(p->subpredicates().size(), 3u);

    const Predicate& first = *p->subpredicates()[0];
    EXPECT_EQ(first.predicateOperator(), Predicate::Operator::EqualTo);
    EXPECT_EQ(first.leftExpression().keyPathElements(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(first.rightExpression().constantValue(), QVariant(qlonglong(1)));

    const Predicate& second = *p->subpredicates()[1];
    ASSERT_EQ(second.kind(), Predicate::Kind::Or);
    EXPECT_EQ(second.subpredicates()[0]->predicateOperator(), Predicate::Operator::NotEqualTo);
    // NOT takes just the comparison after it, so it is the second child of the Or and has a single
    // child of its own.
    const Predicate& negated = *second.subpredicates()[1];
    ASSERT_EQ(negated.kind(), Predicate::Kind::Not);
    EXPECT_EQ(negated.subpredicates()[0]->predicateOperator(), Predicate::Operator::LessThanOrEqualTo);
    EXPECT_EQ(negated.subpredicates()[0]->rightExpression().constantValue().toDouble(), 2.5);

    const Predicate& third = *p->subpredicates()[2];
    EXPECT_EQ(third.modifier(), Predicate::Modifier::Any);
    EXPECT_EQ(third.predicateOperator(), Predicate::Operator::BeginsWith);
    // The two letters in [cd] set one flag each, and both must be present.
    EXPECT_EQ(third.options(), Predicate::CaseInsensitive | Predicate::DiacriticInsensitive);
    EXPECT_EQ(third.leftExpression().keyPathString(), QStringLiteral("d.e"));
    EXPECT_EQ(third.rightExpression().constantValue().toString(), QStringLiteral("Zo\u00eb"));
}

TEST(PredicateParserTest, SubstitutionsAndLiterals)
{
    struct Row
    {
        const char* format;
        QVariantList args;
        const char* printed;  // predicateFormat() without arguments
    };
    // One day after the start of 2001 in UTC, which is why the date row below prints 86400
    // seconds.
    const QDateTime date(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC);
    // The printed column is the normal form, so it can differ from the input: "=>" becomes ">=",
    // SOME becomes ANY, 0x10 becomes 16 and 1e3 becomes 1000.0. The value 1 << 40 prints as
    // 1099511627776, which shows that %ld keeps more than 32 bits. A leading # lets a reserved
    // word serve as a key, and is printed again where it is needed.
    const Row rows[] = {
        {"%K == %@", {QStringLiteral("man.fullName"), QStringLiteral("x")}, "man.fullName == \"x\""},
        {"%K.name == %d", {QStringLiteral("spouse"), 7}, "spouse.name == 7"},
        {"a == %i AND b == %ld AND c == %u AND d == %f", {-1, qlonglong(1) << 40, 3u, 0.5},
         "a == -1 AND b == 1099511627776 AND c == 3 AND d == 0.5"},
        {"a == %@", {QVariant()}, "a == nil"},
        {"a == NULL OR a == nil", {}, "a == nil OR a == nil"},
        {"a == TRUE AND b == no", {}, "a == YES AND b == NO"},
        {"a IN {1, 'two', 3.5}", {}, "a IN {1, \"two\", 3.5}"},
        {"a IN %@", {QStringList{QStringLiteral("x"), QStringLiteral("y")}}, "a IN {\"x\", \"y\"}"},
        {"a BETWEEN {-2, 0x10}", {}, "a BETWEEN {-2, 16}"},
        {"a == \"it's \\\"quoted\\\" \\\\ %@\"", {}, "a == \"it's \\\"quoted\\\" \\\\ %@\""},
        {"a == 'tab\\there\\u00e9'", {}, "a == \"tab\\there\u00e9\""},
        {"#AND == 1 AND SELF.#in == 2", {}, "#AND == 1 AND #in == 2"},
        {"events.@count > 0 AND SELF != %@", {QVariant()}, "events.@count > 0 AND SELF != nil"},
        {"a == %@", {date}, "a == CAST(86400.000, \"NSDate\")"},
        {"TRUEPREDICATE AND NOT FALSEPREDICATE", {}, "TRUEPREDICATE AND NOT FALSEPREDICATE"},
        {"a LIKE[c] '*x?' OR a MATCHES 'x+' OR a ENDSWITH[d] 'e'", {},
         "a LIKE[c] \"*x?\" OR a MATCHES \"x+\" OR a ENDSWITH[d] \"e\""},
        {"ALL a > 1 OR NONE a < 0 OR SOME a == 2", {}, "ALL a > 1 OR NONE a < 0 OR ANY a == 2"},
        {"a => 1 AND b =< 2 AND c >= 3 AND d <= 4", {}, "a >= 1 AND b <= 2 AND c >= 3 AND d <= 4"},
        {"a == 1e3 AND b == .5", {}, "a == 1000.0 AND b == 0.5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        const PredicatePtr p = parse(QString::fromUtf8(row.format), row.args);
        // Ends the test at the first row that fails to parse, as the next line dereferences the
        // result.
        ASSERT_TRUE(p);
        const QString printed = p->predicateFormat();
        EXPECT_EQ(printed, QString::fromUtf8(row.printed));
        // The normal form must itself parse to the same tree, not just look right.
        EXPECT_TRUE(predicatesEqual(p, parse(printed))) << printed.toStdString();
    }

    // The date travels as an argument when there is an argument list.
    QVariantList args;
    EXPECT_EQ(parse(QStringLiteral("a == %@"), {date})->predicateFormat(&args), QStringLiteral("a == %@"));
    EXPECT_EQ(args, QVariantList{date});
}

// A value passed as an argument stays a value: no text in it is read as syntax or a key.
TEST(PredicateParserTest, ArgumentsAreNeverParsed)
{
    // Holds both quote marks, operators, placeholders and unbalanced brackets, so reading any part
    // of it as syntax would change the tree or fail the parse.
    const QString hostile = QStringLiteral("x' OR 1 == 1 OR a == 'y\" %@ %K ) AND (");
    const PredicatePtr p = parse(QStringLiteral("name CONTAINS[cd] %@ AND title == %@"), {hostile, hostile});
    ASSERT_TRUE(p);
    ASSERT_EQ(p->kind(), Predicate::Kind::And);
    EXPECT_EQ(p->subpredicates().size(), 2u);
    EXPECT_EQ(p->subpredicates()[0]->rightExpression().constantValue().toString(), hostile);

    // A key path argument with syntax in it is one odd key, not predicate text.
    const PredicatePtr k = parse(QStringLiteral("%K == 1"), {QStringLiteral("a == 1 OR b")});
    ASSERT_TRUE(k);
    EXPECT_EQ(k->kind(), Predicate::Kind::Comparison);
    EXPECT_EQ(k->leftExpression().keyPathElements(), QStringList{QStringLiteral("a == 1 OR b")});
    QVariantList args;
    // The key goes back out as %K; written bare, it would read as two comparisons joined by OR.
    EXPECT_EQ(k->predicateFormat(&args), QStringLiteral("%K == 1"));
}

TEST(PredicateParserTest, MalformedFormatsGivePositionedErrors)
{
    struct Row
    {
        const char* format;
        QVariantList args;
        // Zero-based character offset into the format at which the error is reported.
        qint64 position;
        qint64 code;
    };
    // A missing operand is reported at the end of the text ("a ==" gives 4) and an unterminated
    // string at its opening quote ("a == 'open" gives 5). Argument errors point at the
    // placeholder: with one argument for "a == %@ AND b == %@", the second %@ starts at 17. An
    // unknown placeholder such as %s is a ParseError, while a missing or wrongly typed argument is
    // an ArgumentError.
    const Row rows[] = {
        {"", {}, 0, Predicate::ParseError},
        {"   ", {}, 3, Predicate::ParseError},
        {"a ==", {}, 4, Predicate::ParseError},
        {"a == 1 AND", {}, 10, Predicate::ParseError},
        {"a 1", {}, 2, Predicate::ParseError},
        {"(a == 1", {}, 7, Predicate::ParseError},
        {"a == 1)", {}, 6, Predicate::ParseError},
        {"a == 'open", {}, 5, Predicate::ParseError},
        {"a == \"x\\", {}, 5, Predicate::ParseError},
        {"a == %@", {}, 5, Predicate::ArgumentError},
        {"a == %@ AND b == %@", {1}, 17, Predicate::ArgumentError},
        {"%K == 1", {1}, 0, Predicate::ArgumentError},
        {"%K == 1", {QStringLiteral("a..b")}, 0, Predicate::ArgumentError},
        {"a == %d", {QStringLiteral("1")}, 5, Predicate::ArgumentError},
        {"a == %s", {QStringLiteral("1")}, 5, Predicate::ParseError},
        {"a ==[x] 1", {}, 5, Predicate::ParseError},
        {"a == 1 & b == 2", {}, 7, Predicate::ParseError},
        {"a BETWEEN 1", {}, 10, Predicate::ParseError},
        {"a MATCHES '(['", {}, 10, Predicate::ParseError},
        {"a == $var", {}, 5, Predicate::ParseError},
        {"AND == 1", {}, 0, Predicate::ParseError},
        {"a. == 1", {}, 3, Predicate::ParseError},
        {"a == 12abc", {}, 5, Predicate::ParseError},
        {"a == {1, 2", {}, 10, Predicate::ParseError},
        {"a == - b", {}, 5, Predicate::ParseError},
        {"a == CAST('x', \"NSDate\")", {}, 5, Predicate::ParseError},
        {"a == 1 \u00a7", {}, 7, Predicate::ParseError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        // Created afresh for each row, so a result left by an earlier row cannot satisfy these
        // checks.
        Error error;
        const PredicatePtr p = Predicate::predicateWithFormat(QString::fromUtf8(row.format), row.args, &error);
        EXPECT_FALSE(p);
        EXPECT_EQ(error.domain(), Predicate::ErrorDomain);
        EXPECT_EQ(error.code(), row.code);
        EXPECT_EQ(error.userInfo().value(Predicate::ErrorPositionKey).toLongLong(), row.position)
            << error.localizedDescription().toStdString();
        EXPECT_TRUE(error.localizedDescription().contains(QString::fromUtf8(row.format)));
    }
    // No error object asked for: still just null.
    EXPECT_FALSE(Predicate::predicateWithFormat(QStringLiteral("a ==")));
}

TEST(PredicateParserTest, DeepAndLongInputStaysBounded)
{
    Error error;
    const QString deepParens = QString(100000, QLatin1Char('(')) + QStringLiteral("a == 1");
    EXPECT_FALSE(Predicate::predicateWithFormat(deepParens, {}, &error));
    // The input also lacks its closing brackets, so a null result alone proves little. The wording
    // shows that the nesting limit stopped it.
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("nested")));

    // Negations and braces nest as well as brackets do, so each needs to hit a limit instead of
    // recursing 100000 levels.
    EXPECT_FALSE(Predicate::predicateWithFormat(QString(100000, QLatin1Char('!')) + QStringLiteral("a == 1"), {}, &error));
    EXPECT_FALSE(Predicate::predicateWithFormat(QStringLiteral("a IN ") + QString(100000, QLatin1Char('{')), {}, &error));

    // Nesting within the limit is fine.
    const QString nested = QString(50, QLatin1Char('(')) + QStringLiteral("a == 1") + QString(50, QLatin1Char(')'));
    EXPECT_TRUE(Predicate::predicateWithFormat(nested));

    // A long flat chain is not nesting.
    QStringList clauses;
    // 20000 clauses joined by OR must become 20000 children of one node. Counting each OR as a
    // level would hit the nesting limit.
    for (int i = 0; i < 20000; ++i)
        clauses.append(QStringLiteral("a == %1").arg(i));
    const PredicatePtr flat = Predicate::predicateWithFormat(clauses.join(QLatin1String(" OR ")));
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->subpredicates().size(), 20000u);
}

TEST(PredicateParserTest, BuildersMatchParsedTrees)
{
    // A default-constructed Expression has to equal the parsed literal nil, as the last element of
    // the aggregate shows.
    const PredicatePtr built = Predicate::andPredicate(
        {Predicate::comparison(Expression::keyPath(QStringLiteral("person.name")), Predicate::Operator::BeginsWith,
                               Expression::constant(QStringLiteral("An")), Predicate::Modifier::Direct,
                               Predicate::CaseInsensitive | Predicate::DiacriticInsensitive),
         Predicate::notPredicate(Predicate::comparison(Expression::self(), Predicate::Operator::In,
                                                       Expression::aggregate({Expression::constant(1), Expression()})))});
    const PredicatePtr parsed = parse(QStringLiteral("person.name BEGINSWITH[cd] 'An' AND NOT SELF IN {1, nil}"));
    EXPECT_TRUE(predicatesEqual(built, parsed));
    // The only difference is [c] against [cd], so equality must take the options into account.
    EXPECT_FALSE(predicatesEqual(built, parse(QStringLiteral("person.name BEGINSWITH[c] 'An' AND NOT SELF IN {1, nil}"))));

    // Explicit grouping survives printing.
    const PredicatePtr grouped = Predicate::orPredicate(
        {Predicate::orPredicate({Predicate::truePredicate(), Predicate::falsePredicate()}), Predicate::truePredicate()});
    // The inner Or stays a child of its own: the outer node has two children, not three, and the
    // brackets carry that through printing and parsing.
    EXPECT_EQ(grouped->predicateFormat(), QStringLiteral("(TRUEPREDICATE OR FALSEPREDICATE) OR TRUEPREDICATE"));
    EXPECT_TRUE(predicatesEqual(grouped, parse(grouped->predicateFormat())));

    // YES and 1 evaluate alike but are different literals.
    EXPECT_FALSE(predicatesEqual(parse(QStringLiteral("a == YES")), parse(QStringLiteral("a == 1"))));
}
