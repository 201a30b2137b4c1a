#include "SourcesListPane.h"

#include "panes/AppImages.h"
#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"

#include "model/Label.h"
#include "model/ManagedObjectContext_ContextSources.h"
#include "model/Source.h"
#include "objectstore/ManagedObjectContext.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

namespace {

Source* sourceOf(ManagedObject* object)
{
    return dynamic_cast<Source*>(object);
}

} // namespace

SourcesListPane::SourcesListPane(const FunctionPaneDescriptionPtr& description) : BaseListPane(description) {}

SourcesListPane::~SourcesListPane() = default;

QString SourcesListPane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return localized(QStringLiteral("_SourcesListPaneName"));
}

QVariant SourcesListPane::classDefaultValueForKey(const QString& key) const
{
    if (key == QLatin1String("showPlaceColumn"))
        return false;
    return BaseListPane::classDefaultValueForKey(key);
}

QList<std::pair<QString, QString>> SourcesListPane::optionSettings() const
{
    return {{QStringLiteral("showPlaceColumn"), localized(QStringLiteral("_SourcesListPane_Option_showPlaceColumn"))}};
}

// The stored key has no follow-up name: the same order whichever way the list was opened.
QString SourcesListPane::sortSettingsKey() const
{
    return QStringLiteral("%1__ArrayControllerPreferences").arg(QStringLiteral("SourcesListPane"));
}

QList<SortDescriptor> SourcesListPane::defaultSortDescriptors() const
{
    return {SortDescriptor(QStringLiteral("title"), true, SortDescriptor::Selector::LocalizedCaseInsensitiveCompare)};
}

QList<ListPaneArrayController::Column> SourcesListPane::makeColumns()
{
    using Column = ListPaneArrayController::Column;
    const auto icon = [](const QString& picture, const QString& relationship) {
        return [picture, relationship](ManagedObject* o, int role) -> QVariant {
            if (role == Qt::DecorationRole && o->toManyCount(relationship) > 0)
                return AppImages::iconNamed(picture);
            return {};
        };
    };
    QList<Column> columns;
    columns.append(Column{QStringLiteral("label"), QString(), QString(), SortDescriptor::Selector::Compare,
                          [](ManagedObject* o, int role) -> QVariant {
                              Source* s = sourceOf(o);
                              if (!s || role != Qt::DecorationRole || s->labels().isEmpty())
                                  return {};
                              return s->labels().constFirst()->labelColor();
                          }, {}});
    columns.append(Column{QStringLiteral("hasMedia"), QString(), QString(), SortDescriptor::Selector::Compare,
                          icon(QStringLiteral("HasMediaTableHeader.png"), QStringLiteral("mediaRelations")), {}});
    columns.append(Column{QStringLiteral("hasNote"), QString(), QString(), SortDescriptor::Selector::Compare,
                          icon(QStringLiteral("HasNoteTableHeader.png"), QStringLiteral("notes")), {}});
    columns.append(Column{QStringLiteral("title"), localized(QStringLiteral("_SourcesListPane_Column_title")), QStringLiteral("title"),
                          SortDescriptor::Selector::LocalizedCaseInsensitiveCompare,
                          [](ManagedObject* o, int role) -> QVariant {
                              if (role == Qt::FontRole) {
                                  QFont font = QApplication::font();
                                  font.setPointSize(12);
                                  font.setBold(true);
                                  return font;
                              }
                              if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
                                  return o->value(QStringLiteral("title"));
                              return {};
                          }, {}});
    columns.append(Column{QStringLiteral("place"), localized(QStringLiteral("_SourcesListPane_Column_place")), QStringLiteral("place"),
                          SortDescriptor::Selector::LocalizedCaseInsensitiveCompare,
                          [](ManagedObject* o, int role) -> QVariant {
                              if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
                                  return o->value(QStringLiteral("place"));
                              return {};
                          }, {}});
    return columns;
}

ListPaneArrayController::SearchProvider SourcesListPane::searchProvider() const
{
    ListPaneArrayController::SearchProvider provider;
    provider.keys = {QStringLiteral("title")};
    provider.texts = [](ManagedObject* object, QList<ManagedObject*>*) {
        return QStringList{object->value(QStringLiteral("title")).toString()};
    };
    return provider;
}

void SourcesListPane::applyColumnSettings()
{
    ListPaneArrayController* controller = arrayController();
    for (const char* picture : {"label:LabelTableHeader.png", "hasMedia:HasMediaTableHeader.png", "hasNote:HasNoteTableHeader.png"}) {
        const QStringList parts = QString::fromLatin1(picture).split(QLatin1Char(':'));
        controller->setHeaderData(controller->columnForIdentifier(parts.at(0)), Qt::Horizontal,
                                  AppImages::iconNamed(parts.at(1)), Qt::DecorationRole);
    }
    showOrHideTableColumn(QStringLiteral("place"), QStringLiteral("showPlaceColumn"));
}

void SourcesListPane::preferenceValueForKeyHasBeenChanged(const QString& key)
{
    if (tableView() && nibHasBeenLoaded() && key == QLatin1String("showPlaceColumn"))
        showOrHideTableColumn(QStringLiteral("place"), key);
    BaseListPane::preferenceValueForKeyHasBeenChanged(key);
}

void SourcesListPane::populateBottomButtonBar(ButtonBar* bar)
{
    if (!bar)
        return;
    const auto button = [bar](const char* picture, const QString& toolTip, int width, std::function<void()> action,
                              bool right, const char* name) {
        auto* b = new ButtonBarButton(QString::fromLatin1(picture), toolTip,
                                      [action = std::move(action)](ButtonBarButton*) { action(); }, width);
        b->setObjectName(QString::fromLatin1(name));
        bar->addView(b, true, right);
        return b;
    };
    m_addButton = button("AddButton.png", localized(QStringLiteral("_SourcesListPane_AddButtonToolTip")), 20,
                         [this] { addObject(); }, false, "addButton");
    m_removeButton = button("RemoveButton.png", localized(QStringLiteral("_SourcesListPane_RemoveButtonToolTip")), 20,
                            [this] { removeObjects(); }, false, "removeButton");
    m_editButton = button("EditButton.png",
                          functionPaneDescription()->localFunctionPaneAttributes().value(QStringLiteral("editButtonToolTip")).toString(),
                          40, [this] { editObject(); }, true, "editButton");
    BaseListPane::populateBottomButtonBar(bar);
    bar->addEmtpySpace(24, true);
    addSearchField(bar);
    updateButtonStates();
}

void SourcesListPane::updateButtonStates()
{
    if (!arrayController()->hasFetched())
        return;
    if (m_editButton)
        m_editButton->setEnabled(canEditObject());
    if (m_removeButton)
        m_removeButton->setEnabled(!arrayController()->selectionIndexes().isEmpty());
}

ManagedObject* SourcesListPane::createNewObject()
{
    return ContextSources::createNewSource(managedObjectContext());
}

QString SourcesListPane::displayNameForRemoveAlert(ManagedObject* object) const
{
    return object->value(QStringLiteral("title")).toString();
}

void SourcesListPane::buildContextMenu(QMenu* menu, const QList<ManagedObject*>& objects)
{
    menu->addAction(localized(QStringLiteral("_SourceListPane_AddSourceContextualMenuItem")), this, [this] { addObject(); });
    if (objects.isEmpty())
        return;
    menu->addSeparator();
    menu->addAction(localized(QStringLiteral("_SourceListPane_RemoveSourceContextualMenuItem")), this, [this] { removeObjects(); });
    QAction* edit = menu->addAction(localized(QStringLiteral("_SourceListPane_EditSourceContextualMenuItem")), this,
                                    [this] { editObject(); });
    edit->setEnabled(canEditObject());
    menu->addSeparator();
    addLabelMenu(menu, objects);
}

PredicatePtr SourcesListPane::searchClauseForWord(const QString& word)
{
    return Predicate::predicateWithFormat(QStringLiteral("title CONTAINS[cd] %@"), QVariantList{word});
}
