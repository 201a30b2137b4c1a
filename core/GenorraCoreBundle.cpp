// Registers the resource root ":/GenorraCore/" when the library loads.
#include "foundation/ResourceBundles.h"

GENORRA_REGISTER_BUNDLE("GenorraCore")
