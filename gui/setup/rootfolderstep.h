#pragma once

#include "gui/customwidget.h"
#include "gui/setup/syncdirectiontype.h"
#include "gui/widgetcontroller.h"

#include <QString>
#include <functional>

class ElidedLabel;
class QLabel;
class QPushButton;

// Page 1 of the setup: the local root folder and the way to the folder selection.
class RootFolderWidget : public CustomWidget
{
    Q_OBJECT
public:
    explicit RootFolderWidget(QWidget* parent);
    void initText();

    QPushButton* rootFolderButton() const { return rootFolderBtn; }
    QPushButton* folderSelectionButton() const { return folderSelectionBtn; }
    QString rootPath() const;

signals:
    void rootFolderButtonClicked();
    void folderSelectionButtonClicked();

public slots:
    void setRootPath(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* title;
    QLabel* folderText;
    ElidedLabel* folderPath;
    QPushButton* rootFolderBtn;
    QLabel* syncTxt;
    QLabel* syncDesc;
    QPushButton* folderSelectionBtn;
};

// Holds the root folder and decides whether its first sync needs a priority.
class RootFolderController : public WidgetController
{
    Q_OBJECT
public:
    // Asks the user for a folder starting at the given one; empty when cancelled.
    using folder_chooser = std::function<QString(const QString& caption, const QString& start)>;

    explicit RootFolderController(QWidget* parent);
    explicit RootFolderController(RootFolderWidget* widget);

    QString getRoot() const { return root; }
    // The system's chooser by default.
    void setFolderChooser(folder_chooser chooser);

signals:
    void rootDefined(const QString& root);
    void folderSelectionRequested();
    void prioritySelected(const QString& root, SyncDirection direction);
    void priorityRequested(const QString& root);

public slots:
    void selectRootFolder();
    void checkExistingContent();

private:
    void init();

    QString root;
    folder_chooser chooser;
};
