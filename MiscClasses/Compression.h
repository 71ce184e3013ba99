#pragma once

#include <QFile>
#include <QString>

// Packing of the support report's files into ".tvarch" archives (Qt's
// compression: 4-byte big-endian length, then a zlib stream).
class Compression
{
public:
    // Files of 1 GiB or more are refused: the whole file and its compressed
    // form are held in memory.
    static bool compressFile(const QString& path);
    static bool compressFiles(const QString& folder);
    // Kept for archiving one folder; nothing calls it today.
    static bool compressFolder(const QString& folder, const QString& archive);

    static const qint64 max_file_size = 1073741824;

    // Opens `path` for writing from its start as a private report file: mode
    // 0600, a regular file, never reached through a link.
    static bool openPrivateFile(const QString& path, QFile& file);
};
