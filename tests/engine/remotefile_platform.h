#pragma once

#include <memory>
#include <string>

class FileInfoCustom;

// The platform client's side of the remote file tests, kept apart from the
// task registry's headers.
namespace enginetest {

// Both trees record the file at the path, as after its download.
void recordDownloadedFile(int task, const std::string& path, std::unique_ptr<FileInfoCustom> node);
// The remote tree attaches a folder that appeared under parent; its status.
int attachRemoteFolder(int task, long long folder, long long parent);

} // namespace enginetest
