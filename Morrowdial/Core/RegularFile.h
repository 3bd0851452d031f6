#pragma once

// The non-blocking opener lives with the platform code, whose desktop entries and icons use it
// too; the layers above keep including it from here.
#include "Platform/RegularFile.h"
