#pragma once

// The duplicate search and person merge behind the person and family lists and the GEDCOM merge;
// installed at start-up, and again by tests that replaced them.
void installPersonMergeHandlers();
