#pragma once

// The parsed form of a template. Built once per file and grammar, then shared read-only by every
// engine that renders it (through the parse cache), so nothing here refers to an engine.

#include "foundation/Error.h"
#include "templates/TemplateRange.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <vector>

struct TemplateOperand
{
    enum class Kind { Literal, KeyPath };
    // What a key path that starts with "loop" asks of the loop, decided once at parse time.
    enum class LoopKey { None, Index, First, Last, Whole };
    Kind kind = Kind::Literal;
    LoopKey loopKey = LoopKey::None;
    QVariant literal;
    QStringList path;
};

struct TemplateFilterCall
{
    QString name;
    QStringList arguments;
    int provider = -1; // index of the engine's filter provider serving it; -1 the engine's own
    int standard = -1; // the engine's own filter when provider is -1
    int line = 0;
    int column = 0;
};

struct TemplateValueExpression
{
    TemplateOperand operand;
    std::vector<TemplateFilterCall> filters;
};

// A condition as a flat tree: operators name their operands by index.
struct TemplateCondition
{
    enum class Op { Value, Not, And, Or, Equal, NotEqual, Less, Greater, LessOrEqual, GreaterOrEqual };
    Op op = Op::Value;
    TemplateOperand operand;
    int left = -1;
    int right = -1;
};

struct TemplateConditionTree
{
    std::vector<TemplateCondition> nodes;
    int root = -1;
};

struct TemplateMarkerSite
{
    QString name;
    QStringList arguments;
    TemplateRange range;
    int line = 0;
    int column = 0;
};

struct TemplateNode;

struct TemplateBranch
{
    TemplateMarkerSite site;
    TemplateConditionTree condition; // "if" and "elseif"
    bool isElse = false;
    std::vector<TemplateNode> children;
    bool visitWhenSuppressed = false; // holds provider markers, which run even without output
};

struct TemplateNode
{
    enum class Kind { Text, Output, Set, Marker, For, If, Block };
    Kind kind = Kind::Text;
    TemplateMarkerSite site;
    QString text;                  // Text: the text; For: loop variable; Set: variable name
    TemplateValueExpression value; // Output, Set; For: the collection
    int provider = -1;             // Marker, Block
    bool valid = true;             // For, Set and If with arguments that did not parse
    std::vector<TemplateBranch> branches; // For: body and else; If: each condition, then else; Block: sections
    TemplateMarkerSite closing;    // Block: the marker that closed it
    bool visitWhenSuppressed = false;
};

struct TemplateIssue
{
    Error error;
    bool continuing = true;
};

struct ParsedTemplate
{
    std::vector<TemplateNode> nodes;
    std::vector<TemplateIssue> issues;
    bool fatal = false;
    qsizetype sourceLength = 0;
    // The length of the last output rendered from it, so that the next render allocates once.
    mutable std::atomic<qsizetype> outputSizeHint{0};
};

// Which markers and filters an engine knows beyond its own; part of the parse cache key, since the
// block structure depends on the providers' end markers.
struct TemplateGrammar
{
    struct Marker
    {
        int provider = -1;
        QStringList endMarkers;
    };
    QHash<QString, Marker> markers;
    QHash<QString, int> filters;
    QString signature;
};
