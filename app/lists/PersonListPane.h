#pragma once

#include "BaseListPane.h"

#include "objectstore/Predicate.h"

#include <memory>

class ButtonBarButton;
class Person;

// The person list's table: its Kekule action numbers from the first selected person.
class PersonListPaneTableView : public ListPaneTableView
{
    Q_OBJECT
public:
    explicit PersonListPaneTableView(QWidget* parent = nullptr) : ListPaneTableView(parent) {}
    [[nodiscard]] ListPaneArrayController* personArrayController() const { return arrayController(); }
    // False (and a beep) with nothing selected.
    bool setKekuleNumber();
};

// Every person of the database in one table with a word search, optional columns and the commands of
// the bottom bar: add, remove, edit, bookmark, start person, labels, ancestor numbers, duplicates and
// merge.
class PersonListPane : public BaseListPane
{
    Q_OBJECT
public:
    explicit PersonListPane(const FunctionPaneDescriptionPtr& description);
    ~PersonListPane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;
    void preferenceValueForKeyHasBeenChanged(const QString& key) override;
    void populateBottomButtonBar(ButtonBar* bar) override;

    [[nodiscard]] PersonListPaneTableView* personListTableView() const;

    // The filter a search text stands for: one clause per word, joined by AND (none without words).
    [[nodiscard]] static PredicatePtr predicateForSearchText(const QString& text);
    [[nodiscard]] static PredicatePtr searchClauseForWord(const QString& word);

    // Commands.
    void togglePersonBookmarked();
    void setStartPerson();
    void calculateKekule();
    void findDuplicatedToMerge();
    void mergePersons();

    [[nodiscard]] ButtonBarButton* addButton() const { return m_addButton.data(); }
    [[nodiscard]] ButtonBarButton* removeButton() const { return m_removeButton.data(); }
    [[nodiscard]] ButtonBarButton* editButton() const { return m_editButton.data(); }
    [[nodiscard]] ButtonBarButton* calculateKekuleButton() const { return m_calculateKekuleButton.data(); }
    [[nodiscard]] ButtonBarButton* findDuplicatedToMergeButton() const { return m_findDuplicatedToMergeButton.data(); }
    [[nodiscard]] ButtonBarButton* mergePersonsButton() const { return m_mergePersonsButton.data(); }

    // Whether the document is logged in to the online family tree (the "familySearch" column).
    using LoginQuery = std::function<bool(ManagedObjectContext* context)>;
    static void setFamilySearchLoginQuery(LoginQuery query);
    // The duplicate search and merge sheets, added with their own part; without them those commands
    // are off. `merge` gets the selected persons (none, one or two).
    using PersonsHandler = std::function<void(PersonListPane* pane, const QList<Person*>& persons)>;
    static void setDuplicateHandlers(PersonsHandler findDuplicates, PersonsHandler merge);

    // The drag type of persons: an XML property list of object-ID URI strings.
    static const QString PersonURIsType; // "personURIs"
    [[nodiscard]] static QList<Person*> personsFromMimeData(const QMimeData* data, ManagedObjectContext* context);
    // The texts the word search reads per record (the list sub-views search the same way).
    [[nodiscard]] static ListSearchProvider personSearchTexts();
    // The further names of all persons with their texts, read a step at a time (personSearchTexts'
    // prepareAll) so that readAllSearchTexts need not read them at once.
    struct FurtherNames;
    // The texts of personSearchTexts for all `persons` at once from the store: read now (the further
    // names taken from `prepared` where given), made by the answer (which touches no objects). None:
    // unsaved changes or no SQL store.
    [[nodiscard]] static ListSearchProvider::MakeTexts readAllSearchTexts(ManagedObjectContext* context,
                                                                         const std::vector<ManagedObject*>& persons,
                                                                         FurtherNames* prepared = nullptr);
    // One step of reading the further names; true when done.
    static bool prepareFurtherNames(ManagedObjectContext* context, const std::shared_ptr<FurtherNames>& names);
    // The stored names of all persons and the stored parts of their further names, for a search of the
    // store before the texts are read (a function run on a worker). None: unsaved changes or no SQL store.
    [[nodiscard]] static std::function<bool(ListStoreTexts* texts)> storeSearchTexts(ManagedObjectContext* context);

protected:
    [[nodiscard]] ListPaneTableView* makeTableView(QWidget* parent) override;
    [[nodiscard]] QString entityName() const override { return QStringLiteral("Person"); }
    [[nodiscard]] QList<ListPaneArrayController::Column> makeColumns() override;
    [[nodiscard]] ListPaneArrayController::SearchProvider searchProvider() const override;
    [[nodiscard]] QString sortSettingsKey() const override;
    [[nodiscard]] QString tableAutosaveName() const override { return QStringLiteral("PersonListTableViewV12"); }
    [[nodiscard]] QList<SortDescriptor> defaultSortDescriptors() const override;
    [[nodiscard]] QString editedObjectKey() const override { return QStringLiteral("personObject"); }
    [[nodiscard]] ManagedObject* createNewObject() override;
    [[nodiscard]] QString displayNameForRemoveAlert(ManagedObject* object) const override;
    [[nodiscard]] QString removeMessageKey() const override { return QStringLiteral("_PersonListPane_RemovePersonMessage"); }
    [[nodiscard]] QString removeInformativeKey() const override { return QStringLiteral("_PersonListPane_RemovePersonInformative"); }
    void applyColumnSettings() override;
    [[nodiscard]] QStringList nameColumnIdentifiers() const override { return {QStringLiteral("name"), QStringLiteral("lastName"), QStringLiteral("firstName")}; }
    void columnsDidLoad() override;
    [[nodiscard]] ManagedObject* defaultObjectToSelect() const override;
    void buildContextMenu(QMenu* menu, const QList<ManagedObject*>& objects) override;
    void updateButtonStates() override;
    [[nodiscard]] QList<std::pair<QString, QString>> optionSettings() const override;

private:
    [[nodiscard]] QList<Person*> selectedPersons() const;
    void applyColumnSetting(const QString& key);

    QPointer<ButtonBarButton> m_addButton;
    QPointer<ButtonBarButton> m_removeButton;
    QPointer<ButtonBarButton> m_editButton;
    QPointer<ButtonBarButton> m_calculateKekuleButton;
    QPointer<ButtonBarButton> m_findDuplicatedToMergeButton;
    QPointer<ButtonBarButton> m_mergePersonsButton;
};
