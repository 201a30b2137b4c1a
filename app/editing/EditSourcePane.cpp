/*
 * Edits one source through three sub-views of its own and several shared ones, which get the
 * record from the pane's hooks. The standard fields and the text register with PendingEdits, which
 * holds one callback to write a value and one to show it again; observers on the source also
 * refresh them when the stored value changes. The citing records are SourceRelation objects
 * fetched by their source, so adding or removing a row creates or deletes a relation, not the
 * record that cites. Pending input must be committed before a sub-view is taken down, because
 * writing needs the pane to find the source.
 */
#include "editing/EditSourcePane.h"

#include "panes/PendingEdits.h"

#include "editing/EditingSupport.h"
#include "editing/EventTableColumns.h"
#include "editing/RecordMenus.h"
#include "editing/RecordTableEditing.h"
#include "editing/SharedSubView_Note.h"
#include "editing/SharedSubView_Source.h"

#include "panes/AppImages.h"
#include "panes/GeometryText.h"
#include "panes/PreferenceSavingArrayController.h"

#include "model/Source.h"
#include "model/SourceContainer.h"
#include "model/SourceRelation.h"
#include "objectstore/ManagedObjectContext.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPixmap>
#include <QVBoxLayout>

#include <cfloat>

namespace {

// Used by the constructor and by the static functions, which have no pane to ask. All of them must
// look under the same attribute.
const QString kSourceObject = QStringLiteral("sourceObject");

// The sub-views ask for the source at each use and do not keep it, so a deleted source shows up as
// null. A pane of another class gives null as well.
Source* sourceOfPane(BaseFunctionPaneController* pane)
{
    auto* p = dynamic_cast<EditSourcePane*>(pane);
    return p ? p->sourceObject() : nullptr;
}

QString sizeText(double width, double height)
{
    return GeometryText::stringFromSize(QSizeF(width, height));
}

} // namespace

EditSourcePane::EditSourcePane(const FunctionPaneDescriptionPtr& description) : EditRecordPane(description, kSourceObject) {}

QString EditSourcePane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    const QString name = EditingSupport::appString(QStringLiteral("_EditSourcePaneName"));
    auto* source = EditingSupport::recordOfDescription<Source>(description, kSourceObject);
    const QVariant title = source ? source->value(QStringLiteral("title")) : QVariant();
    // The test is for null, not for empty text. StandardInfo's writeField stores an emptied title
    // as null, so clearing the field brings back the bare name.
    return title.isNull() ? name : name + QLatin1Char(' ') + title.toString();
}

QImage EditSourcePane::displayIconWithDescription(const FunctionPaneDescription*)
{
    return AppImages::iconNamed(QStringLiteral("EditSourceListIcon.png")).pixmap(QSize(32, 32), 2.0).toImage();
}

bool EditSourcePane::isPaneValidForFunctionPaneDescription(const FunctionPaneDescription* description)
{
    return isRecordValid(description, kSourceObject);
}

QVariantMap EditSourcePane::paneDefaults() const
{
    // The order differs between the two lists, and "SharedSubView_ChangeDate" is in the second
    // alone: it can be chosen but is not open at first.
    const QStringList open{QStringLiteral("EditSourcePane_StandardInfo"), QStringLiteral("EditSourcePane_Text"),
                           QStringLiteral("SharedSubView_Media"),         QStringLiteral("SharedSubView_Note"),
                           QStringLiteral("SharedSubView_Label"),         QStringLiteral("EditSourcePane_ObjectsWithSource")};
    const QStringList available{QStringLiteral("EditSourcePane_StandardInfo"), QStringLiteral("EditSourcePane_ObjectsWithSource"),
                                QStringLiteral("EditSourcePane_Text"),         QStringLiteral("SharedSubView_Media"),
                                QStringLiteral("SharedSubView_Note"),          QStringLiteral("SharedSubView_Label"),
                                QStringLiteral("SharedSubView_ChangeDate")};
    // This call puts the open list under both keys, so the available list has to be written over
    // it afterwards. With every class registered, six names are open and seven available.
    QVariantMap defaults = defaultsWithSubViews(
        open, {{QStringLiteral("EditSourcePane_StandardInfo"), QStringLiteral("L;0.5;H")},
               {QStringLiteral("EditSourcePane_ObjectsWithSource"), QStringLiteral("R")},
               {QStringLiteral("EditSourcePane_Text"), QStringLiteral("L")},
               {QStringLiteral("SharedSubView_Media"), QStringLiteral("L")},
               {QStringLiteral("SharedSubView_Note"), QStringLiteral("L")},
               {QStringLiteral("SharedSubView_Label"), QStringLiteral("L")},
               {QStringLiteral("SharedSubView_ChangeDate"), QStringLiteral("L")}});
    QStringList registered;
    // The same filter as in defaultsWithSubViews, needed again because this list does not pass
    // through it.
    for (const QString& name : available)
        if (SubViewClass::classNamed(name))
            registered.append(name);
    defaults.insert(QStringLiteral("availableFunctionPaneNames"), registered);
    return defaults;
}

Source* EditSourcePane::sourceObject() const
{
    return dynamic_cast<Source*>(record());
}

// This hook and the three below hand out the same record, each as the base type its shared
// sub-view works with. A null source stays null through the conversion.
NoteContainer* EditSourcePane::objectForNote() const
{
    return sourceObject();
}

MediaContainer* EditSourcePane::objectForMedia() const
{
    return sourceObject();
}

BaseObject* EditSourcePane::objectForLabel() const
{
    return sourceObject();
}

BaseObject* EditSourcePane::objectForChangeDate() const
{
    return sourceObject();
}

// ---- Standard information ----

EditSourcePane_StandardInfo::EditSourcePane_StandardInfo(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

EditSourcePane_StandardInfo::~EditSourcePane_StandardInfo() = default;

QString EditSourcePane_StandardInfo::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_EditSourcePane_StandardInfoSubViewName"));
}

QVariant EditSourcePane_StandardInfo::defaultValueForKeyOfClass(const QString& key)
{
    // Minimum and maximum height are both 290, so the form can grow in width but not in height.
    if (key == QLatin1String("minFrameSize"))
        return sizeText(200, 290);
    if (key == QLatin1String("maxFrameSize"))
        return sizeText(double(FLT_MAX), 290);
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

QWidget* EditSourcePane_StandardInfo::buildContentViewInCode()
{
    auto* content = new QWidget;
    auto* form = new QFormLayout(content);
    form->setContentsMargins(8, 8, 8, 8);
    // Each string serves three times: as the attribute key of the source, as the object name of
    // the field and as part of the label's key. Their order is the order of the rows.
    const char* keys[] = {"title", "abbreviation", "author", "publication", "agency", "date", "place", "referenceNumber",
                          "referenceType"};
    for (const char* key : keys) {
        const QString k = QString::fromLatin1(key);
        auto* field = new QLineEdit;
        field->setObjectName(k);
        QString label = k;
        // Only the first letter is raised to build the label key: "referenceNumber" becomes
        // "_EditSourcePane_StandardInfo_ReferenceNumberLabel".
        label[0] = label[0].toUpper();
        form->addRow(EditingSupport::appString(QStringLiteral("_EditSourcePane_StandardInfo_%1Label").arg(label)), field);
        // The key is captured by value because the callback runs long after the loop variable is
        // gone.
        PendingEdits::shared().track(field, managedObjectContext(), [this, k] { writeField(k); }, [this] { showValues(); });
        m_fields.append({k, field});
    }
    // One observer for each key, but a change to one of them refreshes the whole form. The tokens
    // are kept until subViewWillBeRemoved clears them.
    if (Source* source = sourceOfPane(functionPane()))
        for (const auto& entry : std::as_const(m_fields))
            m_tokens.push_back(source->observeValueForKey(entry.first, [this](ManagedObject*, const QString&) { showValues(); }));
    // first() and last() need a filled list, which the fixed key array guarantees.
    setFirstKeyView(m_fields.first().second);
    setLastKeyView(m_fields.last().second);
    // Comes last, when the fields exist and are tracked, and also sets whether they are enabled.
    showValues();
    return content;
}

QLineEdit* EditSourcePane_StandardInfo::field(const QString& key) const
{
    // Gives null for an unknown key and also for a field whose widget has been destroyed, so
    // callers must test the result.
    for (const auto& entry : m_fields)
        if (entry.first == key)
            return entry.second.data();
    return nullptr;
}

void EditSourcePane_StandardInfo::showValues()
{
    Source* source = sourceOfPane(functionPane());
    for (const auto& entry : std::as_const(m_fields)) {
        if (!entry.second)
            continue;
        // Without a source the fields are emptied and disabled, so nothing can be typed that has
        // no record to go to.
        const QString text = source ? source->value(entry.first).toString() : QString();
        PendingEdits::shared().show(entry.second, text);
        entry.second->setEnabled(source != nullptr);
    }
}

void EditSourcePane_StandardInfo::writeField(const QString& key)
{
    Source* source = sourceOfPane(functionPane());
    QLineEdit* f = field(key);
    // Equal text is not written, so committing an untouched field leaves the source unchanged. A
    // null attribute reads as empty text and therefore matches an empty field.
    if (!source || !f || source->value(key).toString() == f->text())
        return;
    // Empty input is stored as null, not as an empty string, so "no value" has one form in the
    // store.
    source->setValue(f->text().isEmpty() ? QVariant() : QVariant(f->text()), key);
}

void EditSourcePane_StandardInfo::commitFields()
{
    for (const auto& entry : std::as_const(m_fields))
        PendingEdits::shared().commit(entry.second);
}

void EditSourcePane_StandardInfo::subViewWillBeRemoved()
{
    // Has to come first: writeField finds the source through the pane, which must still be
    // reachable. The observers go next, so no later change calls showValues on a form being taken
    // down.
    commitFields();
    m_tokens.clear();
    BaseFunctionPaneContainerSubViewController::subViewWillBeRemoved();
}

// ---- Text ----

EditSourcePane_Text::EditSourcePane_Text(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

EditSourcePane_Text::~EditSourcePane_Text() = default;

QString EditSourcePane_Text::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_EditSourcePane_TextSubViewName"));
}

QVariant EditSourcePane_Text::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return sizeText(200, 150);
    // Unlike the standard form, the text can grow in both directions.
    if (key == QLatin1String("maxFrameSize"))
        return sizeText(double(FLT_MAX), double(FLT_MAX));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

QWidget* EditSourcePane_Text::buildContentViewInCode()
{
    auto* textView = new NoteTextEdit;
    m_textView = textView;
    m_textView->setObjectName(QStringLiteral("textView"));
    // A little air around the text.
    m_textView->document()->setDocumentMargin(4);
    // The title counts every typed character; the text is stored when the editing ends.
    connect(m_textView, &QPlainTextEdit::textChanged, this,
            [this] { setNumberOfItemsForDisplayName(int(m_textView->toPlainText().size())); });
    // PendingEdits gets the same pair of callbacks as the standard fields: writeText stores the
    // text, showText puts the stored one back.
    PendingEdits::shared().track(m_textView, managedObjectContext(), [this] { writeText(); }, [this] { showText(); });
    if (Source* source = sourceOfPane(functionPane()))
        m_token = source->observeValueForKey(QStringLiteral("text"), [this](ManagedObject*, const QString&) { showText(); });
    setFirstKeyView(m_textView);
    setLastKeyView(m_textView);
    // Runs after the signal is connected and the view is tracked, and gives the title its first
    // count.
    showText();
    return m_textView;
}

void EditSourcePane_Text::showText()
{
    Source* source = sourceOfPane(functionPane());
    const QString text = source ? source->value(QStringLiteral("text")).toString() : QString();
    if (m_textView)
        PendingEdits::shared().show(m_textView, text);
    // Set here as well as on textChanged, so the title is right even when there is no view or
    // showing the text changes nothing. The count is QString's size: "Census 1880" gives 11.
    setNumberOfItemsForDisplayName(int(text.size()));
}

void EditSourcePane_Text::commitText()
{
    if (m_textView)
        PendingEdits::shared().commit(m_textView);
}

void EditSourcePane_Text::writeText()
{
    Source* source = sourceOfPane(functionPane());
    if (!source || !m_textView)
        return;
    const QString text = m_textView->toPlainText();
    // Skips the write when nothing differs, so closing the sub-view without typing does not touch
    // the source.
    if (source->value(QStringLiteral("text")).toString() == text)
        return;
    source->setValue(text.isEmpty() ? QVariant() : QVariant(text), QStringLiteral("text"));
}

void EditSourcePane_Text::subViewWillBeRemoved()
{
    // The text is committed while the pane and the observer are still there; writeText would find
    // no source without the pane.
    commitText();
    m_token = {};
    BaseFunctionPaneContainerSubViewController::subViewWillBeRemoved();
}

// ---- Citing records ----

EditSourcePane_ObjectsWithSource::EditSourcePane_ObjectsWithSource(FunctionPaneContainerView* containerView)
    : SharedRecordSubView(containerView)
{
}

// Closes the selection widget also when the sub-view is destroyed without subViewWillBeRemoved
// having run.
EditSourcePane_ObjectsWithSource::~EditSourcePane_ObjectsWithSource()
{
    if (m_objectSelectionWidget)
        m_objectSelectionWidget->close();
}

QString EditSourcePane_ObjectsWithSource::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_EditSourcePane_ObjectsWithSourceSubViewName"));
}

QVariant EditSourcePane_ObjectsWithSource::defaultValueForKeyOfClass(const QString& key)
{
    // Sets a minimum alone; the maximum comes from the base class.
    if (key == QLatin1String("minFrameSize"))
        return sizeText(150, 150);
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

Source* EditSourcePane_ObjectsWithSource::source() const
{
    return sourceOfPane(functionPane());
}

QWidget* EditSourcePane_ObjectsWithSource::buildContentViewInCode()
{
    using Column = PreferenceSavingArrayController::Column;
    // The rows are citations, not the records that cite. The record is reached through
    // sourceContainer(), which may be null, so the columns that use it test both steps.
    auto citationOf = [](const QVariant& object) { return dynamic_cast<SourceRelation*>(ManagedObject::fromVariant(object)); };
    // Read once and copied into the column's callback. The position of an item in this list is the
    // certainty level it stands for.
    const QList<RecordMenus::Item> certainty = RecordMenus::certaintyLevelsMenu();
    m_arrayController = new EditableArrayController(this);
    m_arrayController->setColumns(
        {Column{QStringLiteral("objectIcon"), QString(),
                [citationOf](const QVariant& object, int role) -> QVariant {
                    SourceRelation* c = citationOf(object);
                    if (!c || !c->sourceContainer() || role != Qt::DecorationRole)
                        return {};
                    const QImage icon = c->sourceContainer()->objectIcon();
                    return icon.isNull() ? QVariant() : QVariant(QPixmap::fromImage(icon));
                },
                SortDescriptor::Selector::Compare, false},
         EventTableColumns::imageColumn(QStringLiteral("labelIcon"),
                                        [citationOf](ManagedObject* o) {
                                            // This callback gets the object itself, so it is
                                            // turned into a variant to go through the same cast as
                                            // the other columns.
                                            SourceRelation* c = citationOf(o->variant());
                                            return c && c->sourceContainer() ? c->sourceContainer()->labelImage() : QImage();
                                        }),
         Column{QStringLiteral("sourceContainer.objectDescription"),
                EditingSupport::appString(QStringLiteral("_EditSourcePane_ObjectsWithSource_ObjectColumn")),
                [citationOf](const QVariant& object, int role) -> QVariant {
                    SourceRelation* c = citationOf(object);
                    if (!c || !c->sourceContainer() || role != Qt::DisplayRole)
                        return {};
                    return c->sourceContainer()->objectDescription();
                },
                SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, false},
         Column{QStringLiteral("page"), EditingSupport::appString(QStringLiteral("_SharedSubViews_Source_PageColumn")), {},
                SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, true},
         Column{QStringLiteral("certainty"), EditingSupport::appString(QStringLiteral("_SharedSubViews_Source_CertaintyColumn")),
                [citationOf, certainty](const QVariant& object, int role) -> QVariant {
                    SourceRelation* c = citationOf(object);
                    if (!c || role != Qt::DisplayRole)
                        return {};
                    // A citation without a certainty reads as 0 and shows the first title. A level
                    // outside the list gives empty text: with four items, 0 to 3 have a title and
                    // 4 has none.
                    const int level = c->value(QStringLiteral("certainty")).toInt();
                    return level >= 0 && level < certainty.size() ? certainty.at(level).title : QString();
                },
                SortDescriptor::Selector::Compare, true}});
    // The header icons go by column position: 0 is the record's icon and 1 its label.
    m_arrayController->setHeaderIcon(0, AppImages::iconNamed(QStringLiteral("PersonEventTableHeader.png")));
    m_arrayController->setHeaderIcon(1, AppImages::iconNamed(QStringLiteral("LabelTableHeader.png")));
    m_arrayController->setKeyForSavingUserDefaults(QStringLiteral("EditSourcePane_ObjectsWithSourceArrayController"));
    // A double click that started editing the page opens nothing.
    m_tableView = makeTable(m_arrayController, [this] { removeObject(); }, [this] {
        // m_tableView is read through this when the click comes; it has no value yet while
        // makeTable is being called with this lambda.
        if (!m_tableView->isEditingCell())
            editObject();
    });
    m_tableView->setObjectName(QStringLiteral("objectsWithSourceTableView"));
    // This and certaintyColumn count the columns given to setColumns from 0: icon, label, object,
    // page, certainty. Adding or moving a column there means changing both numbers.
    constexpr int pageColumn = 3;
    SharedSubView_Source::makePageColumnEditable(m_tableView, m_arrayController, pageColumn);
    m_tableView->horizontalHeader()->resizeSection(0, 24);
    m_tableView->horizontalHeader()->resizeSection(1, 22);
    // The certainty of each citation is chosen in its row.
    constexpr int certaintyColumn = 4;
    // Connected before the fetch below, so the rows it brings in get their editors too. Later
    // changes to the rows place them again.
    connect(m_arrayController, &PreferenceSavingArrayController::arrangedObjectsChanged, this,
            [this] { SharedSubView_Source::placeCertaintyEditors(m_tableView, m_arrayController, certaintyColumn); });
    if (Source* s = source()) {
        m_arrayController->setManagedObjectContext(managedObjectContext());
        m_arrayController->setEntityName(QStringLiteral("SourceRelation"));
        // Selects the relations that point to this source, so each citation is its own row, even
        // if one record cites the source twice.
        m_arrayController->setFetchPredicate(Predicate::predicateWithFormat(QStringLiteral("source == %@"), {s->variant()}));
        m_arrayController->fetch();
        keepCurrent(m_arrayController);
    }
    connect(m_arrayController, &PreferenceSavingArrayController::selectedObjectsChanged, this,
            &EditSourcePane_ObjectsWithSource::updateButtons);
    autosaveTableColumns(m_tableView, m_arrayController, QStringLiteral("EditSourcePane_ObjectsWithSourceTableView"));
    // Called once directly as well, so the editors are in place for the rows present now without
    // waiting for the next change.
    SharedSubView_Source::placeCertaintyEditors(m_tableView, m_arrayController, certaintyColumn);
    countRowsForTitle(m_arrayController);
    setFirstKeyView(m_tableView);
    setLastKeyView(m_tableView);
    return m_tableView;
}

void EditSourcePane_ObjectsWithSource::populateBottomButtonBar()
{
    SharedRecordSubView::populateBottomButtonBar();
    // The add button is not touched by updateButtons, as adding needs no selection. The other two
    // follow the selection.
    m_addButton = EditingSupport::addBarButton(bottomButtonBar(), QStringLiteral("AddButton.png"),
                                               QStringLiteral("_EditSourcePane_ObjectsWithSource_AddButtonToolTip"),
                                               [this] { addObject(); }, false);
    m_removeButton = EditingSupport::addBarButton(bottomButtonBar(), QStringLiteral("RemoveButton.png"),
                                                  QStringLiteral("_EditSourcePane_ObjectsWithSource_RemoveButtonToolTip"),
                                                  [this] { removeObject(); }, false);
    m_editButton = EditingSupport::addBarButton(bottomButtonBar(), QStringLiteral("EditButton.png"), QString(),
                                                [this] { editObject(); }, true);
    // Sets the first state, because a selection signal sent before the buttons existed had nothing
    // to update.
    updateButtons();
}

void EditSourcePane_ObjectsWithSource::updateButtons()
{
    // A missing controller counts as no selection, so this can run before the table is built.
    const bool selection = m_arrayController && !m_arrayController->selectedObjects().isEmpty();
    if (m_removeButton)
        m_removeButton->setEnabled(selection);
    if (m_editButton)
        m_editButton->setEnabled(selection);
}

// The caller owns the menu. The sub-view is the context object of its actions, so they do nothing
// once the sub-view is destroyed.
std::unique_ptr<QMenu> EditSourcePane_ObjectsWithSource::menuForSelectedObjects(const QVariantList& selected)
{
    auto menu = std::make_unique<QMenu>();
    menu->addAction(EditingSupport::appString(QStringLiteral("_EditSourcePane_AddObjectToSourceContextualMenuItem")), this,
                    [this] { addObject(); });
    // Adding is offered at all times, removing when at least one row is selected.
    if (!selected.isEmpty()) {
        menu->addSeparator();
        menu->addAction(EditingSupport::appString(QStringLiteral("_EditSourcePane_RemoveObjectFromSourceContextualMenuItem")),
                        this, [this] { removeObject(); });
    }
    return menu;
}

void EditSourcePane_ObjectsWithSource::addObject()
{
    if (!source() || !managedObjectContext())
        return;
    // Made at the first use and kept, so later calls show the same widget again. It offers
    // SourceContainer records, and its commit action leads to addDidCommit.
    if (!m_objectSelectionWidget) {
        m_objectSelectionWidget = std::make_shared<ObjectSelectionWidget>(managedObjectContext());
        m_objectSelectionWidget->setEntityNameToFetch(QStringLiteral("SourceContainer"));
        m_objectSelectionWidget->setCommitTarget(this);
        m_objectSelectionWidget->setCommitAction([this](BaseFloatingWidget*) { addDidCommit(); });
    }
    // The content view stands in as the anchor when there is no add button, for instance when the
    // menu is used without a button bar.
    QWidget* anchor = m_addButton ? static_cast<QWidget*>(m_addButton) : contentView();
    m_objectSelectionWidget->showAttachedToView(anchor, QSizeF(-1, -1), 0);
}

void EditSourcePane_ObjectsWithSource::addDidCommit()
{
    Source* s = source();
    // The choice can be empty or no longer live by the time of the commit; in both cases nothing
    // is added.
    auto* record = m_objectSelectionWidget ? dynamic_cast<BaseObject*>(m_objectSelectionWidget->selectedObject()) : nullptr;
    if (!s || !record || !EditingSupport::isLiveRecord(record))
        return;
    SourceRelation* citation = s->addObjectToSource(record);
    if (!citation)
        return;
    // Processes the new relation now, so that the row lookup below can already find it.
    if (ManagedObjectContext* context = citation->managedObjectContext())
        context->processPendingChanges();
    // Fetches when the citation has no row yet, because it must be among the rows before it can be
    // selected.
    if (m_arrayController->rowOfObject(citation->variant()) < 0)
        m_arrayController->fetch();
    m_arrayController->setSelectedObjects({citation->variant()});
}

// Deletes the selected relations. The citing records and the source themselves are not passed to
// deleteObject.
void EditSourcePane_ObjectsWithSource::removeObject()
{
    if (!m_arrayController)
        return;
    // The selection is held as a local list, so rows that vanish during the deletions do not
    // disturb the loop.
    const QVariantList selected = m_arrayController->selectedObjects();
    ManagedObjectContext* context = managedObjectContext();
    if (selected.isEmpty() || !context)
        return;
    for (const QVariant& v : selected)
        if (ManagedObject* citation = ManagedObject::fromVariant(v); EditingSupport::isLiveRecord(citation))
            context->deleteObject(citation);
}

void EditSourcePane_ObjectsWithSource::editObject()
{
    if (!m_arrayController)
        return;
    const QVariantList selected = m_arrayController->selectedObjects();
    if (selected.isEmpty())
        return;
    // With several rows selected, the first counts: for A and B, the record citing through A is
    // opened.
    auto* citation = dynamic_cast<SourceRelation*>(ManagedObject::fromVariant(selected.first()));
    ManagedObject* record = citation ? citation->sourceContainer() : nullptr;
    // A citation without a record, or with a deleted one, opens nothing.
    if (record && EditingSupport::isLiveRecord(record))
        EditingSupport::appendEditPaneForObject(pathPaneContainerController(), record);
}

void EditSourcePane_ObjectsWithSource::subViewWillBeRemoved()
{
    // The widget is attached to the button or content view of this sub-view, so it is closed
    // before the base class takes them down.
    if (m_objectSelectionWidget)
        m_objectSelectionWidget->close();
    SharedRecordSubView::subViewWillBeRemoved();
}
