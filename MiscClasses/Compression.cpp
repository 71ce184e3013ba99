#include "MiscClasses/Compression.h"

#include "MiscClasses/tolvaneconstants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

bool Compression::compressFile(const QString& path)
{
    QFile source(path);
    if (QFileInfo(path).size() >= max_file_size)
        return false;
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QFile archive(path + QString::fromStdString(tolvaneconstants::REPORT_ARCHIVE_EXTENSION));
    if (!archive.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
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
    QStringList arguments{QStringLiteral("-C"), folder, QStringLiteral("-czf"), archive};
    arguments +=
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QProcess tar;
    tar.setWorkingDirectory(folder);
    tar.start(QStringLiteral("tar"), arguments);
    if (!tar.waitForStarted(30000))
        return false;
    if (!tar.waitForFinished(30000))
        return false;
    return QFileInfo(QDir(folder), archive).exists();
}
