#include "model/Person.h"
#include "model/ToDo.h"

#include "VTImagesHelper.h"

#include "RecordsTestSupport.h"

namespace {

struct TableCase
{
    const char* name;
    int value;
    const char* type;     // nullptr: no name
    const char* priority;
    const char* priorityIcon;
    const char* status;
    const char* statusIcon;
};

// The tables end at different numbers: 3 still has a type and a status but no priority, while 4
// and -1 lie outside all three.
constexpr TableCase kTables[] = {
    {"zero", 0, "Further Research", "Low", "ToDoPriorityLow.png", "Not Done", "ToDoStatusNotDone.png"},
    {"two", 2, "Missing Events", "High", "ToDoPriorityHigh.png", "In Progress", "ToDoStatusInProgress.png"},
    {"three", 3, "Clean Up", nullptr, nullptr, "Done", "ToDoStatusDone.png"},
    {"four", 4, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"negative", -1, nullptr, nullptr, nullptr, nullptr, nullptr},
};

class ToDoTables : public ::testing::TestWithParam<TableCase>
{
};

// QString treats null and empty as equal, so a lookup may return either where no name is expected.
QString text(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

QImage icon(const char* name)
{
    return name ? VTImagesHelper::imageNamed(QStringLiteral("images/") + QString::fromUtf8(name)) : QImage();
}

TEST_P(ToDoTables, NamesAndIcons)
{
    const TableCase& c = GetParam();
    EXPECT_EQ(ToDo::localizedToDoTypeForType(c.value), text(c.type));
    EXPECT_EQ(ToDo::localizedToDoTypeForPriority(c.value), text(c.priority));
    EXPECT_EQ(ToDo::localizedToDoStatusForStatus(c.value), text(c.status));
    EXPECT_EQ(ToDo::iconForPriority(c.value), icon(c.priorityIcon));
    EXPECT_EQ(ToDo::iconForStatus(c.value), icon(c.statusIcon));
    // Two null images compare equal, so an icon that failed to load on both sides would pass the
    // comparison above.
    if (c.statusIcon) {
        EXPECT_FALSE(ToDo::iconForStatus(c.value).isNull());
    }
}

// The row's name ends up in the test name, as in NamesAndIcons/zero, so it must be unique and free
// of spaces and dashes.
INSTANTIATE_TEST_SUITE_P(ToDo, ToDoTables, ::testing::ValuesIn(kTables),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordsTest, ToDoEmptinessTitleAndRecords)
{
    auto* toDo = insert<ToDo>("ToDo");
    EXPECT_TRUE(toDo->isEmpty());
    EXPECT_EQ(toDo->titleOrUnnamedString(), QStringLiteral("Untitled"));
    EXPECT_EQ(toDo->localizedToDoStatus(), QStringLiteral("Not Done"));
    toDo->setValue(QString(QLatin1String("")), QStringLiteral("title"));
    EXPECT_EQ(toDo->titleOrUnnamedString(), QString(QLatin1String("")));
    EXPECT_FALSE(toDo->isEmpty()); // an empty string counts as set
    toDo->setValue(QVariant(), QStringLiteral("title"));

    auto* person = insert<Person>("Person");
    // Adding the same person twice must leave one link, counted as 1 from both sides.
    toDo->addObjectsToToDo({person, person});
    EXPECT_EQ(toDo->objectsInToDo(), 1);
    EXPECT_EQ(toDo->objectsInToDoString(), QStringLiteral("1"));
    EXPECT_FALSE(toDo->isEmpty());
    EXPECT_EQ(person->toManyCount(QStringLiteral("toDos")), 1);
    toDo->removeObjectFromToDo(person);
    EXPECT_TRUE(toDo->isEmpty());

    toDo->setValue(QStringLiteral("12.01.1900"), QStringLiteral("dueDate"));
    EXPECT_TRUE(toDo->dueDateAsDate().isValid());
    // Any text can be stored as a due date; only its conversion to a date tells whether it is one.
    toDo->setValue(QStringLiteral("someday"), QStringLiteral("dueDate"));
    EXPECT_FALSE(toDo->dueDateAsDate().isValid());
}

} // namespace
