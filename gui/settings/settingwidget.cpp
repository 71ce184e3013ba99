/*
 * Builds a strip of checkable icon buttons above a QStackedWidget and ties buttons to pages. The
 * constructor creates the buttons from a fixed table but adds no pages; addTab then attaches a
 * page to the button at a given position, and from then on a click on that button shows the page.
 * The tabs map holds the buttons that have received a page, so selectTab ignores a position that
 * addTab has not handled. Closing the widget also closes the pages, through the closed signal.
 */
#include "gui/settings/settingwidget.h"

#include "gui/settings/pageform.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

struct tab_spec
{
    const char* name;
    const char* key;
    const char* icon;
};

// The order matters: a row's index is the position that addTab and selectTab take, so folderTab is
// 2 and proxyTab is 4.
const tab_spec tab_specs[] = {
    {"generalTab", "SETTINGS_GENERAL", "info"},  {"userTab", "SETTINGS_USER", "user"},
    {"folderTab", "SETTINGS_FOLDERS", "folder"}, {"bandwidthTab", "SETTINGS_BANDWIDTH", "bandwidth"},
    {"proxyTab", "SETTINGS_PROXY", "proxy"},
};

// Unchecked and checked images of a tab.
QIcon tab_icon(const char* base)
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/%1-active").arg(QLatin1String(base)), QSize(), QIcon::Normal,
                 QIcon::Off);
    icon.addFile(QStringLiteral(":/icons/%1-focus").arg(QLatin1String(base)), QSize(), QIcon::Normal,
                 QIcon::On);
    return icon;
}

} // namespace

SettingWidget::SettingWidget(QWidget* parent) : CustomWidget(parent)
{
    setObjectName(QStringLiteral("SettingWidget"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(400, 377);
    auto* root = new QVBoxLayout(this);
    root->setObjectName(QStringLiteral("verticalLayout"));
    root->setContentsMargins(0, 0, 0, 0);

    settingTabs = new QWidget(this);
    settingTabs->setObjectName(QStringLiteral("settingTabs"));
    settingTabs->setMinimumHeight(80);
    QFont font = settingTabs->font();
    font.setPointSize(13);
    settingTabs->setFont(font);
    tabStrip = new QHBoxLayout(settingTabs);
    tabStrip->setObjectName(QStringLiteral("horizontalLayout_2"));
    tabStrip->setSpacing(0);
    tabStrip->setContentsMargins(10, 10, 10, 10);
    for (const tab_spec& spec : tab_specs) {
        QToolButton* tab = makeTab(QLatin1String(spec.name), tab_icon(spec.icon), pageform::text(spec.key));
        tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        tab->setMinimumWidth(59);
        tabStrip->addWidget(tab, 0, Qt::AlignVCenter);
    }
    root->addWidget(settingTabs);

    stackedWidget = new QStackedWidget(this);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    root->addWidget(stackedWidget, 1);
}

SettingWidget::~SettingWidget()
{
    // Deleting a widget that is being destroyed would be wrong: close only.
    setAttribute(Qt::WA_DeleteOnClose, false);
    close();
}

QToolButton* SettingWidget::makeTab(const QString& name, const QIcon& icon, const QString& text)
{
    auto* tab = new QToolButton(settingTabs);
    tab->setObjectName(name);
    pageform::set_class(tab, "Tab");
    tab->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tab->setArrowType(Qt::NoArrow);
    tab->setIcon(icon);
    tab->setIconSize(QSize(32, 32));
    tab->setText(text);
    tab->setCheckable(true);
    // Auto-exclusion works among siblings, so the common parent settingTabs is what keeps just one
    // tab checked.
    tab->setAutoExclusive(true);
    return tab;
}

void SettingWidget::addTab(int position, QWidget* page, bool enabled)
{
    // The direct children come back in the order of their creation, which makes the list index
    // match the table row.
    const QList<QToolButton*> buttons =
        settingTabs->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
    if (position < 0 || position >= buttons.size())
        return;
    QToolButton* tab = buttons.at(position);
    tab->setEnabled(enabled);
    stackedWidget->addWidget(page);
    connect(this, &CustomWidget::closed, page, &QWidget::close);
    connect(tab, &QToolButton::clicked, stackedWidget,
            [this, page] { stackedWidget->setCurrentWidget(page); });
    // The click both checks the button and shows the page, so the last page added as enabled is
    // the one on view.
    if (enabled)
        tab->click();
    tabs.insert(position, tab);
}

void SettingWidget::addTab(int position, const QIcon& icon, const QString& text, QWidget* page, bool enabled)
{
    // The call below finds this button by its index among all buttons, so position must equal the
    // number of buttons before it: 5 for the first one after the table's five.
    QToolButton* tab = makeTab(QStringLiteral("tab%1").arg(position), icon, text);
    tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tabStrip->addWidget(tab);
    addTab(position, page, enabled);
}

void SettingWidget::selectTab(int position)
{
    // A disabled tab ignores click(), so the current page then stays.
    const auto found = tabs.constFind(position);
    if (found != tabs.constEnd())
        found.value()->click();
}
