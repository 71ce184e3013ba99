/*
 * Shows the folder tree but leaves its content to a controller: the widget asks for data through
 * signals and receives it through slots. Showing the page requests the root, setRoot turns the
 * loading placeholder into the root row, and setItem adds rows below rows already known. A row
 * that lacks its content asks for it through itemRequested. The items hash finds rows by id, and
 * slots that act on an existing row do nothing for an unknown id.
 */
#include "gui/setup/treeselectionwidget.h"

#include "MiscClasses/internationalizationmanager.h"
#include "gui/settings/pageform.h"
#include "gui/setup/itemselectionwidget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace pageform;

TreeSelectionWidget::TreeSelectionWidget(QWidget* parent) : CustomWidget(parent)
{
    setObjectName(QStringLiteral("TreeSelectionWidget"));
    resize(646, 556);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setStyleSheet(ItemSelectionWidget::rowStyleSheet);
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setMinimumSize(0, 432);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    outer->addWidget(frame);
    auto* column = new QVBoxLayout(frame);
    column->setObjectName(QStringLiteral("verticalLayout_2"));
    column->setSpacing(10);
    column->setContentsMargins(20, 10, 20, 0);
    title = label(frame, QStringLiteral("title"), QString(), "Heading1");
    title->setMinimumSize(0, 32);
    title->setMaximumSize(16777215, 32);
    column->addWidget(title);
    column->addSpacing(10);
    scrollArea = new QScrollArea(frame);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setMinimumSize(600, 280);
    scrollArea->setWidgetResizable(true);
    set_class(scrollArea, "default-background");
    column->addWidget(scrollArea);
    errorMsg = label(frame, QStringLiteral("errorMsg"), QString(), "ErrorMessage");
    errorMsg->setWordWrap(true);
    errorMsg->hide();
    column->addWidget(errorMsg);
    column->addSpacing(15);
    auto* buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->setSpacing(24);
    buttons->addStretch(1);
    cancelBtn = button(frame, QStringLiteral("cancelBtn"), "WIZZARD_FOLDERS_CANCEL", "Button secondary");
    cancelBtn->setMaximumHeight(30);
    selectBtn = button(frame, QStringLiteral("selectBtn"), "WIZZARD_FOLDERS_SYNC", "Button primary");
    selectBtn->setMaximumHeight(30);
    // Stays disabled until enableValidationButton is called with true.
    selectBtn->setEnabled(false);
    buttons->addWidget(cancelBtn);
    buttons->addWidget(selectBtn);
    column->addLayout(buttons);
    column->addSpacing(10);
    initText();

    // A placeholder with id 0 that shows the loading text. It is not in items yet, so no rows can
    // be added below it before setRoot has run.
    rootItem = new ItemSelectionWidget(
        0, internationalizationmanager::get(QStringLiteral("TV_GUI_WIZARD_LOADING")), scrollArea);
    rootItem->setCheckable(false);
    connect(rootItem, &ItemSelectionWidget::contentMissing, this, &TreeSelectionWidget::itemRequested);
    connect(rootItem, &ItemSelectionWidget::stateChanged, this, &TreeSelectionWidget::itemStateChanged);
    connect(selectBtn, &QPushButton::clicked, this, &TreeSelectionWidget::itemSelected);
    connect(cancelBtn, &QPushButton::clicked, this, &TreeSelectionWidget::canceled);
    set_class(rootItem, "default-background");
    scrollArea->setWidget(rootItem);
}

// Can be called again to fetch the texts anew. Row names are not covered, as they come in through
// setRoot and setItem.
void TreeSelectionWidget::initText()
{
    title->setText(internationalizationmanager::get(QStringLiteral("WIZZARD_FOLDERS_SELECT")));
    cancelBtn->setText(internationalizationmanager::get(QStringLiteral("WIZZARD_FOLDERS_CANCEL")));
    selectBtn->setText(internationalizationmanager::get(QStringLiteral("WIZZARD_FOLDERS_SYNC")));
}

void TreeSelectionWidget::showEvent(QShowEvent*)
{
    // Sent on every show, also when the user comes back to this page. Repeated answers add no
    // duplicates: setRoot reuses the one root row, and setItem renames a row it knows.
    emit messageRequested();
    emit rootRequested();
}

// Registers the existing root row under the given id, which lets setItem find it as a parent.
// Passing false for hideHeader does not bring back a header hidden earlier.
void TreeSelectionWidget::setRoot(unsigned long long id, const QString& text, bool hideHeader)
{
    items.insert(id, rootItem);
    rootItem->setId(id);
    rootItem->setText(text);
    rootItem->setCheckable(true);
    if (hideHeader)
        rootItem->hideHeader();
}

void TreeSelectionWidget::setItem(unsigned long long parentId, unsigned long long id, const QString& name)
{
    // An id already present is just renamed: a different parentId does not move the row.
    if (ItemSelectionWidget* existing = items.value(id, nullptr)) {
        existing->setText(name);
        return;
    }
    // Parents must arrive before their children; a row with an unknown parent is dropped.
    ItemSelectionWidget* parentRow = items.value(parentId, nullptr);
    if (parentRow == nullptr)
        return;
    auto* row = new ItemSelectionWidget(id, parentRow, name);
    connect(row, &ItemSelectionWidget::contentMissing, this, &TreeSelectionWidget::itemRequested);
    connect(row, &ItemSelectionWidget::stateChanged, this, &TreeSelectionWidget::itemStateChanged);
    // The icons are read at this point, so they have to be set before the rows arrive.
    row->setIcons(defaultItemIcon, loadingItemIcon);
    items.insert(id, row);
    // A checked parent passes its state to rows listed later. With row 5 checked, adding row 9
    // below it checks row 9; with row 5 partially checked, row 9 keeps its initial state.
    if (parentRow->getCheckState() == Qt::Checked)
        row->setCheckState(Qt::Checked);
}

void TreeSelectionWidget::expandItem(unsigned long long id)
{
    if (ItemSelectionWidget* row = items.value(id, nullptr))
        row->expand();
}

void TreeSelectionWidget::hideItemHeader(unsigned long long id)
{
    if (ItemSelectionWidget* row = items.value(id, nullptr))
        row->hideHeader();
}

void TreeSelectionWidget::setItemExpandable(unsigned long long id, bool expandable)
{
    if (ItemSelectionWidget* row = items.value(id, nullptr))
        row->enableExpandButton(expandable);
}

void TreeSelectionWidget::setItemCheckable(unsigned long long id, bool checkable)
{
    if (ItemSelectionWidget* row = items.value(id, nullptr))
        row->setCheckable(checkable);
}

void TreeSelectionWidget::enableValidationButton(bool enable)
{
    selectBtn->setEnabled(enable);
}

// Has no effect on a row not yet added, so a selection can be applied only once its rows exist.
void TreeSelectionWidget::checkItem(unsigned long long id)
{
    if (ItemSelectionWidget* row = items.value(id, nullptr))
        row->setCheckState(Qt::Checked);
}

void TreeSelectionWidget::setItemLoadFailed(unsigned long long id)
{
    if (ItemSelectionWidget* row = items.value(id, nullptr))
        row->loadFailed();
}

void TreeSelectionWidget::setErrorMessage(const QString& message)
{
    errorMsg->setText(message);
    // A hidden label takes no room in the layout, so the tree and buttons close up when there is
    // no error.
    errorMsg->setVisible(!message.isEmpty());
}
