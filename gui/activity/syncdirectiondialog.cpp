/*
 * Builds the frameless dialog that asks how a first sync should go, and keeps the answer as an
 * integer code. Each option is a radio button in a row widget of its own, so the click slots go
 * through check_only() to keep a single one checked. Nothing is recorded while the user clicks:
 * validate() reads the checked button, sets choice_ and closes, and the caller reads getChoice()
 * afterwards. Closing without validate() leaves choice_ at 0.
 */
#include "gui/activity/syncdirectiondialog.h"

#include "MiscClasses/logger.h"
#include "gui/activity/activityservices.h"
#include "gui/fontmanager.h"
#include "gui/windowhints.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

struct option_texts
{
    const char* bold;
    const char* plain;
    const char* italic;
    const char* style;
};

// The radio button's parent is the row, not the group box, so the options are not siblings and
// Qt's auto-exclusive rule does not reach across rows. The row itself gets its parent when it is
// added to the group box's layout.
QRadioButton* add_option(QVBoxLayout* rows, const option_texts& texts, const QFont& font)
{
    auto* row = new QWidget();
    row->setStyleSheet(QString::fromLatin1(texts.style));
    auto* layout = new QHBoxLayout(row);
    auto* radio = new QRadioButton(row);
    radio->setFixedWidth(30);
    radio->setStyleSheet(QStringLiteral("QRadioButton:focus { border: none; outline:none; }"));
    auto* label = new QLabel(row);
    label->setFont(font);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("QLabel {color: white;}"));
    // The option's name on a line of its own, above what it does.
    label->setText(QStringLiteral("<b>") + activity::text(texts.bold).toHtmlEscaped() +
                   QStringLiteral("</b><br>") + activity::text(texts.plain).toHtmlEscaped() +
                   QStringLiteral("<br><i>") + activity::text(texts.italic).toHtmlEscaped() +
                   QStringLiteral("</i>"));
    layout->addWidget(radio);
    layout->addWidget(label);
    rows->addWidget(row);
    return radio;
}

// Font, icon and style are set before sizeHint() is read, because the hint depends on them. The
// larger value is taken per dimension: a hint of 150x24 against a size of 120x20 gives 150x24. The
// button has no parent until the layouts are given to the dialog.
QPushButton* dialog_button(const QString& text, const char* icon, QSize size, const char* style,
                           const QFont& font)
{
    auto* button = new QPushButton(text);
    button->setFont(font);
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setStyleSheet(QString::fromLatin1(style));
    // The size of the design, larger when the text needs it.
    button->setFixedSize(button->sizeHint().expandedTo(size));
    return button;
}

constexpr const char* plain_row = "QWidget{border-radius: 3px; background-color: #444444;}";
constexpr const char* danger_row = "QWidget{border-radius: 3px; background-color: #ba6868;}";

} // namespace

SyncDirectionDialog::SyncDirectionDialog(const std::string& local_folder, QWidget* parent, bool repair,
                                         bool super_user)
    : QDialog(parent)
{
    resize(430, super_user ? 440 : 240);
    windowhints::set_product_title(this);
    const QFont& font = fontmanager::get_instance()->getAlternateFont();

    auto* header = new QHBoxLayout();
    auto* icon = new QLabel();
    icon->setPixmap(QPixmap(QStringLiteral(":/information-icon.png")));
    icon->setFixedWidth(100);
    title_ = new QLabel();
    title_->setFont(font);
    title_->setWordWrap(true);
    title_->setTextFormat(Qt::RichText);
    title_->setStyleSheet(QStringLiteral("QLabel {color: white;}"));
    // The folder's name is the user's text: shown, never read as markup; a
    // long one is shortened in the middle, whole in the tooltip.
    const QString folder = QString::fromStdString(local_folder);
    // The icon's width is fixed at 100, so this leaves 430 - 100 - 40 = 290 pixels for the
    // folder's name.
    const int title_width = 430 - icon->width() - 40;
    title_->setText(activity::text("TV_GUI_NEW_SYNC_TITLE").toHtmlEscaped() + QStringLiteral("<br><br>") +
                    QFontMetrics(font).elidedText(folder, Qt::ElideMiddle, title_width).toHtmlEscaped());
    title_->setToolTip(folder);
    header->addWidget(icon);
    header->addWidget(title_);

    auto* options = new QGroupBox();
    options->setStyleSheet(QStringLiteral("QGroupBox { border: none; }"));
    auto* rows = new QVBoxLayout(options);
    merge_ =
        add_option(rows,
                   {"TV_GUI_NEW_SYNC_BIDIR_BOLD", "TV_GUI_NEW_SYNC_BIDIR", "TV_GUI_NEW_SYNC_BIDIR_ITALIC",
                    "QWidget{border-radius: 3px; background-color: #6D7A69;}"},
                   font);
    remote_ = add_option(
        rows,
        {"TV_GUI_NEW_SYNC_REMOTE_BOLD", "TV_GUI_NEW_SYNC_REMOTE", "TV_GUI_NEW_SYNC_REMOTE_ITALIC", plain_row},
        font);
    local_ = add_option(
        rows,
        {"TV_GUI_NEW_SYNC_LOCAL_BOLD", "TV_GUI_NEW_SYNC_LOCAL", "TV_GUI_NEW_SYNC_LOCAL_ITALIC", plain_row},
        font);
    // Without super-user mode import_ and export_ stay null, which is why check_only(), validate()
    // and the connections below allow for it.
    if (super_user) {
        import_ = add_option(rows,
                             {"TV_GUI_NEW_SYNC_IMPORT_BOLD", "TV_GUI_NEW_SYNC_IMPORT",
                              "TV_GUI_NEW_SYNC_IMPORT_ITALIC", danger_row},
                             font);
        export_ = add_option(rows,
                             {"TV_GUI_NEW_SYNC_EXPORT_BOLD", "TV_GUI_NEW_SYNC_EXPORT",
                              "TV_GUI_NEW_SYNC_EXPORT_ITALIC", danger_row},
                             font);
    }
    // Merging is preselected, so accepting at once yields code 1.
    merge_->setChecked(true);

    auto* buttons = new QHBoxLayout();
    // Repair mode changes just the text and the least size of this button; it closes the dialog
    // with the same code 0.
    cancel_ = dialog_button(
        activity::text(repair ? "TV_GUI_DONT_REPAIR_BUTTON" : "TV_GUI_CANCEL_BUTTON"), ":/cross-ico.png",
        repair ? QSize(240, 20) : QSize(120, 20),
        "QPushButton { background-color: #444444; color: white;} QPushButton:focus {border:none;}", font);
    accept_ = dialog_button(
        activity::text("TV_GUI_ACCEPT_BUTTON"), ":/check-ico.png", QSize(120, 20),
        "QPushButton { background-color: #80C34A; color: #222222;} QPushButton:focus {border:none;}", font);
    buttons->addWidget(cancel_);
    buttons->addWidget(accept_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(options);
    layout->addLayout(buttons);
    setStyleSheet(QStringLiteral("QDialog { background-color: #252525; }"));
    // Tall enough for every option's text at the dialog's width.
    const int width = 430;
    // The labels wrap, so the height needed depends on the width. With a start of 240 and texts
    // that need 310 at 430 wide, the dialog becomes 310 high.
    resize(width,
           std::max({height(), layout->totalHeightForWidth(width), layout->totalMinimumSize().height()}));
    setWindowOpacity(0.95);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::close);
    connect(accept_, &QPushButton::clicked, this, &SyncDirectionDialog::validate);
    connect(remote_, &QRadioButton::clicked, this, &SyncDirectionDialog::remoteClicked);
    connect(local_, &QRadioButton::clicked, this, &SyncDirectionDialog::localClicked);
    connect(merge_, &QRadioButton::clicked, this, &SyncDirectionDialog::biClicked);
    if (super_user) {
        connect(import_, &QRadioButton::clicked, this, &SyncDirectionDialog::importClicked);
        connect(export_, &QRadioButton::clicked, this, &SyncDirectionDialog::exportClicked);
    }
}

SyncDirectionDialog::~SyncDirectionDialog() = default;

// Checks the chosen option and unchecks the others, skipping those that were not built.
// Auto-exclusivity is lifted while a state is set, so that no group rule can keep a button
// checked, and is put back afterwards. Setting the chosen one explicitly also keeps it checked
// when it is clicked a second time.
void SyncDirectionDialog::check_only(QRadioButton* chosen)
{
    for (QRadioButton* option : {remote_, local_, merge_, import_, export_}) {
        if (option != nullptr) {
            option->setAutoExclusive(false);
            option->setChecked(option == chosen);
            option->setAutoExclusive(true);
        }
    }
}

void SyncDirectionDialog::remoteClicked()
{
    check_only(remote_);
}

void SyncDirectionDialog::localClicked()
{
    check_only(local_);
}

void SyncDirectionDialog::biClicked()
{
    check_only(merge_);
}

// Connected only in super-user mode. With import_ null, check_only() would match no button and
// uncheck every option; exportClicked() has the same precondition.
void SyncDirectionDialog::importClicked()
{
    check_only(import_);
}

void SyncDirectionDialog::exportClicked()
{
    check_only(export_);
}

// Takes the first checked option in table order and stores its code; with none checked choice_
// keeps its value. For example, with the computer option checked, remote_ fails the test, local_
// matches, and choice_ becomes 3, which direction_of() maps to SyncDirectionLocal.
void SyncDirectionDialog::validate()
{
    struct option
    {
        QRadioButton* button;
        int code;
        const char* log;
    };
    // These codes must agree with the switch in syncdirectionchoice::direction_of().
    const option order[] = {{remote_, 2, "Privilegier la plateforme."},
                            {local_, 3, "Privilegier le local."},
                            {merge_, 1, "Fusionner les donnees."},
                            {import_, 4, "Import des donnees."},
                            {export_, 5, "Export des donnees."}};
    for (const option& o : order) {
        if (o.button != nullptr && o.button->isChecked()) {
            choice_ = o.code;
            logger::log(std::string("[DBG] L'utilisateur a selectionne : ") + o.log);
            break;
        }
    }
    close();
}
