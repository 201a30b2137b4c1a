// Registers the library's resource root ":/VantoroCore/" when the library loads.
#include "foundation/ResourceBundles.h"

GENORRA_REGISTER_BUNDLE("VantoroCore")
