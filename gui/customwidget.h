#pragma once

#include <QWidget>

// Base of the forms of the newer windows: tells its owner when it is shown,
// hidden or closed.
class CustomWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CustomWidget(QWidget* parent);

signals:
    void displayed();
    void hidden();
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};
