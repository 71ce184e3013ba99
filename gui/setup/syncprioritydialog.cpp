/*
 * Asks for the sync priority without blocking its caller: show stores the path and makes the modal
 * dialog visible, and accept later emits that path with the direction of the checked button.
 * Cancel, Escape and the window's close button hide the dialog and emit no priority, so whoever
 * asked has to show it again to get one. The same instance serves repeated questions and keeps the
 * last choice checked.
 */
#include "gui/setup/syncprioritydialog.h"

#include "gui/elidedlabel.h"
#include "gui/setup/setuptext.h"
#include "gui/windowhints.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QLabel* new_label(QWidget* parent, const char* name, bool wrap = false)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(wrap);
    return label;
}

// The button carries no text of its own: QRadioButton does not wrap, so a word-wrapped label
// beside it describes the option. NoFocus keeps the button out of the Tab order.
QRadioButton* choice(QWidget* parent, const char* name)
{
    auto* radio = new QRadioButton(parent);
    radio->setObjectName(QString::fromLatin1(name));
    radio->setFocusPolicy(Qt::NoFocus);
    return radio;
}

} // namespace

SyncPriorityDialog::SyncPriorityDialog(QWidget* parent, Qt::WidgetAttribute attribute) : QDialog(parent)
{
    setObjectName(QStringLiteral("SyncPriorityDialog"));
    resize(514, 480);
    setMaximumSize(514, 480);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setModal(true);
    windowhints::set_product_title(this);
    setProperty("class", QStringLiteral("bg"));
    // Several rules select by object name or by the class property, so renaming a widget such as
    // acceptBtn below silently drops its style.
    setStyleSheet(QStringLiteral(
        "* { font-family: \"Roboto\"; color: #525252; }"
        "[class~=\"bg\"] { background: white; border: 1px solid #9f9f9f; }"
        "[class~=\"flat\"] { border-radius: 3%; padding: 5%; }"
        "[class~=\"error-msg\"] { color: #FB464A; }"
        "QLineEdit[class~=\"flat\"], QLineEdit[class~=\"flat\"]:focus { border: 1px solid #9f9f9f; }"
        "#cancelBtn { color: #D32F2F; font-weight: bold; }"
        "#acceptBtn { background: #D32F2F; color: white; border-radius: 15px; padding: 5px 10px; }"
        "#label, #choiceLbl, #msgLbl { font-weight: bold; }"));

    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto* top = new QHBoxLayout();
    top->setObjectName(QStringLiteral("horizontalLayout_5"));
    top->addStretch(1);
    layout->addLayout(top);
    msgLbl = new_label(this, "msgLbl");
    // A long path is shortened in the middle, whole in its tooltip.
    pathLbl = new ElidedLabel(this);
    pathLbl->setObjectName(QStringLiteral("pathLbl"));
    label = new_label(this, "label");
    choiceLbl = new_label(this, "choiceLbl");
    layout->addWidget(msgLbl);
    layout->addWidget(pathLbl);
    layout->addSpacing(30);
    layout->addWidget(label);
    layout->addWidget(choiceLbl);
    layout->addSpacing(20);
    const auto row = [this, layout](const char* name, QRadioButton* radio, QLabel* text) {
        auto* line = new QHBoxLayout();
        line->setObjectName(QString::fromLatin1(name));
        line->addWidget(radio);
        line->addWidget(text, 1);
        layout->addLayout(line);
    };
    // The three buttons share the dialog as parent, which makes them mutually exclusive. Merge
    // starts checked, so accept finds a choice even if none was clicked.
    mergeChoice = choice(this, "mergeChoice");
    mergeChoice->setChecked(true);
    mergeLbl = new_label(this, "mergeLbl", true);
    remoteChoice = choice(this, "remoteChoice");
    remoteLbl = new_label(this, "remoteLbl", true);
    localChoice = choice(this, "localChoice");
    localLbl = new_label(this, "localLbl", true);
    row("horizontalLayout_2", mergeChoice, mergeLbl);
    row("horizontalLayout_3", remoteChoice, remoteLbl);
    row("horizontalLayout_4", localChoice, localLbl);
    auto* buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->addStretch(1);
    cancelBtn = new QPushButton(this);
    cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    cancelBtn->setMaximumHeight(30);
    cancelBtn->setProperty("class", QStringLiteral("Button secondary"));
    acceptBtn = new QPushButton(this);
    acceptBtn->setObjectName(QStringLiteral("acceptBtn"));
    acceptBtn->setMaximumHeight(30);
    acceptBtn->setProperty("class", QStringLiteral("Button primary"));
    acceptBtn->setEnabled(false);
    buttons->addWidget(cancelBtn);
    buttons->addWidget(acceptBtn);
    layout->addLayout(buttons);

    adjustSize();
    setAttribute(attribute);
    connect(cancelBtn, &QPushButton::clicked, this, &QWidget::hide);
    connect(acceptBtn, &QPushButton::clicked, this, &SyncPriorityDialog::accept);
    acceptBtn->setEnabled(true);
    // The texts have to be in place before the sizing below, since empty labels would give too
    // small a height.
    initTexts();
    // As tall as the options' texts need at the dialog's width.
    setMaximumSize(514, QWIDGETSIZE_MAX);
    // The height limit of 480 set at the start had to be lifted first, or it would clamp this
    // call. A layout that needs 530 gets 530, and one that needs 420 stays at 480.
    resize(514, std::max(480, layout->totalHeightForWidth(514)));
    // Changing the flags hides a visible window, so this is done in the constructor, before the
    // first show.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

// Joins three language texts into rich text, the first bold, the second plain, the third italic,
// with line breaks between them. They are inserted unescaped, so markup within a translation takes
// effect.
QString SyncPriorityDialog::getChoiceText(const QString& boldKey, const QString& textKey,
                                          const QString& italicKey)
{
    return QStringLiteral("<b>") + setup_text(boldKey) + QStringLiteral("</b><br>") + setup_text(textKey) +
           QStringLiteral("<br><i>") + setup_text(italicKey) + QStringLiteral("</i>");
}

void SyncPriorityDialog::initTexts()
{
    msgLbl->setText(setup_text(QStringLiteral("WIZZARD_ROOT_FOLDER_DESC")));
    label->setText(setup_text(QStringLiteral("TV_GUI_NEW_SYNC_TITLE")));
    choiceLbl->setText(setup_text(QStringLiteral("TV_GUI_NEW_SYNC_CHOICE")));
    mergeLbl->setText(getChoiceText(QStringLiteral("TV_GUI_NEW_SYNC_BIDIR_BOLD"),
                                    QStringLiteral("TV_GUI_NEW_SYNC_BIDIR"),
                                    QStringLiteral("TV_GUI_NEW_SYNC_BIDIR_ITALIC")));
    remoteLbl->setText(getChoiceText(QStringLiteral("TV_GUI_NEW_SYNC_REMOTE_BOLD"),
                                     QStringLiteral("TV_GUI_NEW_SYNC_REMOTE"), QString()));
    localLbl->setText(getChoiceText(QStringLiteral("TV_GUI_NEW_SYNC_LOCAL_BOLD"),
                                    QStringLiteral("TV_GUI_NEW_SYNC_LOCAL"), QString()));
    cancelBtn->setText(setup_text(QStringLiteral("TV_GUI_CANCEL_BUTTON")));
    acceptBtn->setText(setup_text(QStringLiteral("TV_GUI_ACCEPT_BUTTON")));
}

QString SyncPriorityDialog::shownPath() const
{
    return pathLbl->fullText();
}

// Takes the place of QWidget::show, which has no path. It returns at once, and the answer arrives
// later through prioritySelected.
void SyncPriorityDialog::show(const QString& path)
{
    root = path;
    pathLbl->setFullText(path);
    setVisible(true);
}

// Does not call QDialog::accept, so accepted is not emitted and prioritySelected is the signal to
// listen to. Hiding comes first, so the dialog is already hidden when the connected slots run. The
// merge option is sent as SyncDirectionNone.
void SyncPriorityDialog::accept()
{
    hide();
    if (mergeChoice->isChecked())
        emit prioritySelected(root, SyncDirectionNone);
    else if (remoteChoice->isChecked())
        emit prioritySelected(root, SyncDirectionRemote);
    else if (localChoice->isChecked())
        emit prioritySelected(root, SyncDirectionLocal);
}

void SyncPriorityDialog::reject()
{
    hide();
}

void SyncPriorityDialog::closeEvent(QCloseEvent* event)
{
    // Kept for the next question, whatever the attribute says.
    event->ignore();
    // An ignored close leaves the window open, so it has to be hidden explicitly.
    hide();
}
