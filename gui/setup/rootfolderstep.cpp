/*
 * Lets the user pick the local root folder and finds out whether it already holds something. The
 * controller keeps the path in root and announces it through rootDefined; the page shows it and
 * passes its button clicks back. checkExistingContent is a separate call that looks into the
 * chosen folder: an empty one goes on without a sync direction, a filled one asks for a priority.
 * The page also clears leftover override cursors when it is shown or hidden.
 */
#include "gui/setup/rootfolderstep.h"

#include "gui/elidedlabel.h"
#include "gui/settings/pageform.h"
#include "gui/setup/setuppage.h"
#include "gui/setup/setuptext.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

using namespace pageform;

namespace {

QFrame* panel(QWidget* parent, const QString& name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    return frame;
}

} // namespace

RootFolderWidget::RootFolderWidget(QWidget* parent) : CustomWidget(parent)
{
    const setuppage built = build_setup_page(
        this, QStringLiteral("RootFolderWidget"), QStringLiteral(":/icons/dossiers_illustration"),
        QMargins(0, 0, 10, 0), QStringLiteral("verticalLayout"), QSize(342, 432));
    QFrame* frame = built.frame;
    QVBoxLayout* content = built.content;
    title = built.title;
    title->setFixedHeight(32);
    content->addSpacing(20);

    QFrame* pathBox = panel(frame, QStringLiteral("frame_2"));
    auto* pathLayout = new QVBoxLayout(pathBox);
    pathLayout->setObjectName(QStringLiteral("verticalLayout_3"));
    margins(pathLayout, 0, 0, 0, 0, 0);
    folderText = label(pathBox, QStringLiteral("folderText"), QString(), "Body");
    // A long path is shortened in the middle, whole in its tooltip.
    folderPath = new ElidedLabel(pathBox);
    folderPath->setObjectName(QStringLiteral("folderPath"));
    set_class(folderPath, "Body Bold");
    pathLayout->addWidget(folderText);
    pathLayout->addWidget(folderPath);
    pathLayout->addSpacing(10);
    rootFolderBtn =
        button(pathBox, QStringLiteral("rootFolderBtn"), "WIZZARD_ROOT_EDIT", "Button secondary small");
    rootFolderBtn->setFlat(true);
    rootFolderBtn->setStyleSheet(QStringLiteral("font-size: 14px; padding: 5px 10px;"));
    pathLayout->addWidget(rootFolderBtn, 0, Qt::AlignRight);
    content->addWidget(pathBox);
    content->addSpacing(20);

    QFrame* syncBox = panel(frame, QStringLiteral("frame_3"));
    syncBox->setFixedHeight(74);
    auto* syncLayout = new QVBoxLayout(syncBox);
    syncLayout->setObjectName(QStringLiteral("verticalLayout_4"));
    margins(syncLayout, 0, 0, 0, 0, 0);
    syncTxt = label(syncBox, QStringLiteral("syncTxt"), QString(), "Heading2");
    syncDesc = label(syncBox, QStringLiteral("syncDesc"), QString(), "Body");
    syncDesc->setFixedHeight(34);
    syncDesc->setWordWrap(true);
    syncLayout->addWidget(syncTxt);
    // The whole row's width, so that the sentence wraps only where it must.
    syncLayout->addWidget(syncDesc);
    content->addWidget(syncBox);
    content->addSpacing(20);
    folderSelectionBtn =
        button(frame, QStringLiteral("folderSelectionBtn"), "WIZZARD_ROOT_SELECT_FOLDERS", "Button tertiary");
    folderSelectionBtn->setFlat(true);
    // The rules are bound to the button's object name, so renaming the button would drop them.
    folderSelectionBtn->setStyleSheet(QStringLiteral(
        "#folderSelectionBtn { padding: 3.5px 16px; border-radius: 20px; height: 30px; font-weight: 600; "
        "font-size: 14px; line-height: 21px; text-align: center; letter-spacing: 0.001em; "
        "border: 1px solid #DB4E4E; color: #DB4E4E; background: transparent; }"
        "#folderSelectionBtn:hover { border-color: #9B3636; color: #9B3636; background: rgba(255, 0, 0, "
        "0.1); }"
        "#folderSelectionBtn:disabled { border-color: #A1A1A1; color: #A1A1A1; }"));
    content->addWidget(folderSelectionBtn, 0, Qt::AlignRight);
    content->addStretch(1);

    initText();
    connect(rootFolderBtn, &QPushButton::clicked, this, &RootFolderWidget::rootFolderButtonClicked);
    connect(folderSelectionBtn, &QPushButton::clicked, this, &RootFolderWidget::folderSelectionButtonClicked);
}

void RootFolderWidget::initText()
{
    title->setText(setup_text("WIZZARD_ROOT_CONFIGURATION"));
    folderText->setText(setup_text("WIZZARD_ROOT_FOLDER_DESC"));
    rootFolderBtn->setText(setup_text("WIZZARD_ROOT_EDIT"));
    syncTxt->setText(setup_text("WIZZARD_ROOT_SYNC"));
    syncDesc->setText(setup_text("WIZZARD_ROOT_SYNC_DESC"));
    folderSelectionBtn->setText(setup_text("WIZZARD_ROOT_SELECT_FOLDERS"));
}

// Gives the whole path, not the shortened form that the label draws.
QString RootFolderWidget::rootPath() const
{
    return folderPath->fullText();
}

void RootFolderWidget::setRootPath(const QString& path)
{
    folderPath->setFullText(path);
}

// Override cursors form a stack and take precedence over a widget's own cursor, so all of them are
// popped before the arrow can show.
void RootFolderWidget::showEvent(QShowEvent* event)
{
    CustomWidget::showEvent(event);
    while (QApplication::overrideCursor() != nullptr)
        QApplication::restoreOverrideCursor();
    unsetCursor();
    setCursor(Qt::ArrowCursor);
}

// Pops one override cursor at most, unlike showEvent; others below it stay in force.
void RootFolderWidget::hideEvent(QHideEvent* event)
{
    CustomWidget::hideEvent(event);
    if (QApplication::overrideCursor() != nullptr)
        QApplication::restoreOverrideCursor();
}

RootFolderController::RootFolderController(QWidget* parent)
    : RootFolderController(new RootFolderWidget(parent))
{
}

// Sets the system dialog as chooser. init does not open it, so setFolderChooser can still replace
// it after construction.
RootFolderController::RootFolderController(RootFolderWidget* widget) : WidgetController(widget, nullptr)
{
    chooser = [](const QString& caption, const QString& start) {
        return QFileDialog::getExistingDirectory(nullptr, caption, start, QFileDialog::ShowDirsOnly);
    };
    init();
}

void RootFolderController::setFolderChooser(folder_chooser value)
{
    chooser = std::move(value);
}

// Proposes a folder in the user's home without creating it. The page is connected before
// rootDefined is emitted, so it shows the path from the start. Objects that connect after
// construction miss this first signal and have to read getRoot.
void RootFolderController::init()
{
    const QString home =
        QStandardPaths::locate(QStandardPaths::HomeLocation, QString(), QStandardPaths::LocateDirectory);
    root = QDir(home).absoluteFilePath(QStringLiteral("Brindlecove"));
    auto* page = qobject_cast<RootFolderWidget*>(widget());
    connect(this, &RootFolderController::rootDefined, page, &RootFolderWidget::setRootPath);
    connect(page, &RootFolderWidget::rootFolderButtonClicked, this, &RootFolderController::selectRootFolder);
    connect(page, &RootFolderWidget::folderSelectionButtonClicked, this,
            &RootFolderController::folderSelectionRequested);
    emit rootDefined(root);
}

// The chooser starts at the current root. An empty answer keeps the old root and emits nothing,
// and a chooser that holds no function is treated the same way.
void RootFolderController::selectRootFolder()
{
    const QString chosen = chooser ? chooser(setup_text("TV_GUI_WIZARD_SELECT_ROOT_MSG"), root) : QString();
    if (chosen.isEmpty())
        return;
    root = chosen;
    emit rootDefined(root);
}

// Reads the folder as it is at the time of the call and answers with one of two signals. A folder
// that does not exist lists nothing and counts as empty. Hidden entries are not listed either,
// since QDir::Hidden is not asked for: a folder with only hidden files goes on with
// SyncDirectionNone, while a single visible file or folder raises priorityRequested.
void RootFolderController::checkExistingContent()
{
    const QStringList entries =
        QDir(root).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    if (entries.isEmpty())
        emit prioritySelected(root, SyncDirectionNone);
    else
        emit priorityRequested(root);
}
