#pragma once

#include "gui/customwidget.h"

#include <QHash>
#include <QVector>

class QStackedWidget;

// The setup's page stack with the links between its pages.
class SetupWidget : public CustomWidget
{
    Q_OBJECT
public:
    struct Page
    {
        QWidget* widget = nullptr;
        int next = 0;
        int previous = 0;
        int parent = 0;
        int child = 0;
    };

    explicit SetupWidget(QWidget* parent);

    void addPage(int page, QWidget* widget);
    void setFollowingPages(const QVector<int>& pages);
    // Kept without callers: the parent and child pages (goToParentPage, goToChildPage).
    void setParentPage(int parent, int child);
    void setCurrentPage(int page);
    int getCurrentPage() const { return currentPage; }

public slots:
    void goToNextPage();
    void goToPreviousPage();
    void goToChildPage();
    void goToParentPage();

private:
    QStackedWidget* stackedWidget;
    QHash<int, Page> pages;
    int currentPage = -1;
};
