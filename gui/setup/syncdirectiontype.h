#pragma once

#include "storage/SyncTask.h"

#include <QMetaType>

// The first-sync priority travels in the setup's signals.
Q_DECLARE_METATYPE(SyncDirection)
