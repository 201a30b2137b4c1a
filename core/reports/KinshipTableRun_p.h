#pragma once

#include "reports/KinshipAnalyzerReportGenerator.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <array>
#include <memory>
#include <vector>

// A table run in numbers: persons, relation keys and terms are small integers, relatives lists flat
// arrays, so that the tables of a whole site are worked out without hashing, strings or sets.
// Read-only once built; any number of threads share it.
struct KinshipAnalyzerReportGenerator::TableRun::Data
{
    // The lists the walks read, per person: the relatives through natural and (when tracked) adoptive
    // lines, and the spouses (former ones too when the former in-law line is tracked).
    enum List : quint8 {
        UpMale,
        UpFemale,
        DownMale,
        DownFemale,
        SiblingMale,
        SiblingFemale,
        SpouseMale,
        SpouseFemale,
        ListCount
    };

    struct RowInput
    {
        QString head, tail;
        QDateTime birth;
        QString name;
    };
    struct Input
    {
        QString start;
        qint32 columns = 0;
        QString identifier;
        bool withoutContentEditable = false;
        std::vector<RowInput> rows; // by person number
    };
    // Numbers everybody the tables of `roots` meet (the roots first) and reads their first-level
    // relatives, on the thread that owns the persons.
    [[nodiscard]] static std::unique_ptr<Data> gather(const KinshipAnalyser& analyser, const QList<Person*>& roots);
    // Terms, groups and rows: then the tables can be made.
    void finish(Input input);

    // Settings.
    KinshipAnalyser analyser;
    bool details = false;

    // Persons.
    QHash<const Person*, quint32> index;
    std::vector<Person*> persons;
    std::array<std::vector<quint32>, ListCount> listStart; // person -> range in listItems, size persons + 1
    std::array<std::vector<quint32>, ListCount> listItems;
    // The first-level relatives of each person as an analysed person sees them: (key, range in ownItems).
    enum Kind : quint8 { Parents, Children, Siblings, Partners };
    struct Own
    {
        quint32 key;
        quint32 begin, end;
        Kind kind;
    };
    std::vector<quint32> ownStart; // person -> range in own, size persons + 1
    std::vector<Own> own;
    std::vector<quint32> ownItems;

    // Rows: head and tail around the term, and where the person sorts (oldest first, no birth
    // last, then by name; equal persons share a rank).
    std::vector<QString> heads, tails, names;
    std::vector<qint64> births;
    std::vector<quint8> hasBirth;
    std::vector<quint32> rank;

    // Relation keys. `term` by the side of a German grandparent (none, father's, mother's); -1: no term.
    struct Key
    {
        qint32 group = -1;
        std::array<qint32, 3> term{-1, -1, -1};
        // For German grandparents: 2 * depth + (1 for grandmothers), the slot of their sides.
        qint32 sideSlot = -1;
    };
    std::vector<Key> keys;
    QHash<QString, quint32> keyIds;
    // Terms in their sort order: the text and its escaped form.
    std::vector<QString> terms, escapedTerms;
    // Group keys: their term (-1: none) and display position. Group terms: their header rows.
    struct Group
    {
        qint32 term = -1;
        quint32 position = 0;
    };
    std::vector<Group> groups;
    std::vector<QString> headerRows;
    QString start, end;

    // Key ids of the walks.
    quint32 father = 0, mother = 0, adoptFather = 0, adoptMother = 0;
    quint32 sons = 0, daughters = 0, adoptSons = 0, adoptDaughters = 0;
    quint32 brothers = 0, sisters = 0, halfBrothers = 0, halfSisters = 0, adoptBrothers = 0, adoptSisters = 0,
            adoptHalfBrothers = 0, adoptHalfSisters = 0;
    quint32 husbands = 0, wifes = 0, exHusbands = 0, exWifes = 0;
    quint32 fatherInLaw = 0, motherInLaw = 0, sonInLaw = 0, daughterInLaw = 0, brotherInLaw = 0, sisterInLaw = 0;
    std::vector<quint32> grandfathers, grandmothers, grandsons, granddaughters, nephews, nieces, uncles, aunts;
    std::vector<quint32> cousinSons, cousinDaughters; // width * (depth bound + 1) + depth
    std::vector<quint32> grandsonsInLaw, granddaughtersInLaw, grandfathersInLaw, grandmothersInLaw, unclesInLaw,
        auntsInLaw;

    [[nodiscard]] const quint32* listBegin(List list, quint32 person) const
    {
        return listItems[list].data() + listStart[list][person];
    }
    [[nodiscard]] const quint32* listEnd(List list, quint32 person) const
    {
        return listItems[list].data() + listStart[list][person + 1];
    }
};

// One thread's working memory for one table at a time.
struct KinshipAnalyzerReportGenerator::TableRun::Scratch
{
    explicit Scratch(const Data& data);

    // Relatives by key id; `written` lists the keys holding any.
    std::vector<std::vector<quint32>> sets;
    std::vector<quint32> written;
    std::vector<quint8> isWritten;
    // Marks for building up to four sets at a time without duplicates, and a side per person.
    std::array<std::vector<quint32>, 4> marks;
    std::array<quint32, 4> stamps{};
    std::array<std::vector<quint32>, 2> position;
    // Sides of the grandparents by side slot, in the order of their sets.
    std::vector<std::vector<quint8>> sides;
    std::vector<quint32> frontier, next;
    std::vector<quint8> frontierSides, nextSides;
    struct Row
    {
        quint32 group, rank, term, person;
    };
    std::vector<Row> rows;
    std::vector<qint32> groupPosition;
    std::vector<quint32> groupsSeen;
    std::vector<quint8> groupSeen;
    std::vector<qint32> orderedGroupTerms;
};
