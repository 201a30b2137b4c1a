// The document's person merge, and the duplicate search and merge that the lists and the GEDCOM
// merge open.
#include "DuplicateSearch.h"
#include "FoundSimilarPersonsMergeSheet.h"
#include "MergePersonsController.h"
#include "MergePersonsSheet.h"

#include "shell/MyDocument.h"

void MyDocument::openMergePersonsSheet()
{
    if (isClosed() || !managedObjectContext())
        return;
    auto* sheet = new MergePersonsSheet(managedObjectContext());
    if (!sheet->openAsSheetModalForWindow(windowForSheet()))
        delete sheet;
}
