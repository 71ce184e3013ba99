#pragma once

#include <QObject>
#include <QString>
#include <QVector>
#include <mutex>

// The invalid remote names reported while the program runs, kept for the
// whole process: each new tray popup replays them, then follows `added`.
class invalidnamenotices : public QObject
{
    Q_OBJECT
public:
    struct notice
    {
        QString name;
        QString path;
    };

    static invalidnamenotices* instance();

    // Any thread; the signal reaches receivers on their own threads.
    void add(const QString& name, const QString& path);
    QVector<notice> all() const;
    // Calls add for every notice kept, then for each new one while receiver lives.
    template <typename Receiver, typename Add> void replay_into(Receiver* receiver, Add add)
    {
        for (const notice& kept : all())
            add(kept.name, kept.path);
        connect(this, &invalidnamenotices::added, receiver, add);
    }
    void clear();

signals:
    void added(const QString& name, const QString& path);

private:
    invalidnamenotices() = default;
    mutable std::mutex mutex_;
    QVector<notice> notices_;
};
