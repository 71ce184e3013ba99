#pragma once

#include "model/FileInfoCustom.h"

#include <memory>
#include <string>

namespace enginetest {

// Records a file in both trees of the task as downloaded, with the signed-in
// client (kept apart from the task registry's headers).
void recordKnownFile(int task, const std::string& path, std::unique_ptr<FileInfoCustom> record);

} // namespace enginetest
