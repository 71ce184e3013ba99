/*
 * Holds the popup's pages in a stack and shows the one whose id is asked for.
 */
#include "gui/tray/mainwindowwidget.h"

#include <QStackedWidget>
#include <QVBoxLayout>

MainWindowWidget::MainWindowWidget(QWidget* parent) : CustomWidget(parent)
{
    setObjectName(QStringLiteral("MainWindowWidget"));
    resize(360, 520);
    setWindowTitle(QStringLiteral("Form"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout_2"));
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("stackedWidget"));
    stack_->setMinimumSize(360, 512);
    stack_->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(stack_);
}

void MainWindowWidget::addPage(int id, QWidget* page)
{
    // The first page under an id stays: a second one is neither stored nor added to the stack.
    if (pages_.contains(id))
        return;
    pages_.insert(id, page);
    stack_->addWidget(page);
}

void MainWindowWidget::setCurrentPage(int id)
{
    // An unknown id gives null and leaves the current page on show.
    if (QWidget* shown = pages_.value(id, nullptr))
        stack_->setCurrentWidget(shown);
}
