#pragma once

// The slot lives with the lowest layer that declares seams.
#include "model/serviceslot.h"
