#include "shell/MyDocument.h"

#include "media/Slideshow.h"

void MyDocument::showSlideshowConfigurationSheet(QObject*)
{
    // No list of objects: the slideshow shows every picture of the database.
    auto* sheet = new SlideshowConfigurationSheet(managedObjectContext());
    if (!sheet->openAsSheetModalForWindow(windowForSheet()))
        delete sheet;
}
