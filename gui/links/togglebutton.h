#pragma once

#include <QPushButton>

// An on/off switch: a rounded track whose white knob slides right when on.
class ToggleButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ToggleButton(QWidget* parent);
    QWidget* knobWidget() const { return knob; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void onToggled(bool checked);

private:
    QWidget* knob;
};
