#pragma once

#include <QDialog>
#include <QList>

// The dialog every newer window is shown in. Building one puts the
// application style sheet back on the whole application.
class StyleSheetDialog : public QDialog
{
    Q_OBJECT
public:
    StyleSheetDialog(QWidget* parent, QList<Qt::WidgetAttribute> attributes, const Qt::WindowFlags& flags);

    void loadStyleSheet();
    void setStyleSheetPath(const QString& path);

    static QString styleSheetPath() { return _stylesheetPath; }
    // The style-sheet reload key and .qss/.css drops: only with
    // RUVED_STYLE_DEV=1 in the environment.
    static bool developerHooksEnabled();

signals:
    void focusLost();

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static QString _stylesheetPath;
};
