#pragma once

#include <QObject>
#include <QPoint>

class QDialog;
class QWidget;

// The logic of one window. It shows its widget wrapped in a style-sheet
// dialog: as a window, a window-modal dialog or a popup that closes when it
// loses activation. The controller only watches its widget; its owner
// deletes it (often on widgetDestroyed()).
class WidgetController : public QObject
{
    Q_OBJECT
public:
    WidgetController(QWidget* widget, QObject* parent);
    explicit WidgetController(QObject* parent);
    ~WidgetController() override = default;

    QWidget* widget() const { return _widget; }
    QDialog* getDialog() const;

    void openInDialog() const;
    void openInModal() const;
    void openInPopup(const QPoint& position) const;

signals:
    void widgetDestroyed();
    void focusLost();
    void accepted();
    void rejected();

public slots:
    void clearWidget();

private:
    void setWidget(QWidget* widget);
    void finishDialog(QDialog* dialog, bool created) const;

    QWidget* _widget = nullptr;
};
