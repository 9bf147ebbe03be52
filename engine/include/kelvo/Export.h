#pragma once

// Symbols of the KelvoCore and KelvoSync shared libraries that hosts may use.
#include "kelvo/platform/Export.h"
