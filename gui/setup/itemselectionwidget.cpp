/*
 * Builds and drives one row of a tree in which each row has a header and a frame holding its child
 * rows. Opening a row without children puts it into a loading state and emits contentMissing;
 * adding a child ends the load, and loadFailed closes the row again. Check states travel both ways
 * through stateChanged: a ticked or cleared row pushes its state down, and a child's change makes
 * the parent work out its own state anew.
 */
#include "gui/setup/itemselectionwidget.h"

#include "MiscClasses/internationalizationmanager.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One arrow for every row: right when closed, down when open.
QIcon arrow_icon()
{
    static const QIcon icon = [] {
        QIcon made;
        made.addFile(QStringLiteral(":/Components/arrow-right"), QSize(10, 10), QIcon::Normal, QIcon::Off);
        made.addFile(QStringLiteral(":/Components/arrow-down"), QSize(10, 10), QIcon::Active, QIcon::On);
        made.addFile(QStringLiteral(":/Components/arrow-down"), QSize(10, 10), QIcon::Normal, QIcon::On);
        return made;
    }();
    return icon;
}

} // namespace

// The rows' own rules (borderless arrow and name, a tight check box) are
// set once on the page, not parsed again for each of thousands of rows.
const QString ItemSelectionWidget::rowStyleSheet =
    QStringLiteral("ItemSelectionWidget #expandBtn, ItemSelectionWidget #text { border:none; }\n"
                   "ItemSelectionWidget #checkBox { spacing:0;\npadding-right: 5px; }");

ItemSelectionWidget::ItemSelectionWidget(unsigned long long rowId, const QString& name, QWidget* parent)
    : QWidget(parent)
{
    init(rowId, name);
}

// Creates the row inside the parent's frame, so that it hides with it. init has to come first
// because it resets parentItem to null.
ItemSelectionWidget::ItemSelectionWidget(unsigned long long rowId, ItemSelectionWidget* parent,
                                         const QString& name)
    : QWidget(parent->frame)
{
    init(rowId, name);
    parent->addItem(this);
    parentItem = parent;
}

// Shared by both constructors. The child frame sits in column 1 below the header, so each level is
// indented by the arrow's column. The check box and arrow reach their slots only from the last
// lines on, so the setup itself triggers nothing.
void ItemSelectionWidget::init(unsigned long long rowId, const QString& name)
{
    setObjectName(QStringLiteral("ItemSelectionWidget"));
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    setAutoFillBackground(false);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(0);
    grid->setContentsMargins(1, 1, 1, 1);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(1, 1);

    expandBtn = new QToolButton(this);
    expandBtn->setObjectName(QStringLiteral("expandBtn"));
    expandBtn->setCheckable(true);
    expandBtn->setIconSize(QSize(10, 10));
    expandBtn->setProperty("class", QStringLiteral("Label"));
    expandBtn->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    grid->addWidget(expandBtn, 1, 0);

    auto* header = new QHBoxLayout();
    header->setObjectName(QStringLiteral("header"));
    header->setSpacing(8);
    header->setContentsMargins(1, 1, 1, 1);
    check = new QCheckBox(this);
    check->setObjectName(QStringLiteral("checkBox"));
    check->setLayoutDirection(Qt::LeftToRight);
    check->setProperty("class", QStringLiteral("Label"));
    check->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    text = new QToolButton(this);
    text->setObjectName(QStringLiteral("text"));
    text->setMaximumHeight(15);
    text->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    text->setProperty("class", QStringLiteral("Body"));
    text->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    text->setText(QStringLiteral("..."));
    header->addWidget(check);
    header->addWidget(text);
    header->addStretch(1);
    grid->addLayout(header, 1, 1);

    frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    auto* container = new QVBoxLayout(frame);
    container->setObjectName(QStringLiteral("verticalLayout_2"));
    container->setSpacing(0);
    container->setContentsMargins(0, 0, 0, 0);
    container->setAlignment(Qt::AlignTop);
    list = new QVBoxLayout();
    list->setObjectName(QStringLiteral("list"));
    list->setSpacing(0);
    list->setAlignment(Qt::AlignTop);
    container->addLayout(list);
    grid->addWidget(frame, 2, 1);
    grid->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), 3, 1);
    // A click on the name works the arrow.
    connect(text, &QToolButton::clicked, expandBtn, &QToolButton::click);

    id = rowId;
    parentItem = nullptr;
    loading = false;
    expandable = false;
    frame->hide();
    expandIcon = arrow_icon();
    // Runs showPlain, which writes the still empty rowText over the placeholder, so setText has to
    // follow.
    enableExpandButton(false);
    setText(name);
    connect(check, &QCheckBox::stateChanged, this, &ItemSelectionWidget::onStateChanged);
    connect(expandBtn, &QToolButton::clicked, this, &ItemSelectionWidget::onExpandButtonClicked);
}

void ItemSelectionWidget::showPlain()
{
    text->setText(rowText);
    displayIcon(rowIcon);
}

// Appends a child and listens to its check state; the child keeps the state it came with. The
// first child to arrive ends a running load.
void ItemSelectionWidget::addItem(ItemSelectionWidget* child)
{
    // A batch of rows goes into a hidden container, shown again once: each
    // row added to a shown one would be laid out and polished on its own.
    if (frame->isVisibleTo(this) && !reshowPending) {
        frame->hide();
        reshowPending = true;
        // Queued, so it runs once control is back in the event loop: 500 rows added in one go
        // cause one hide and one show. The arrow is looked at again because the row may have been
        // collapsed meanwhile. With the row as context, the call is dropped if the row is deleted
        // first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                reshowPending = false;
                if (expandBtn->isChecked())
                    frame->show();
            },
            Qt::QueuedConnection);
    }
    list->addWidget(child);
    children.append(child);
    connect(child, &ItemSelectionWidget::stateChanged, this, &ItemSelectionWidget::onChildStateChanged);
    enableExpandButton(true);
    if (loading) {
        showPlain();
        loading = false;
    }
}

void ItemSelectionWidget::enableExpandButton(bool enable)
{
    expandBtn->setEnabled(enable);
    expandable = enable;
    updateExpandButton();
    if (!enable)
        showPlain();
}

void ItemSelectionWidget::updateExpandButton()
{
    expandBtn->setIcon(expandable ? expandIcon : QIcon());
}

void ItemSelectionWidget::setText(const QString& value)
{
    rowText = value;
    text->setText(value);
}

void ItemSelectionWidget::displayIcon(const QPixmap& icon)
{
    text->setIcon(QIcon(icon));
    text->setIconSize(QSize(20, 20));
}

void ItemSelectionWidget::setIcon(const QPixmap& icon)
{
    rowIcon = icon;
    displayIcon(icon);
}

void ItemSelectionWidget::setLoadingIcon(const QPixmap& icon)
{
    loadingIcon = icon;
}

void ItemSelectionWidget::setIcons(const QPixmap& icon, const QPixmap& loading_icon)
{
    setIcon(icon);
    setLoadingIcon(loading_icon);
}

// Opens the row and asks for children when there are none. setChecked does not send clicked, so
// onExpandButtonClicked is not run again from here.
void ItemSelectionWidget::expand()
{
    expandBtn->setChecked(true);
    if (isExpanded())
        return;
    if (children.isEmpty() && !loading) {
        text->setText(rowText + QStringLiteral(" - ") +
                      internationalizationmanager::get(QStringLiteral("TV_GUI_WIZARD_LOADING")));
        // Set before the signal: a listener may add rows at once, and addItem restores the name
        // only while this flag is up. It also keeps a row that is closed and reopened during a
        // load from asking twice.
        loading = true;
        displayIcon(loadingIcon);
        emit contentMissing(id);
    }
    frame->show();
    updateExpandButton();
}

// While a batch waits to be shown, clearing the arrow is enough: isExpanded turns false and the
// queued call leaves the frame hidden.
void ItemSelectionWidget::collapse()
{
    expandBtn->setChecked(false);
    if (isExpanded()) {
        frame->hide();
        updateExpandButton();
    }
}

void ItemSelectionWidget::loadFailed()
{
    if (!loading || !children.isEmpty())
        return;
    loading = false;
    showPlain();
    collapse();
}

// isVisibleTo asks whether the frame would show if the row did, so the answer also holds on a page
// that is not on screen.
bool ItemSelectionWidget::isExpanded() const
{
    return frame->isVisibleTo(this) || (reshowPending && expandBtn->isChecked());
}

QString ItemSelectionWidget::shownText() const
{
    return text->text();
}

void ItemSelectionWidget::onExpandButtonClicked(bool checked)
{
    if (checked)
        expand();
    else
        collapse();
    updateExpandButton();
}

void ItemSelectionWidget::hideHeader()
{
    check->hide();
    expandBtn->hide();
    text->hide();
    expand();
}

void ItemSelectionWidget::setCheckable(bool checkable)
{
    check->setVisible(checkable);
}

// Setting PartiallyChecked switches the box to tri-state by itself. A full state switches it back,
// so that clicks go only between checked and unchecked.
void ItemSelectionWidget::setCheckState(int state)
{
    if (state != Qt::PartiallyChecked)
        check->setTristate(false);
    check->setCheckState(static_cast<Qt::CheckState>(state));
}

int ItemSelectionWidget::getCheckState() const
{
    return check->checkState();
}

bool ItemSelectionWidget::isChecked() const
{
    return check->checkState() == Qt::Checked;
}

// Runs for clicks and for setCheckState alike, but only on a real change, which is what ends the
// exchange between parent and child. A partial state is not pushed down, or it would wipe out the
// mix of states below.
void ItemSelectionWidget::onStateChanged(int state)
{
    emit stateChanged(id, state);
    if (state == Qt::PartiallyChecked)
        return;
    check->setTristate(false);
    for (ItemSelectionWidget* child : children)
        child->setCheckState(state);
}

void ItemSelectionWidget::onChildStateChanged(unsigned long long, int state)
{
    switch (state) {
    case Qt::PartiallyChecked:
        setCheckState(Qt::PartiallyChecked);
        break;
    case Qt::Checked:
        // A ticked child lifts the row to partial at most, even if it was the last unticked one. A
        // checked row is left alone, as its own push to the children sends these signals back.
        if (getCheckState() != Qt::Checked)
            setCheckState(Qt::PartiallyChecked);
        break;
    case Qt::Unchecked: {
        // Clearing a row with two ticked children passes here twice: after the first, the second
        // is still ticked and the row goes partial; after the second, none is left and the row
        // ends unchecked.
        bool someChecked = false;
        for (const ItemSelectionWidget* child : children)
            someChecked = someChecked || child->getCheckState() != Qt::Unchecked;
        setCheckState(someChecked ? Qt::PartiallyChecked : Qt::Unchecked);
        break;
    }
    default:
        break;
    }
}
