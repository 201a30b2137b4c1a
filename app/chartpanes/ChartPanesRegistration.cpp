// The registries of the chart panes: their generators, interface files, panes and chart sub-view.
#include "chartpanes/AncestorDiagramPane.h"
#include "chartpanes/BasePersonSelectDiagramFunctionPaneController.h"
#include "chartpanes/ChosenPerson.h"
#include "chartpanes/DescendantDiagramPane.h"
#include "chartpanes/DiagramEditWindowController.h"
#include "chartpanes/DiagramGeneratorClass.h"
#include "chartpanes/DoubleAncestorDiagramPane.h"
#include "chartpanes/FanDiagramPane.h"
#include "chartpanes/GenogramDiagramPane.h"
#include "chartpanes/HourglassDiagramPane.h"
#include "chartpanes/RelationshipDiagramPane.h"
#include "chartpanes/RelationshipDiagramPane_StartPersonList.h"
#include "chartpanes/RelationshipDiagramPane_TargetPersonList.h"
#include "chartpanes/SavedDiagramsPane.h"
#include "chartpanes/StatisticsDiagramPane.h"
#include "chartpanes/TimelineDiagramPane.h"
#include "chartpanes/TreeDiagramPane.h"

#include "panes/AppRegistration.h"
#include "panes/NibCache.h"
#include "shell/MyDocument.h"

#include "charts/AncestorDiagramGenerator.h"
#include "charts/DescendantDiagramGenerator.h"
#include "charts/DoubleAncestorDiagramGenerator.h"
#include "charts/FanDiagramGenerator.h"
#include "charts/GenogramDiagramGenerator.h"
#include "charts/StatisticsDiagramGenerator.h"
#include "charts/TimelineDiagramGenerator.h"
#include "charts/TreeDiagramGenerator.h"
#include "model/DateParser.h"
#include "objectstore/ManagedObjectContext.h"
#include "charts/HourglassDiagramGenerator.h"
#include "charts/RelationshipDiagramGenerator.h"
#include "foundation/StringTables.h"
#include "model/Person.h"

#include "ui_AncestorDiagramPane.h"
#include "ui_DescendantDiagramPane.h"
#include "ui_DoubleAncestorDiagramPane.h"
#include "ui_FanDiagramPane.h"
#include "ui_GenogramDiagramPane.h"
#include "ui_HourglassDiagramPane.h"
#include "ui_TreeDiagramPane.h"
#include "ui_RelationshipDiagramPane.h"
#include "ui_StatisticsDiagramPane.h"
#include "ui_TimelineDiagramPane.h"

#include <QAbstractButton>
#include <cmath>
#include <QComboBox>
#include <QHash>
#include <QLabel>

namespace {

// Maps a setter's name, as a pane writes it in its settings, to a function that unpacks the
// QVariant and calls the typed setter on a G. Inserting a name twice replaces the earlier entry.
template <class G>
using SetterTable = QHash<QString, std::function<void(G*, const QVariant&)>>;

// Dates are typed as free text; empty or unreadable text means no limit.
QDateTime freeTextDate(const QVariant& v)
{
    // Trimming first makes text of nothing but spaces count as empty, so it gives an invalid
    // QDateTime instead of going to the parser.
    const QString text = v.toString().trimmed();
    return text.isEmpty() ? QDateTime() : DateParser::dateFromString(text);
}

// The last day a "to" text names: a year alone (or a month) reaches to the end of that year, not to
// its first of January.
QDateTime freeTextEndDate(const QVariant& v)
{
    const QString text = v.toString().trimmed();
    QDateTime date = text.isEmpty() ? QDateTime() : DateParser::dateFromString(text);
    // Only the day is moved, and only for a readable text that is no full date: "1900" becomes 31
    // December 1900, while a full date such as 5 March 1900 stays as typed. An invalid date skips
    // this step and is returned invalid, which means no limit.
    if (date.isValid() && !DateParser::isFullDate(text))
        date.setDate(QDate(date.date().year(), 12, 31));
    return date;
}

// The cast gives null when the variant's object is not a Person, so the setters fed from here can
// be handed a null person.
Person* personOf(const QVariant& value)
{
    return dynamic_cast<Person*>(ManagedObject::fromVariant(value));
}

std::optional<QSet<QString>> eventKeys(const QVariant& value)
{
    // The result always holds a set, never std::nullopt: a variant without a string list gives an
    // empty set. Duplicate keys fall together, and their order is lost.
    const QStringList keys = value.toStringList();
    return QSet<QString>(keys.begin(), keys.end());
}

// The setters every person chart generator shares.
template <class G>
SetterTable<G> commonSetters()
{
    // The lambdas call the setters on G directly, so this compiles only for a generator that has
    // all five. The fan, genogram, tree, timeline and statistics generators start from an empty
    // table instead and list what they take.
    SetterTable<G> t;
    t.insert(QStringLiteral("setEnabledEventIdentifiers"), [](G* g, const QVariant& v) { g->setEnabledEventIdentifiers(eventKeys(v)); });
    t.insert(QStringLiteral("setShowKinships"), [](G* g, const QVariant& v) { g->setShowKinships(v.toBool()); });
    t.insert(QStringLiteral("setXSpacing"), [](G* g, const QVariant& v) { g->setXSpacing(v.toInt()); });
    t.insert(QStringLiteral("setYSpacing"), [](G* g, const QVariant& v) { g->setYSpacing(v.toInt()); });
    t.insert(QStringLiteral("setBoxWidth"), [](G* g, const QVariant& v) { g->setBoxWidth(v.toInt()); });
    return t;
}

// Hides the concrete type G behind a DiagramGeneratorClass: one function makes a G, the other
// applies name and value pairs to it. Callers can then work with a generator by its name and
// through BaseDiagramGenerator alone. G must be default constructible.
template <class G>
void registerGenerator(const QString& name, SetterTable<G> table)
{
    DiagramGeneratorClass c;
    c.name = name;
    c.create = [] { return std::make_unique<G>(); };
    // The table moves into the closure, so it lives as long as the registered class does and the
    // caller's copy is used up.
    c.applySettings = [table = std::move(table)](BaseDiagramGenerator* generator, const DiagramGeneratorSettings& settings) {
        // The table's functions take a G, so a generator of another class, or null, is left
        // untouched.
        auto* g = dynamic_cast<G*>(generator);
        if (!g)
            return;
        // Settings run in the order of the list, so for a name given twice the later value is set
        // last. A name that the table lacks is skipped without a message: a misspelt key in a pane
        // shows up only as an option that has no effect.
        for (const auto& [setter, value] : settings)
            if (auto it = table.constFind(setter); it != table.constEnd())
                (*it)(g, value);
    };
    // The name given here is the one registerPane looks up, and the one a pane returns from
    // generatorClass().
    DiagramGeneratorClass::registerClass(std::move(c));
}

// Builds one table per generator and registers it. Each block has its own scope because t is moved
// away at its end and the next block needs a fresh table of another type. To add an option, insert
// its setter here under exactly the name that the pane's generatorSettings() uses.
void registerGenerators()
{
    {
        // Of the tables here, this is the only one with setShowPartners; sent to another
        // generator, that setting would be skipped.
        auto t = commonSetters<AncestorDiagramGenerator>();
        t.insert(QStringLiteral("setPerson"), [](AncestorDiagramGenerator* g, const QVariant& v) { g->setPerson(personOf(v)); });
        t.insert(QStringLiteral("setDirection"), [](AncestorDiagramGenerator* g, const QVariant& v) { g->setDirection(v.toInt()); });
        t.insert(QStringLiteral("setGenerations"), [](AncestorDiagramGenerator* g, const QVariant& v) { g->setGenerations(v.toInt()); });
        t.insert(QStringLiteral("setOnlyEvaluateBloodRelationships"),
                 [](AncestorDiagramGenerator* g, const QVariant& v) { g->setOnlyEvaluateBloodRelationships(v.toBool()); });
        t.insert(QStringLiteral("setShowPartners"), [](AncestorDiagramGenerator* g, const QVariant& v) { g->setShowPartners(v.toBool()); });
        registerGenerator(QStringLiteral("AncestorDiagramGenerator"), std::move(t));
    }
    {
        // DescendantDiagramPane sends seven settings of its own besides the person settings.
        // Spacing, box width and kinships are met by the common setters, and generations,
        // direction and blood relationships by the entries added below.
        auto t = commonSetters<DescendantDiagramGenerator>();
        t.insert(QStringLiteral("setPerson"), [](DescendantDiagramGenerator* g, const QVariant& v) { g->setPerson(personOf(v)); });
        t.insert(QStringLiteral("setDirection"), [](DescendantDiagramGenerator* g, const QVariant& v) { g->setDirection(v.toInt()); });
        t.insert(QStringLiteral("setGenerations"), [](DescendantDiagramGenerator* g, const QVariant& v) { g->setGenerations(v.toInt()); });
        t.insert(QStringLiteral("setOnlyEvaluateBloodRelationships"),
                 [](DescendantDiagramGenerator* g, const QVariant& v) { g->setOnlyEvaluateBloodRelationships(v.toBool()); });
        registerGenerator(QStringLiteral("DescendantDiagramGenerator"), std::move(t));
    }
    {
        // Takes neither a direction nor the blood relationship option, so a pane that sent them
        // would see no change in the chart.
        auto t = commonSetters<DoubleAncestorDiagramGenerator>();
        t.insert(QStringLiteral("setPerson"), [](DoubleAncestorDiagramGenerator* g, const QVariant& v) { g->setPerson(personOf(v)); });
        t.insert(QStringLiteral("setGenerations"),
                 [](DoubleAncestorDiagramGenerator* g, const QVariant& v) { g->setGenerations(v.toInt()); });
        registerGenerator(QStringLiteral("DoubleAncestorDiagramGenerator"), std::move(t));
    }
    {
        // Generations are counted separately upwards and downwards here. There is no plain
        // setGenerations entry, so a pane has to send both counts under their own names.
        auto t = commonSetters<HourglassDiagramGenerator>();
        t.insert(QStringLiteral("setPerson"), [](HourglassDiagramGenerator* g, const QVariant& v) { g->setPerson(personOf(v)); });
        t.insert(QStringLiteral("setDirection"), [](HourglassDiagramGenerator* g, const QVariant& v) { g->setDirection(v.toInt()); });
        t.insert(QStringLiteral("setParentGenerations"),
                 [](HourglassDiagramGenerator* g, const QVariant& v) { g->setParentGenerations(v.toInt()); });
        t.insert(QStringLiteral("setChildGenerations"),
                 [](HourglassDiagramGenerator* g, const QVariant& v) { g->setChildGenerations(v.toInt()); });
        t.insert(QStringLiteral("setOnlyEvaluateBloodRelationships"),
                 [](HourglassDiagramGenerator* g, const QVariant& v) { g->setOnlyEvaluateBloodRelationships(v.toBool()); });
        t.insert(QStringLiteral("setShowParentsInLaw"),
                 [](HourglassDiagramGenerator* g, const QVariant& v) { g->setShowParentsInLaw(v.toBool()); });
        registerGenerator(QStringLiteral("HourglassDiagramGenerator"), std::move(t));
    }
    {
        // Starts empty because the fan is measured by angle and element sizes, not by box width
        // and spacing in x and y. Enabled events are not among its settings either.
        SetterTable<FanDiagramGenerator> t;
        t.insert(QStringLiteral("setPerson"), [](FanDiagramGenerator* g, const QVariant& v) { g->setPerson(personOf(v)); });
        t.insert(QStringLiteral("setShowKinships"), [](FanDiagramGenerator* g, const QVariant& v) { g->setShowKinships(v.toBool()); });
        t.insert(QStringLiteral("setMode"), [](FanDiagramGenerator* g, const QVariant& v) { g->setMode(v.toInt()); });
        t.insert(QStringLiteral("setStartAngle"), [](FanDiagramGenerator* g, const QVariant& v) { g->setStartAngle(v.toInt()); });
        t.insert(QStringLiteral("setGenerations"), [](FanDiagramGenerator* g, const QVariant& v) { g->setGenerations(v.toInt()); });
        t.insert(QStringLiteral("setElementHeight"), [](FanDiagramGenerator* g, const QVariant& v) { g->setElementHeight(v.toInt()); });
        t.insert(QStringLiteral("setElementHeightSpacing"),
                 [](FanDiagramGenerator* g, const QVariant& v) { g->setElementHeightSpacing(v.toInt()); });
        t.insert(QStringLiteral("setElementWidthSpacing"),
                 [](FanDiagramGenerator* g, const QVariant& v) { g->setElementWidthSpacing(v.toInt()); });
        registerGenerator(QStringLiteral("FanDiagramGenerator"), std::move(t));
    }
    {
        // Shares the event and spacing setters with the common table but has no box width or
        // kinship entry, so the ones it takes are listed singly.
        SetterTable<GenogramDiagramGenerator> t;
        t.insert(QStringLiteral("setPerson"), [](GenogramDiagramGenerator* g, const QVariant& v) { g->setPerson(personOf(v)); });
        t.insert(QStringLiteral("setEnabledEventIdentifiers"),
                 [](GenogramDiagramGenerator* g, const QVariant& v) { g->setEnabledEventIdentifiers(eventKeys(v)); });
        t.insert(QStringLiteral("setGenerations"), [](GenogramDiagramGenerator* g, const QVariant& v) { g->setGenerations(v.toInt()); });
        t.insert(QStringLiteral("setXSpacing"), [](GenogramDiagramGenerator* g, const QVariant& v) { g->setXSpacing(v.toInt()); });
        t.insert(QStringLiteral("setYSpacing"), [](GenogramDiagramGenerator* g, const QVariant& v) { g->setYSpacing(v.toInt()); });
        registerGenerator(QStringLiteral("GenogramDiagramGenerator"), std::move(t));
    }
    {
        // The person and the enabled events are all this chart takes; spacing, generations and
        // similar settings are skipped.
        SetterTable<TreeDiagramGenerator> t;
        t.insert(QStringLiteral("setPerson"), [](TreeDiagramGenerator* g, const QVariant& v) { g->setPerson(personOf(v)); });
        t.insert(QStringLiteral("setEnabledEventIdentifiers"),
                 [](TreeDiagramGenerator* g, const QVariant& v) { g->setEnabledEventIdentifiers(eventKeys(v)); });
        registerGenerator(QStringLiteral("TreeDiagramGenerator"), std::move(t));
    }
    {
        SetterTable<TimelineDiagramGenerator> t;
        // The event setting is known here but its value is dropped, so the enabled events do not
        // change a timeline.
        t.insert(QStringLiteral("setEnabledEventIdentifiers"), [](TimelineDiagramGenerator*, const QVariant&) {});
        // This generator is given a whole object context instead of one person. The context
        // travels in the variant as a QObject pointer; the cast gives null if the variant holds no
        // object or one of another class.
        t.insert(QStringLiteral("setManagedObjectContext"), [](TimelineDiagramGenerator* g, const QVariant& v) {
            g->setManagedObjectContext(qobject_cast<ManagedObjectContext*>(v.value<QObject*>()));
        });
        t.insert(QStringLiteral("setEvaluatePersonsBornAfterDate"),
                 [](TimelineDiagramGenerator* g, const QVariant& v) { g->setEvaluatePersonsBornAfterDate(freeTextDate(v)); });
        // Both timeline limits use freeTextDate, so a year alone is not stretched to 31 December
        // as the statistics chart's "to" date is.
        t.insert(QStringLiteral("setEvaluatePersonsBornBeforeDate"),
                 [](TimelineDiagramGenerator* g, const QVariant& v) { g->setEvaluatePersonsBornBeforeDate(freeTextDate(v)); });
        registerGenerator(QStringLiteral("TimelineDiagramGenerator"), std::move(t));
    }
    {
        SetterTable<StatisticsDiagramGenerator> t;
        // As with the timeline, the enabled events are accepted and have no effect.
        t.insert(QStringLiteral("setEnabledEventIdentifiers"), [](StatisticsDiagramGenerator*, const QVariant&) {});
        t.insert(QStringLiteral("setManagedObjectContext"), [](StatisticsDiagramGenerator* g, const QVariant& v) {
            g->setManagedObjectContext(qobject_cast<ManagedObjectContext*>(v.value<QObject*>()));
        });
        t.insert(QStringLiteral("setType"), [](StatisticsDiagramGenerator* g, const QVariant& v) { g->setType(v.toInt()); });
        t.insert(QStringLiteral("setContentMode"), [](StatisticsDiagramGenerator* g, const QVariant& v) { g->setContentMode(v.toInt()); });
        // A precision that is not a positive number would make no buckets.
        t.insert(QStringLiteral("setPrecision"), [](StatisticsDiagramGenerator* g, const QVariant& v) {
            // Text that is not a number reads as 0 and so falls back to 1, as do -2, infinity and
            // NaN; "5" gives 5.
            const double p = v.toDouble();
            g->setPrecision(std::isfinite(p) && p > 0 ? float(p) : 1.0f);
        });
        t.insert(QStringLiteral("setFromYearDate"), [](StatisticsDiagramGenerator* g, const QVariant& v) { g->setFromYearDate(freeTextDate(v)); });
        // The two ends are read differently so that the same year typed in both fields covers that
        // year: "1900" to "1900" runs from the date the parser gives for 1900 to 31 December 1900.
        t.insert(QStringLiteral("setToYearDate"), [](StatisticsDiagramGenerator* g, const QVariant& v) { g->setToYearDate(freeTextEndDate(v)); });
        registerGenerator(QStringLiteral("StatisticsDiagramGenerator"), std::move(t));
    }
    {
        // Takes two persons, start and target, in place of one. A setting named setPerson is not
        // in this table and would be skipped.
        auto t = commonSetters<RelationshipDiagramGenerator>();
        t.insert(QStringLiteral("setStartPerson"),
                 [](RelationshipDiagramGenerator* g, const QVariant& v) { g->setStartPerson(personOf(v)); });
        t.insert(QStringLiteral("setTargetPerson"),
                 [](RelationshipDiagramGenerator* g, const QVariant& v) { g->setTargetPerson(personOf(v)); });
        registerGenerator(QStringLiteral("RelationshipDiagramGenerator"), std::move(t));
    }
}

// Texts of the forms are string-table keys; they are looked up when the form is made.
void localizeTexts(QWidget* root)
{
    // Only text that starts with an underscore is taken as a key. Other text, such as a number or
    // a unit, comes back unchanged, so running this again over text already looked up changes
    // nothing unless that text starts with an underscore too.
    auto look = [](const QString& text) {
        return text.startsWith(QLatin1Char('_')) ? StringTables::localizedString(text, QStringLiteral("Localizable")) : text;
    };
    // findChildren searches all levels below root, so widgets nested in group boxes or layouts are
    // reached too. Only labels, buttons and combo box items are handled: a key used as a group box
    // title, tool tip or placeholder would stay on screen as it is.
    for (QLabel* label : root->findChildren<QLabel*>())
        label->setText(look(label->text()));
    // QAbstractButton also covers check boxes and radio buttons, not just push buttons.
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
        button->setText(look(button->text()));
    // Items are changed in place, so their order, their data and the current index stay as the
    // form set them.
    for (QComboBox* box : root->findChildren<QComboBox*>())
        for (int i = 0; i < box->count(); ++i)
            box->setItemText(i, look(box->itemText(i)));
}

// A chart pane's interface file: its content (made by the pane) and its options form.
template <class Form>
void registerDiagramPaneNib(const QString& name)
{
    // The function stored here builds new widgets on each call, so two panes of the same kind do
    // not share an options form.
    NibCache::registerNib(name, [](QObject* owner) {
        QList<QObject*> objects;
        // An owner that is not a chart pane, or one without a content view, still gets the options
        // form; the list then holds one object instead of two. When both are there, the content
        // comes first.
        if (auto* pane = qobject_cast<BaseDiagramFunctionPaneController*>(owner))
            if (QWidget* content = pane->contentViewForNib())
                objects.append(content);
        // The form has no parent while it is built, so the unique_ptr owns it until release()
        // below. From then on whoever receives the list has to take care of it.
        auto options = std::make_unique<QWidget>();
        // Form holds only pointers to the widgets it creates. They belong to the options widget,
        // so they outlive this local variable.
        Form form;
        form.setupUi(options.get());
        // Set after setupUi, so that every form's root has this one name whatever the form file
        // calls it.
        options->setObjectName(QStringLiteral("optionsView"));
        // Has to follow setupUi, because before it there are no child widgets whose texts could be
        // looked up.
        localizeTexts(options.get());
        objects.append(options.release());
        return objects;
    });
}

// The lookup happens at the moment of the call, so the generator must already be registered. A
// name that differs from the registered one by a single letter leaves the pane out without any
// message.
template <class Pane>
void registerPane(const QString& generator)
{
    // A chart whose generator is not part of the program is not offered.
    if (DiagramGeneratorClass::classNamed(generator))
        FunctionPaneClass::registerClass<Pane>();
}

// Registers everything in an order that matters: generators first, since registerPane asks for
// them, then interface files and sub-views, then the panes.
void registerChartPaneClasses()
{
    registerGenerators();

    // Each name must equal what the pane returns from nibName(), as DescendantDiagramPane does
    // with its own. These entries do not depend on the generators and are made in any case.
    registerDiagramPaneNib<Ui::AncestorDiagramPane>(QStringLiteral("AncestorDiagramPane"));
    registerDiagramPaneNib<Ui::DescendantDiagramPane>(QStringLiteral("DescendantDiagramPane"));
    registerDiagramPaneNib<Ui::DoubleAncestorDiagramPane>(QStringLiteral("DoubleAncestorDiagramPane"));
    registerDiagramPaneNib<Ui::FanDiagramPane>(QStringLiteral("FanDiagramPane"));
    registerDiagramPaneNib<Ui::GenogramDiagramPane>(QStringLiteral("GenogramDiagramPane"));
    registerDiagramPaneNib<Ui::HourglassDiagramPane>(QStringLiteral("HourglassDiagramPane"));
    registerDiagramPaneNib<Ui::TreeDiagramPane>(QStringLiteral("TreeDiagramPane"));
    registerDiagramPaneNib<Ui::RelationshipDiagramPane>(QStringLiteral("RelationshipDiagramPane"));
    registerDiagramPaneNib<Ui::TimelineDiagramPane>(QStringLiteral("TimelineDiagramPane"));
    registerDiagramPaneNib<Ui::StatisticsDiagramPane>(QStringLiteral("StatisticsDiagramPane"));

    SubViewClass::registerClass<PersonSelectDiagramFunctionPaneControllerDiagram>();
    SubViewClass::registerClass<StatisticsDiagramPane_StatisticsTypeSelection>();
    // Persons shown in a pane count as chosen only from this call on. The observer is kept in a
    // static token, so a second call would not add another one.
    ChosenPerson::followShownPanes();
    SubViewClass::registerClass<RelationshipDiagramPane_StartPersonList>();
    SubViewClass::registerClass<RelationshipDiagramPane_TargetPersonList>();

    // Each string here repeats a name passed to registerGenerator above; change the two together.
    registerPane<AncestorDiagramPane>(QStringLiteral("AncestorDiagramGenerator"));
    registerPane<DescendantDiagramPane>(QStringLiteral("DescendantDiagramGenerator"));
    registerPane<DoubleAncestorDiagramPane>(QStringLiteral("DoubleAncestorDiagramGenerator"));
    registerPane<FanDiagramPane>(QStringLiteral("FanDiagramGenerator"));
    registerPane<GenogramDiagramPane>(QStringLiteral("GenogramDiagramGenerator"));
    registerPane<HourglassDiagramPane>(QStringLiteral("HourglassDiagramGenerator"));
    registerPane<TreeDiagramPane>(QStringLiteral("TreeDiagramGenerator"));
    registerPane<RelationshipDiagramPane>(QStringLiteral("RelationshipDiagramGenerator"));
    registerPane<TimelineDiagramPane>(QStringLiteral("TimelineDiagramGenerator"));
    registerPane<StatisticsDiagramPane>(QStringLiteral("StatisticsDiagramGenerator"));
    // Not tied to a single generator, so it is registered without the check that registerPane
    // makes.
    FunctionPaneClass::registerClass<SavedDiagramsPane>();
    // Gives the base pane controller its way to open the chart editor, so it has to be set before
    // a pane uses it.
    BaseDiagramFunctionPaneController::setDiagramEditorHook(
        [](PathPaneDocumentInterface* document, std::shared_ptr<DiagramObjectsContainer> container, ManagedObject* savedChart) {
            // The editor needs the full MyDocument, not just the pane interface. With another kind
            // of document, or without a container, the call does nothing.
            auto* myDocument = dynamic_cast<MyDocument*>(document);
            if (myDocument && container)
                DiagramEditWindowController::openEditor(myDocument, std::move(container), savedChart);
        });
}

} // namespace

// Hands the function above to the application's registration under the name "chartpanes"; nothing
// else in this file calls it.
GENORRA_APP_REGISTRATION("chartpanes", registerChartPaneClasses)
