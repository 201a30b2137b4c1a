#pragma once

// The family view's hooks for online relatives: the view's record cache, the online-only card,
// and the local person an online id is linked to. Set at start with the view's classes; tests
// that change them put them back with this.
void registerFamilyViewOnlineHooks();
