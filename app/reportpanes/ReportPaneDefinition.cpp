/*
 * Answers what a pane definition can settle from its own fields: the title, the icon picture and
 * the default of an option. Only the title looks at a pane's description, for the person or family
 * it names.
 */
#include "reportpanes/ReportPaneDefinition.h"

#include "panes/AppImages.h"
#include "panes/FunctionPaneDescription.h"

#include "foundation/StringTables.h"
#include "model/Family.h"
#include "model/Person.h"

QString ReportPaneDefinition::displayName(const FunctionPaneDescription* description) const
{
    if (nameForm == NameForm::CoreTitle)
        return StringTables::localizedString(nameKey, nameTable);
    QString name = StringTables::localizedString(nameKey, QStringLiteral("Localizable"));
    if (nameForm != NameForm::PaneNameWithSubject || !description)
        return name;
    const QVariantMap& attributes = description->localFunctionPaneAttributes();
    // The family is tried only when personObject yields no record, not when that record turns out
    // to be deleted.
    ManagedObject* subject = ManagedObject::fromVariant(attributes.value(QStringLiteral("personObject")));
    if (!subject)
        subject = ManagedObject::fromVariant(attributes.value(QStringLiteral("familyObject")));
    // A record deleted since the description was made names nothing.
    if (!subject || subject->isDeleted() || !subject->managedObjectContext())
        return name;
    if (auto* person = dynamic_cast<Person*>(subject))
        return name + QLatin1Char(' ') + person->fullName();
    if (auto* family = dynamic_cast<Family*>(subject))
        return name + QLatin1Char(' ') + family->familyName();
    return name;
}

QImage ReportPaneDefinition::icon() const
{
    // A QImage, unlike a QPixmap, can also be used outside the GUI thread.
    return AppImages::iconNamed(iconName).pixmap(32, 32).toImage();
}

QVariant ReportPaneDefinition::defaultValueForKey(const QString& key) const
{
    // An unknown key and an option without a default both give an invalid QVariant.
    for (const ReportPaneOption& option : options)
        if (option.key == key)
            return option.defaultValue;
    return {};
}
