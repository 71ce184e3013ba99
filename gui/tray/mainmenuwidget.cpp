/*
 * Lays out the menu page and turns clicks into signals, leaving the actions to whoever connects to
 * them. The constructor builds the form first, because the connections, the icon and the model all
 * need its child widgets. The drop-down is a child outside the layout that floats above the page;
 * presses on the page or the list close it. State comes in through setUserInfo(), setState() and
 * updatePauseButtonText(), while the list's rows live in the model created here.
 */
#include "gui/tray/mainmenuwidget.h"

#include "MiscClasses/internationalizationmanager.h"
#include "api/profilepicture.h"
#include "gui/tray/initialsavatar.h"
#include "gui/tray/mainmenucontextwidget.h"
#include "gui/tray/transferdelegate.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpacerItem>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>

// Points to the page constructed last, or is null once that page has been destroyed.
MainMenuWidget* MainMenuWidget::_currentInstance = nullptr;

namespace {

QPushButton* header_button(QWidget* parent, const char* name, const char* icon)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setProperty("class", QStringLiteral("Tab"));
    button->setFlat(true);
    button->setIcon(QIcon(QLatin1String(icon)));
    button->setIconSize(QSize(30, 30));
    return button;
}

} // namespace

MainMenuWidget::MainMenuWidget(QWidget* parent, int release_delay_ms)
    : CustomWidget(parent), releaseDelayMs_(release_delay_ms)
{
    buildForm();
    _currentInstance = this;
    contextMenu_ = new MainMenuContextWidget(this);
    contextMenu_->hide();
    listView_->setFocusPolicy(Qt::NoFocus);
    // The menu opens once the click that asked for it has been handled.
    connect(userBtn_, &QPushButton::clicked, this, &MainMenuWidget::displayContextMenu, Qt::QueuedConnection);
    connect(folderBtn_, &QPushButton::clicked, this, &MainMenuWidget::folderButtonClicked);
    // The drop-down's signals are passed on as this page's own, so a listener needs to know
    // nothing of the inner menu. The pause entry and the pause bar's button end in the same
    // pauseToggled signal.
    connect(contextMenu_, &MainMenuContextWidget::pauseButtonClicked, this, &MainMenuWidget::pauseToggled);
    connect(contextMenu_, &MainMenuContextWidget::settingButtonClicked, this,
            &MainMenuWidget::settingMenuClicked);
    connect(contextMenu_, &MainMenuContextWidget::helpButtonClicked, this, &MainMenuWidget::helpMenuClicked);
    connect(contextMenu_, &MainMenuContextWidget::quitButtonClicked, this, &MainMenuWidget::quitMenuClicked);
    // Slots run in the order they were connected, so a directly connected settings or help action
    // runs first and the drop-down hides after it.
    connect(contextMenu_, &MainMenuContextWidget::settingButtonClicked, this, &MainMenuWidget::onMenuAction);
    connect(contextMenu_, &MainMenuContextWidget::helpButtonClicked, this, &MainMenuWidget::onMenuAction);
    // The starting icon; setUserInfo() replaces it with drawn initials when there is a name but no
    // profile picture.
    userBtn_->setIcon(QPixmap::fromImage(ProfilePicture::getPicture()));
    connect(pauseBtn_, &QToolButton::clicked, this, &MainMenuWidget::pauseToggled);
    // A view does not take ownership of its delegate or its model, so both get this widget as
    // parent.
    listView_->setItemDelegate(new TransferDelegate(this));
    model_ = new QStandardItemModel(this);
    listView_->setModel(model_);
    model_->clear();
    connect(listView_, &QListView::clicked, this, &MainMenuWidget::onItemClicked);
    // Mouse presses in the list go to its viewport and are not delivered to this widget's
    // mousePressEvent(), so a filter is needed to close the drop-down there too.
    listView_->viewport()->installEventFilter(this);
}

MainMenuWidget::~MainMenuWidget()
{
    // Searching finished_ is enough, since notices are the records that carry a timer and they are
    // kept in that list.
    for (const TransferPtr& record : qAsConst(finished_))
        if (record && record->checkTimer != nullptr) {
            record->checkTimer->stop();
            record->checkTimer->deleteLater();
            record->checkTimer = nullptr;
        }
    // If a newer page has been constructed, the pointer belongs to it and must survive this one's
    // destruction.
    if (_currentInstance == this)
        _currentInstance = nullptr;
}

// Stacks the header, the status line, the pause bar and the list in one column without margins or
// spacing. The header therefore starts at the page's top left corner, which displayContextMenu()
// relies on.
void MainMenuWidget::buildForm()
{
    setObjectName(QStringLiteral("MainMenuWidget"));
    resize(360, 512);
    auto* column = new QVBoxLayout(this);
    column->setObjectName(QStringLiteral("verticalLayout_2"));
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);

    header_ = new QFrame(this);
    header_->setObjectName(QStringLiteral("frame"));
    header_->setStyleSheet(QStringLiteral("QFrame {\n\tborder-bottom: 1px solid #ECECEC\n}"));
    auto* tabs = new QHBoxLayout(header_);
    tabs->setObjectName(QStringLiteral("tabLayout"));
    tabs->setSpacing(16);
    tabs->setContentsMargins(16, 13, 16, 13);
    logo_ = new QLabel(header_);
    logo_->setObjectName(QStringLiteral("icon"));
    logo_->setFixedSize(30, 30);
    logo_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    logo_->setScaledContents(true);
    logo_->setPixmap(QIcon(QStringLiteral(":/icons/logo")).pixmap(30, 30));
    // QLabel derives from QFrame, so the header's rule would draw its bottom border under the logo
    // as well; this turns it off.
    logo_->setStyleSheet(QStringLiteral("border: none"));
    tabs->addWidget(logo_);
    // The expanding spacer takes the free width, keeping the logo at the left and the two buttons
    // at the right.
    tabs->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    folderBtn_ = header_button(header_, "folderBtn", ":/icons/folder-active");
    userBtn_ = header_button(header_, "userBtn", ":/icons/user-active");
    userBtn_->setContextMenuPolicy(Qt::ActionsContextMenu);
    tabs->addWidget(folderBtn_);
    tabs->addWidget(userBtn_);
    column->addWidget(header_);

    statusFrame_ = new QFrame(this);
    statusFrame_->setObjectName(QStringLiteral("frame2"));
    statusFrame_->setMinimumHeight(32);
    statusFrame_->setStyleSheet(QStringLiteral("background: #FCFCFC;"));
    auto* status = new QHBoxLayout(statusFrame_);
    status->setObjectName(QStringLiteral("horizontalLayout_2"));
    status->setContentsMargins(18, 1, 18, 1);
    stateIcon_ = new QLabel(statusFrame_);
    stateIcon_->setObjectName(QStringLiteral("stateIcon"));
    stateIcon_->setMinimumSize(20, 20);
    stateIcon_->setMaximumSize(20, 20);
    stateIcon_->setBaseSize(0, 32);
    stateIcon_->setScaledContents(true);
    // Stands until the first setState() replaces it.
    stateMsg_ = new QLabel(QStringLiteral("Vos fichiers sont synchronisés."), statusFrame_);
    stateMsg_->setObjectName(QStringLiteral("stateMsg"));
    stateMsg_->setProperty("class", QStringLiteral("Body"));
    status->addWidget(stateIcon_, 0, Qt::AlignLeft);
    status->addWidget(stateMsg_, 1, Qt::AlignLeft);
    column->addWidget(statusFrame_);

    pauseFrame_ = new QFrame(this);
    pauseFrame_->setObjectName(QStringLiteral("frame_2"));
    pauseFrame_->setMinimumHeight(40);
    pauseFrame_->setFrameShape(QFrame::NoFrame);
    pauseFrame_->setFrameShadow(QFrame::Raised);
    pauseFrame_->setStyleSheet(
        QStringLiteral("QFrame {\n\tbackground-color: #FEF4F4;\n\tborder-top: 1px solid #D73F3F\n}"));
    auto* pause = new QHBoxLayout(pauseFrame_);
    pause->setObjectName(QStringLiteral("horizontalLayout_9"));
    // A margin of -1 leaves the top and bottom to the style's default.
    pause->setContentsMargins(7, -1, 7, -1);
    pauseBtn_ = new QToolButton(pauseFrame_);
    pauseBtn_->setObjectName(QStringLiteral("pauseBtn"));
    // Stands until updatePauseButtonText() first runs, which either hides the bar or sets the
    // resume text.
    pauseBtn_->setText(QStringLiteral("Suspendre"));
    pauseBtn_->setProperty("class", QStringLiteral("Button tertiary small"));
    pauseBtn_->setMinimumWidth(20);
    pauseBtn_->setMaximumHeight(24);
    pause->addWidget(pauseBtn_, 0, Qt::AlignCenter);
    column->addWidget(pauseFrame_);

    listView_ = new QListView(this);
    listView_->setObjectName(QStringLiteral("listView"));
    listView_->setFrameShape(QFrame::NoFrame);
    listView_->setStyleSheet(QStringLiteral("QListView {\n    outline: none; /* Remove focus border */\n    "
                                            "border: none;  /* Remove border */\n}"));
    listView_->setMouseTracking(true);
    column->addWidget(listView_);
}

MainMenuWidget* MainMenuWidget::getCurrentInstance()
{
    return _currentInstance;
}

void MainMenuWidget::setUserInfo(const QString& displayName, const QString& email, const QString& userName)
{
    // Without a display name no initials can be drawn, so the drop-down shows the username and the
    // button keeps its icon.
    if (displayName.isEmpty()) {
        contextMenu_->setUserInfo(userName, email);
        return;
    }
    // A stored picture takes precedence; initials are drawn for the button and handed to the
    // drop-down when there is none.
    if (!ProfilePicture::exists()) {
        const QString initials = initialsavatar::initials(displayName);
        userBtn_->setIcon(initialsavatar::draw(initials, font(), 50, 200, 80));
        contextMenu_->setUserInitials(initials);
    }
    contextMenu_->setUserInfo(displayName, email);
}

void MainMenuWidget::setState(const QString& icon, const QString& text)
{
    stateIcon_->setPixmap(QIcon(icon).pixmap(20, 20));
    stateMsg_->setText(text);
}

// The bar serves to resume, so it is visible while transfers are paused. Otherwise it is hidden
// and the drop-down is told to offer its pause entry.
void MainMenuWidget::updatePauseButtonText(bool paused)
{
    if (paused) {
        pauseBtn_->setText(internationalizationmanager::get(QStringLiteral("MAIN_MENU_RESUME")));
        pauseFrame_->show();
    } else {
        pauseFrame_->hide();
        contextMenu_->showPauseButton();
    }
}

void MainMenuWidget::displayContextMenu()
{
    // Aligns the drop-down's right edge with the button's, just below it. With the button at x 314
    // and 30 wide, a menu 200 wide goes to 144 and both end at 344. The button's position is
    // relative to the header, which works here because the header sits at the page's origin.
    contextMenu_->move(userBtn_->x() + userBtn_->width() - contextMenu_->width(),
                       userBtn_->y() + userBtn_->height());
    if (contextMenu_->isVisible()) {
        contextMenu_->hide();
    } else {
        contextMenu_->show();
        // Showing a child does not change its stacking order, so it is raised above the siblings
        // it overlaps.
        contextMenu_->raise();
    }
}

void MainMenuWidget::hideContextMenu()
{
    if (contextMenu_->isVisible())
        contextMenu_->hide();
}

void MainMenuWidget::onMenuAction()
{
    contextMenu_->hide();
}

void MainMenuWidget::mousePressEvent(QMouseEvent* event)
{
    // The menu's geometry and the event position both use this page's coordinates. A press the
    // drop-down ignores travels up to here, and the test keeps such a press from closing it.
    if (!contextMenu_->geometry().contains(event->pos()))
        hideContextMenu();
    CustomWidget::mousePressEvent(event);
}

bool MainMenuWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == listView_->viewport() && event->type() == QEvent::MouseButtonPress)
        hideContextMenu();
    // The press is watched and not consumed, so the list still handles it and can report the
    // click.
    return CustomWidget::eventFilter(watched, event);
}

void MainMenuWidget::onItemClicked(const QModelIndex& index)
{
    // Comes before the checks, so a click that leads nowhere still closes the drop-down.
    hideContextMenu();
    if (!index.isValid() || model_ == nullptr)
        return;
    const TransferItem* item = dynamic_cast<TransferItem*>(model_->itemFromIndex(index));
    // A row whose item is of another type or is not visible does not react to clicks.
    if (item == nullptr || !item->isVisible())
        return;
    // Maps the item back to an index and compares, so the click counts if the item still sits at
    // the row that was clicked.
    const QModelIndex again = model_->indexFromItem(item);
    if (!again.isValid() || again != index)
        return;
    // An item without a path emits nothing; otherwise the path goes to the listeners, where the
    // controller opens the folder that holds it.
    if (!item->getPath().isEmpty())
        emit itemClicked(item->getPath());
}
