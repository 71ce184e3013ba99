#pragma once

// The Qt-based line log of the database layer and the event canceller. A Log
// object is one line: pieces are appended with <<, and the line is written
// when the object is destroyed. Output MAIN_FILE writes to the log file
// itself; output SQL_REPORTS goes through the program's logger, so those
// reports share its writer, its rotation and its file.

#include <QByteArray>
#include <QFile>
#include <QMutex>
#include <QString>
#include <QTextStream>
#include <cstdint>
#include <string>

class Log
{
public:
    enum Level : std::uint8_t
    {
        DEBUG = 0,
        INFO = 1,
        WARN = 2,
        ERROR = 3,
        FATAL = 4
    };
    enum Output : std::uint8_t
    {
        MAIN_FILE = 0,
        SQL_REPORTS = 1
    };

    Log(Level level, Output output, const QString& text);
    // Copies level, output and pattern; the copy starts with an empty text.
    Log(const Log& other);
    Log& operator=(const Log&) = delete;
    ~Log();

    static Log debug(Output output, const QString& text);
    static Log info(Output output, const QString& text);
    static Log warn(Output output, const QString& text);
    static Log error(Output output, const QString& text);
    static Log fatal(Output output, const QString& text);

    template <typename T> Log& operator<<(const T& piece)
    {
        stream_ << piece;
        return *this;
    }
    Log& operator<<(const std::string& piece)
    {
        stream_ << QString::fromStdString(piece);
        return *this;
    }

    // The open file of an output, or null. Called with _mutex held.
    static QFile* getOutputFile(Output output);
    QByteArray formatMessage() const;
    static void writeHeader(QFile* file);
    static QString levelWord(Level level);

    static QMutex _mutex;

private:
    Level level_;
    Output output_;
    QString text_;
    QTextStream stream_;
    QString pattern_;
};
