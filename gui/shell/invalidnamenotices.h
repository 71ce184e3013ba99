#pragma once

#include <QObject>
#include <QString>
#include <QVector>
#include <mutex>

// The invalid remote names reported while the program runs: each new tray
// popup replays them, then follows `added`. A notice stands while something
// is at its path under a name that is still refused; one that no longer
// stands (the file renamed or gone) is forgotten, as the popup's row is.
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

    // Whether a name is refused: a character the platform refuses in names
    // ("\\ / : * ? \" < > |"), or a blank (space or tab) at either end.
    static bool is_refused_name(const QString& name);

    // Any thread; the signal reaches receivers on their own threads.
    void add(const QString& name, const QString& path);
    // The notices that still stand.
    QVector<notice> all();
    // Calls add for every notice that still stands, then for each new one while receiver lives.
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
    // Under the mutex.
    void forget_settled();
    std::mutex mutex_;
    QVector<notice> notices_;
};
