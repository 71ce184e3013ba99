#pragma once

#include "gui/customwidget.h"

#include <QHash>

class QStackedWidget;

// The popup's shell: pages stacked by numeric id (0: the main menu).
class MainWindowWidget : public CustomWidget
{
    Q_OBJECT
public:
    explicit MainWindowWidget(QWidget* parent);

    void addPage(int id, QWidget* page);
    void setCurrentPage(int id);
    QWidget* page(int id) const { return pages_.value(id, nullptr); }
    QStackedWidget* stack() const { return stack_; }

private:
    QHash<int, QWidget*> pages_;
    QStackedWidget* stack_ = nullptr;
};
