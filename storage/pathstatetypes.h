#pragma once

// The map type lives with the path states; the states cache writes it.
#include "model/pathstatemap.h"
