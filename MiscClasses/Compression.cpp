/*
 * Compresses single files with zlib through Qt, or a whole folder by running tar. Both ways create
 * the archive with openPrivateFile(), which makes it readable and writable by its owner alone.
 * Failures are reported as false, and an archive begun before the failure stays on disk.
 */
#include "MiscClasses/Compression.h"

#include "MiscClasses/tolvaneconstants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool Compression::openPrivateFile(const QString& path, QFile& file)
{
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking, so a pipe left at the name cannot hold the open.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st = {};
    const int flags = ::fcntl(fd, F_GETFL);
    // The checks use the descriptor, so they concern the very file that was opened. The mode given
    // to open() applies only to a new file, hence fchmod, and an old file is emptied only once it
    // is known to be a regular one.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0 ||
        flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    return file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
}

bool Compression::compressFile(const QString& path)
{
    QFile source(path);
    // A file of exactly the limit is refused too, before any archive is made.
    if (QFileInfo(path).size() >= max_file_size)
        return false;
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QFile archive;
    if (!openPrivateFile(path + QString::fromStdString(tolvaneconstants::REPORT_ARCHIVE_EXTENSION), archive))
        return false;
    // An empty source skips the loop and leaves an empty archive, which counts as success.
    while (!source.atEnd()) {
        const QByteArray data = source.readAll();
        if (data.isEmpty())
            break;
        const QByteArray packed = qCompress(data);
        if (archive.write(packed) != packed.size())
            return false;
    }
    // A truncated archive (disk full, unreadable source) is not a success.
    if (source.error() != QFileDevice::NoError || !archive.flush())
        return false;
    return true;
}

bool Compression::compressFiles(const QString& folder)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
        if (!compressFile(entry.absoluteFilePath()))
            return false;
    return true;
}

bool Compression::compressFolder(const QString& folder, const QString& archive)
{
    // "--": a name that begins with "-" is a name, not an option.
    QStringList arguments{QStringLiteral("-C"), folder, QStringLiteral("-czf"), archive,
                          QStringLiteral("--")};
    // Listed before the archive is created, so a new archive does not appear among its own
    // contents.
    arguments +=
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    {
        // tar writes into the file as we made it: 0600, never through a link.
        QFile made;
        if (!QDir(folder).exists() || !openPrivateFile(QDir(folder).absoluteFilePath(archive), made))
            return false;
    }
    QProcess tar;
    tar.setWorkingDirectory(folder);
    tar.start(QStringLiteral("tar"), arguments);
    if (!tar.waitForStarted(30000))
        return false;
    // The caller is blocked meanwhile; after a timeout, the QProcess destructor kills tar.
    if (!tar.waitForFinished(30000))
        return false;
    return QFileInfo(QDir(folder), archive).exists();
}
