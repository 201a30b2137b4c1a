// Registers the library's resource root ":/VantoroMacCore/" when the library loads.
#include "foundation/ResourceBundles.h"

GENORRA_REGISTER_BUNDLE("VantoroMacCore")
