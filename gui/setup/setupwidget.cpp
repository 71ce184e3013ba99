/*
 * Shows one setup page at a time and moves between pages through links stored by page number. The
 * stacked widget does the showing, while the hash maps a number to its widget and links; addPage
 * fills both and has to run before the linking methods. The goTo methods read a link of the
 * current page and hand it to setCurrentPage, which keeps the stack and currentPage in step.
 */
#include "gui/setup/setupwidget.h"

#include "gui/qtmiscmethods.h"

#include <QHBoxLayout>
#include <QStackedWidget>

SetupWidget::SetupWidget(QWidget* parent) : CustomWidget(parent)
{
    setObjectName(QStringLiteral("SetupWidget"));
    resize(736, 432);
    setMinimumSize(736, 432);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setWindowTitle(QStringLiteral("Widget"));
    auto* layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    stackedWidget = new QStackedWidget(this);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    stackedWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(stackedWidget);
    stackedWidget->setCurrentIndex(-1);
}

void SetupWidget::addPage(int page, QWidget* widget)
{
    stackedWidget->addWidget(widget);
    Page record;
    record.widget = widget;
    pages.insert(page, record);
    // An empty stack shows the first widget it is given, so the first page added becomes the
    // current one here too.
    if (currentPage == -1)
        currentPage = page;
}

void SetupWidget::setFollowingPages(const QVector<int>& numbers)
{
    // For 0, 1, 2 the first pass links 0 with 1 and the second 1 with 2; fewer than two numbers
    // link nothing.
    for (int i = 0; i + 1 < numbers.size(); ++i) {
        const int a = numbers.at(i);
        const int b = numbers.at(i + 1);
        if (!pages.contains(a) || !pages.contains(b))
            continue;
        pages[a].next = b;
        pages[b].previous = a;
    }
}

void SetupWidget::setParentPage(int parent, int child)
{
    if (!pages.contains(parent) || !pages.contains(child))
        return;
    pages[parent].child = child;
    pages[child].parent = parent;
}

void SetupWidget::setCurrentPage(int page)
{
    // An unknown number yields a default Page with a null widget, so the call changes nothing.
    const Page record = pages.value(page);
    if (record.widget == nullptr)
        return;
    stackedWidget->setCurrentWidget(record.widget);
    record.widget->setEnabled(true);
    currentPage = page;
}

void SetupWidget::goToNextPage()
{
    const Page record = pages.value(currentPage);
    if (record.widget == nullptr)
        return;
    // A link that was never set is 0 and so leads to page 0.
    setCurrentPage(record.next);
    QtMiscMethods::bring_window_to_front(window());
}

void SetupWidget::goToPreviousPage()
{
    const Page record = pages.value(currentPage);
    if (record.widget != nullptr)
        setCurrentPage(record.previous);
}

void SetupWidget::goToChildPage()
{
    const Page record = pages.value(currentPage);
    if (record.widget != nullptr)
        setCurrentPage(record.child);
}

void SetupWidget::goToParentPage()
{
    const Page record = pages.value(currentPage);
    if (record.widget != nullptr)
        setCurrentPage(record.parent);
}
