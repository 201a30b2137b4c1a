/*
 * Seeds the shared user defaults with starting values. A key is written when it holds no valid
 * value yet, so running this again keeps what is stored. Event, DateParser, CommonColorsHelper and
 * CoreDataPackageController are asked in between to set up their own standards. Colours have a
 * separate method, because there the caller may also ask for stored values to be replaced.
 */
#include "shell/MyDocumentController.h"

#include "charts/CommonColorsHelper.h"
#include "foundation/UserDefaults.h"
#include "model/CoreDataPackageController.h"
#include "model/DateParser.h"
#include "model/Event.h"

namespace {

// Absent means an invalid QVariant. A stored false or 0 is valid and stays: a maxPersonAge of 0 is
// not turned back into 90.
void setWhereAbsent(UserDefaults& defaults, const QString& key, const QVariant& value)
{
    // setObject takes the value first and the key second, the reverse of this helper.
    if (!defaults.objectForKey(key).isValid())
        defaults.setObject(value, key);
}

} // namespace

// The two platform-only steps (concurrent fetching, date formatter behaviour) have no counterpart.
void MyDocumentController::setStandardUserDefaults()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    Event::addStandardEventInfos();
    setStandardUserDefaultColors(false);
    setWhereAbsent(defaults, QStringLiteral("maxPersonAge"), 90);
    DateParser::setStandardDateFormatsIfNecessary();

    // The key strings tie these lines to values already stored. Respelling one makes the stored
    // value look absent, and the default is used again.
    setWhereAbsent(defaults, QStringLiteral("reduceLargePictureSizesForMedia"), false);
    setWhereAbsent(defaults, QStringLiteral("propagateCoordinatesToOtherEventsOnSet"), true);
    setWhereAbsent(defaults, QStringLiteral("showHelpTextInEmptyList"), true);
    setWhereAbsent(defaults, QStringLiteral("showHelpBars"), true);
    setWhereAbsent(defaults, QStringLiteral("panePositionsEditable"), true);
    setWhereAbsent(defaults, QStringLiteral("showRemoveItemsWarning"), true);
    setWhereAbsent(defaults, QStringLiteral("alwaysSizeToFitCharts"), true);
    setWhereAbsent(defaults, QStringLiteral("animateFloatingWidgets"), true);
    setWhereAbsent(defaults, QStringLiteral("keyboardPaneNavigationEnabled"), true);
    setWhereAbsent(defaults, QStringLiteral("showNumberOfItemsInSubPaneDisplayName"), true);
    setWhereAbsent(defaults, QStringLiteral("AutoStartSlideShowInMediaPane"), true);
    setWhereAbsent(defaults, QStringLiteral("adjustDateDateFormat"), QStringLiteral("MM/dd/yyyy"));
    setWhereAbsent(defaults, QStringLiteral("AutoCompletitionEnabled"), true);
    // The argument is worked out before the helper looks at the key, so standardSystemDateFormat()
    // runs even when a format is stored.
    setWhereAbsent(defaults, QStringLiteral("dateFormatForDatePicker"), DateParser::standardSystemDateFormat());
    CoreDataPackageController::setStandardNameFormatsIfNecessary();
    setWhereAbsent(defaults, QStringLiteral("familySearchStartBackgroundTaskMatch"), true);
    setWhereAbsent(defaults, QStringLiteral("familySearchStartBackgroundTaskCheckUpdate"), true);
    setWhereAbsent(defaults, QStringLiteral("familySearchStartBackgroundTaskCheckFurtherInfo"), true);
    setWhereAbsent(defaults, QStringLiteral("familySearchBackgroundTaskCheckFurtherInfoParents"), true);
    setWhereAbsent(defaults, QStringLiteral("familySearchBackgroundTaskCheckFurtherInfoParters"), true);
    setWhereAbsent(defaults, QStringLiteral("familySearchBackgroundTaskCheckFurtherInfoEvents"), true);
    setWhereAbsent(defaults, AutoSaveActiveKey, false);
    setWhereAbsent(defaults, AutoSaveIntervalKey, 10);
}

void MyDocumentController::setStandardUserDefaultColors(bool overwrite)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    CommonColorsHelper::setStandardColorsOverwritingExistingColors(overwrite);
    if (overwrite)
        CommonColorsHelper::resetColorCache();
    for (const char* key : {"panesBackgroundColor", "mainWindowFunctionsListColorMode"}) {
        const QString k = QString::fromLatin1(key);
        // With overwrite the lookup is skipped and 0 is written. Without it a stored 2 stays 2 and
        // a missing key becomes 0.
        if (overwrite || !defaults.objectForKey(k).isValid())
            defaults.setObject(0, k);
    }
}
