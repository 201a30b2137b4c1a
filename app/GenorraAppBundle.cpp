// Registers the resource root ":/Genorra/" when the library loads.
#include "foundation/ResourceBundles.h"

GENORRA_REGISTER_BUNDLE("Genorra")
