#pragma once

#include <QDateTime>
#include <QObject>

class QWidget;

// Watches the application lose the keyboard focus to another program.
// Callers that run a modal loop or a chooser stop it before and start it
// after.
class windowfocuslistener : public QObject
{
    Q_OBJECT
public:
    static windowfocuslistener* get_instance();
    static void dispose();
    ~windowfocuslistener() override;

    void start_listening();
    // Disconnects this listener only; other receivers of the application's
    // focus signal keep theirs.
    void stop_listening();
    bool focus_lost_received() const;
    bool is_listening() const { return listening_; }

signals:
    void focusLost();

public slots:
    void onFocusChanged(QWidget* old, QWidget* now);

private:
    windowfocuslistener() = default;

    static windowfocuslistener* me;
    QDateTime last_focus_loss_;
    bool listening_ = false;
};
