#pragma once

#include <QLabel>
#include <QWidget>
#include <string>

// The band at the top of the settings window: logo, connection state, notice.
class TolvaneConnectionHeader : public QWidget
{
public:
    explicit TolvaneConnectionHeader(QWidget* parent);

    // Kept without callers: the header's state and account texts, set and read back.
    void set_connexion_state(const QString& text);
    QString get_connexion_state() const;
    void set_connexion_state_property(const std::string& value);
    void set_connexion_infos(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* state_icon_label;
    QLabel* logo_label;
    QLabel* state_text_label;
    QLabel* infos_label;
};

// The translucent triangle on the window edge that faces the system bar.
class TrayArrow : public QLabel
{
    Q_OBJECT
public:
    enum orientation
    {
        up = 0,
        down = 1,
        left = 2,
        right = 3
    };
    TrayArrow(orientation towards, QWidget* parent);
    orientation pointing() const { return towards; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    orientation towards;
};
