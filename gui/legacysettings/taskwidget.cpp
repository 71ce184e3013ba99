/*
 * Shows one sync task as a row with a local and a remote folder. A saved task fills the fields
 * from its record and hides the choose buttons; a new one starts empty and is filled by the two
 * choosers, which refuse folders the sync filter ignores. task_ and the visible fields are updated
 * together, and the chosen signals follow afterwards, so a listener can read the new value through
 * task(). Deletion is just requested here, by row id, and carried out by the list.
 */
#include "gui/legacysettings/taskwidget.h"

#include "api/apimanager.h"
#include "gui/fontmanager.h"
#include "gui/legacysettings/chooseremotefoldermodal.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/legacysettings/tasklist.h"
#include "gui/qtmiscmethods.h"
#include "gui/settings/settingservices.h"
#include "gui/tolvanebutton.h"
#include "gui/tolvanelineedit.h"
#include "model/sync_filter.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOption>
#include <vector>

using legacytext::text;

namespace {

// Qt does not look at style sheet rules again when a property changes, so the style is taken off
// and put back to make it do so.
void repolish_row_part(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// A path is read from its start: a long one shows where it begins.
void show_start(TolvaneLineEdit* field, const QString& text)
{
    field->setText(text);
    field->setCursorPosition(0);
}

void refuse_folder()
{
    settingservices::messages()->warn(text("TV_GUI_INVALID_FOLDER"));
}

} // namespace

TaskItem::TaskItem(unsigned int id, TaskList* list) : QListWidgetItem(list, QListWidgetItem::Type), id(id) {}

TaskWidget::TaskWidget(TaskItem* item, bool hide_delete, QWidget* parent)
    : QWidget(parent), item_(item), kind_(new_task)
{
    init();
    connect(local_button, &TolvaneButton::clicked, this, &TaskWidget::bChooseLocalDir);
    connect(remote_button, &TolvaneButton::clicked, this, &TaskWidget::bChooseRemoteDir);
    local_button->setToolTip(text("TV_GUI_TOOLTIP_CHOOSE_LOCAL_FOLDER"));
    remote_button->setToolTip(text("TV_GUI_TOOLTIP_CHOOSE_REMOTE_FOLDER"));
    if (hide_delete)
        delete_button->hide();
}

TaskWidget::TaskWidget(const taskguiinfos& task, TaskItem* item, QWidget* parent)
    : QWidget(parent), item_(item), kind_(saved_task), task_(task)
{
    init();
    show_start(local_field, QString::fromStdString(task_.localPath));
    show_start(remote_field, QString::fromStdString(task_.remoteName));
    local_button->hide();
    remote_button->hide();
    local_field->setToolTip(local_field->text());
    remote_field->setToolTip(remote_field->text());
}

TolvaneButton* TaskWidget::small_button(const char* name, int x, int y)
{
    auto* button = new TolvaneButton(this, QString::fromLatin1(name), QString(), QSize(20, 20), QSize(20, 20),
                                     false, TolvaneButton::disposition(0));
    button->move(x, y);
    return button;
}

void TaskWidget::init()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TaskWidget"));
    setWindowTitle(QStringLiteral("TaskWidget"));
    resize(280, 122);
    const QFont font = fontmanager::get_instance()->getNormalFont();

    auto* sync = new QLabel(this);
    sync->setObjectName(QStringLiteral("lSync"));
    sync->setGeometry(3, 49, 15, 13);
    sync->setPixmap(QPixmap(QStringLiteral(":/syncpic.png")));
    sync->setScaledContents(true);

    auto label = [this, &font](const char* name, const QRect& geometry, const char* key) {
        auto* made = new QLabel(this);
        made->setObjectName(QString::fromLatin1(name));
        made->setGeometry(geometry);
        made->setFont(font);
        made->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        made->setTextFormat(Qt::PlainText);
        const QString caption = text(key);
        QtMiscMethods::adapt_container_for_text_width(caption, *made, 5);
        QtMiscMethods::adapt_container_for_text_height(caption, *made, 0);
        made->setText(caption);
        return made;
    };
    // Fields are disabled for good: text gets in through the choosers or a saved task, not by
    // typing. Qt keeps a child that was disabled explicitly in that state even when its parent is
    // enabled again.
    auto field = [this, &font](const char* name, const QRect& geometry) {
        auto* made = new TolvaneLineEdit(this);
        made->setObjectName(QString::fromLatin1(name));
        made->setGeometry(geometry);
        made->setFont(font);
        made->setEnabled(false);
        return made;
    };
    local_label = label("lLocalFolder", QRect(20, 3, 221, 20), "TV_GUI_TASK_LOCALFOLDER");
    local_field = field("leLocalFolder", QRect(20, 24, 221, 20));
    remote_label = label("lRemoteFolder", QRect(20, 46, 221, 21), "TV_GUI_TASK_REMOTEFOLDER");
    remote_field = field("leRemoteFolder", QRect(20, 68, 221, 20));
    // The fields take their height from the label texts, so the labels have to be made first.
    QtMiscMethods::adapt_container_for_text_height(local_label->text(), *local_field, 0);
    QtMiscMethods::adapt_container_for_text_height(remote_label->text(), *remote_field, 0);
    std::vector<QWidget*> labels{local_label, remote_label};
    QtMiscMethods::unify_font_size(labels);
    std::vector<QWidget*> fields{local_field, remote_field};
    QtMiscMethods::unify_font_size(fields);

    // The buttons are created after this and therefore lie above these widgets where they overlap.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{local_label, remote_label, sync, local_field, remote_field})
        widget->raise();
    local_button = small_button("bLocalFolder", 241, 24);
    remote_button = small_button("bRemoteFolder", 241, 68);
    delete_button = small_button("bDelete", 220, 46);
    delete_button->setToolTip(text("TV_GUI_TOOLTIP_DELETE_TASK"));
    connect(delete_button, &TolvaneButton::clicked, this, &TaskWidget::bDeleteTask);
}

void TaskWidget::bChooseLocalDir()
{
    emit localDirectoryClicked();
    const QStringList desktops = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation);
    const QString start = desktops.isEmpty() ? QString() : desktops.first();
    const QString chosen =
        QtMiscMethods::choose_folder(nullptr, text("TV_GUI_CHOOSE_LOCAL_FOLDER_TITLE"), start);
    if (chosen.isEmpty())
        return;
    const std::string path = chosen.toStdString();
    // The whole local path is tested here, while the remote chooser tests the last folder name
    // alone. A refusal leaves the earlier choice in place.
    if (sync_filter::is_ignored_folder_for_upload(path)) {
        refuse_folder();
        return;
    }
    show_start(local_field, chosen);
    local_field->setToolTip(chosen);
    task_.localPath = path;
    emit localDirectoryChosen();
}

void TaskWidget::bChooseRemoteDir()
{
    emit remoteDirectoryClicked();
    // exec() below runs an event loop, so another click can arrive while the dialog is open; it
    // must not open a second one.
    if (chooser != nullptr)
        return;
    // The row may go while the chooser's own event loop runs.
    const QPointer<TaskWidget> self(this);
    auto* opened = new ChooseRemoteFolderModal(apimanager::get_instance()->get_api(), this);
    chooser = opened;
    const int result = opened->exec();
    // The dialog is a child of the row, so it has gone with it, and neither opened nor a member
    // may be touched any more.
    if (self.isNull())
        return;
    if (result == QDialog::Accepted) {
        long long id = 0;
        std::string path;
        opened->get_selected_directory(id, path);
        // Cuts out the last folder name: in "/Work/Plans" the last slash is at 5, so the name
        // starts at 6 and is "Plans". Without a slash, npos + 1 wraps to 0 and the whole path is
        // the name.
        const std::string name = path.substr(path.find_last_of('/') + 1);
        if (sync_filter::is_ignored_folder_for_download(name)) {
            refuse_folder();
        } else {
            const QString shown = QString::fromStdString(path);
            show_start(remote_field, shown);
            remote_field->setToolTip(shown);
            task_.remoteId = id;
            task_.remoteName = path;
            // The dialog is deleted and chooser cleared before the signal, so a listener finds the
            // row ready for another choice. The return keeps the cleanup below from deleting the
            // dialog twice.
            delete opened;
            chooser = nullptr;
            emit remoteDirectoryChosen();
            return;
        }
    }
    delete opened;
    chooser = nullptr;
}

void TaskWidget::bDeleteTask()
{
    // Sending the id instead of a pointer keeps a queued request harmless once the row is gone:
    // the list then finds no match. A widget without an item sends nothing.
    if (item_ != nullptr)
        emit sendDeleteRequest(item_->row_id());
}

void TaskWidget::reset_fields()
{
    task_.localPath.clear();
    task_.remoteName.clear();
    task_.remoteId = 0;
    for (TolvaneLineEdit* field : {local_field, remote_field}) {
        field->clear();
        field->setToolTip(QString());
    }
}

// Hides QWidget::setEnabled(), which is not virtual, so a call through a QWidget pointer skips the
// repolish. The base call comes first because the style rules must see the new state.
void TaskWidget::setEnabled(bool enabled)
{
    QWidget::setEnabled(enabled);
    repolish_row_part(local_button);
    repolish_row_part(remote_button);
    repolish_row_part(local_field);
    repolish_row_part(remote_field);
}

// The value is stored as a string property, which a style sheet selector can match once the label
// is repolished.
void TaskWidget::set_label_properties(const std::string& name, const std::string& value)
{
    for (QLabel* label : {local_label, remote_label}) {
        label->setProperty(name.c_str(), QString::fromStdString(value));
        repolish_row_part(label);
    }
}

// Qt does not paint a style sheet background for a plain QWidget subclass by itself; drawing
// PE_Widget here makes it appear.
void TaskWidget::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
