#pragma once

#include <QObject>
#include <QTimer>
#include <map>
#include <string>

class GuiUpdater;

// What the GUI updater announces to the user outside the windows: finished
// transfers as desktop notifications (muting is the updater's: it holds the
// notices back), and the errors the registry adds as notices of the hub,
// one per kind for a burst.
class user_notices : public QObject
{
    Q_OBJECT
public:
    enum error_kind
    {
        generic_error = 0,
        remote_right_error = 1
    };
    // The errors of one burst are counted for this long, then told once.
    static constexpr int ERROR_BURST_MS = 1000;

    explicit user_notices(QObject* parent = nullptr);

    // Connects the updater's signals (queued to this object's thread).
    void follow(GuiUpdater* updater);

    // Texts of the notices; the title of all of them is "Tolvane".
    static QString transfers_text(unsigned int count);
    static QString transfer_text(const std::string& path);
    static QString error_text(error_kind kind);

public slots:
    void transferDone(const std::string& path);
    void transfersDone(unsigned int count);
    void errorAdded(int kind);

private:
    void tell_errors();

    std::map<int, int> errors_;
    QTimer burst_;
};
