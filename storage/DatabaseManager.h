#pragma once

#include <QObject>
#include <QString>

// Holder of a database path, kept for the code that still names the type;
// nothing in the program creates one.
class DatabaseManager : public QObject
{
public:
    DatabaseManager(QString path, QObject* parent);

    QString name() const { return name_; }
    QString path() const { return path_; }

private:
    QString name_;
    QString path_;
};
