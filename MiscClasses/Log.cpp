/*
 * Collects the pieces of one log line in a string and writes them out when the Log object is
 * destroyed. SQL_REPORTS lines are handed to the program's logger, while MAIN_FILE lines are
 * formatted here and appended to a file opened on first use. The table of open files is shared by
 * every Log object, so the destructor holds _mutex from the lookup to the flush.
 */
#include "MiscClasses/Log.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/logger.h"

#include <QDateTime>
#include <QHash>
#include <QMutexLocker>

QMutex Log::_mutex;

namespace {

const QString kPattern = QStringLiteral("[<DATE> <TIME>] [<LVL>] : <OUTPUT>");

// Open files by output, created on first use and kept until the process
// ends (the files are never closed).
QHash<int, QFile*>& output_files()
{
    static QHash<int, QFile*>* files = new QHash<int, QFile*>();
    return *files;
}

LoggingLevel logger_level(Log::Level level)
{
    switch (level) {
    case Log::DEBUG:
        return LoggingLevel::DEBUG;
    case Log::INFO:
        return LoggingLevel::INFO;
    case Log::WARN:
        return LoggingLevel::WARN;
    case Log::ERROR:
        return LoggingLevel::ERROR;
    case Log::FATAL:
        return LoggingLevel::FATAL;
    }
    return LoggingLevel::INFO;
}

} // namespace

// stream_ writes into text_, which is declared before it: the string exists when the stream takes
// its address and is destroyed after it.
Log::Log(Level level, Output output, const QString& text)
    : level_(level), output_(output), text_(text), stream_(&text_, QIODevice::ReadWrite), pattern_(kPattern)
{
    stream_.seek(text_.size());
}

// The stream is bound to the copy's own text_, not to the other object's. A copy that receives no
// pieces writes no line, since the destructor skips empty texts.
Log::Log(const Log& other)
    : level_(other.level_), output_(other.output_), stream_(&text_, QIODevice::ReadWrite),
      pattern_(other.pattern_)
{
}

Log::~Log()
{
    // The pieces may still sit in the stream's buffer; text_ is complete only after this flush.
    stream_.flush();
    if (output_ == SQL_REPORTS) {
        if (!text_.isEmpty())
            logger::get_instance()->log(text_.toStdString(), logger_level(level_), guilogging::NO_GUI);
        return;
    }
    QMutexLocker lock(&_mutex);
    // Looked up even for an empty text, so such a line can still create the file and its banner.
    QFile* const file = getOutputFile(output_);
    if (file != nullptr && file->isOpen() && !text_.isEmpty()) {
        file->write(formatMessage());
        file->flush();
    }
}

// The object is returned without a copy, which would lose the text. Used as a temporary, it writes
// its line at the end of the full statement, after the last <<.
Log Log::debug(Output output, const QString& text)
{
    return Log(DEBUG, output, text);
}
Log Log::info(Output output, const QString& text)
{
    return Log(INFO, output, text);
}
Log Log::warn(Output output, const QString& text)
{
    return Log(WARN, output, text);
}
Log Log::error(Output output, const QString& text)
{
    return Log(ERROR, output, text);
}
Log Log::fatal(Output output, const QString& text)
{
    return Log(FATAL, output, text);
}

QString Log::levelWord(Level level)
{
    switch (level) {
    case DEBUG:
        return QStringLiteral("DEBUG");
    case INFO:
        return QStringLiteral("INFO ");
    case WARN:
        return QStringLiteral("WARN");
    case ERROR:
        return QStringLiteral("ERROR");
    case FATAL:
        return QStringLiteral("FATAL");
    }
    return QStringLiteral("-----");
}

QFile* Log::getOutputFile(Output output)
{
    QHash<int, QFile*>& files = output_files();
    const auto found = files.constFind(output);
    if (found != files.constEnd())
        return found.value();
    // Only MAIN_FILE has a file of its own here.
    if (output != MAIN_FILE)
        return nullptr;

    auto* file = new QFile(filesystem::getLogFilePath()); // kept in the table until exit
    file->open(QIODevice::WriteOnly | QIODevice::Append);
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Stored whether or not the opening succeeded: there is no second attempt, and the
    // destructor's isOpen() test drops the lines.
    files.insert(output, file);
    writeHeader(file);
    return file;
}

QByteArray Log::formatMessage() const
{
    QString line = pattern_;
    const QDateTime now = QDateTime::currentDateTime();
    if (line.contains(QLatin1String("<DATE>")))
        line.replace(QLatin1String("<DATE>"), now.toString(QStringLiteral("dd/MM/yyyy")));
    if (line.contains(QLatin1String("<TIME>")))
        line.replace(QLatin1String("<TIME>"), now.toString(QStringLiteral("hh:mm:ss.zzz")));
    if (line.contains(QLatin1String("<LVL>")))
        line.replace(QLatin1String("<LVL>"), levelWord(level_));
    // The text goes in last, so a "<DATE>" or "<LVL>" inside a message stays as written.
    line.replace(QLatin1String("<OUTPUT>"), text_);
    line.append(QLatin1Char('\n'));
    return line.toUtf8();
}

void Log::writeHeader(QFile* file)
{
    constexpr int width = 100;
    const QString title = QStringLiteral("RESTART [") +
                          QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss.zzz")) +
                          QStringLiteral("]");
    // The title has 33 characters, so it replaces 33 spaces from position (100 - 33) / 2 = 33 and
    // the row stays 100 wide.
    QString middle = QStringLiteral("#") + QString(width - 2, QLatin1Char(' ')) + QStringLiteral("#\n");
    middle.replace((width - title.size()) / 2, title.size(), title);

    const QString rule = QString(width, QLatin1Char('#')) + QLatin1Char('\n');
    QString banner = rule + middle + rule;
    // Two line breaks set this start apart from the lines of earlier runs; a new file begins with
    // the banner.
    if (file->size() != 0)
        banner.prepend(QStringLiteral("\n\n"));
    file->write(banner.toUtf8());
}
