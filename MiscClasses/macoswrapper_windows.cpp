// Dialogs and windows of the desktop bridge (main thread only).
#include "MiscClasses/macoswrapper.h"

#include "platform/paths.h"
#include "platform/services.h"

#include <QDebug>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QMessageLogger>
#include <QString>
#include <QSysInfo>
#include <QUrl>

namespace {

// Names a fixed source for the messages in place of the real file path. The caller passes its own
// line and function, because __LINE__ in here would give the same number for each message.
QMessageLogger bridge_log(int line, const char* function)
{
    return QMessageLogger("MiscClasses/macoswrapper", line, function);
}

// Drops one title-bar button; true when the window had it.
bool drop_button(QDialog* dialog, Qt::WindowType hint)
{
    if (!dialog->windowFlags().testFlag(hint))
        return false;
    // setWindowFlags hides a window that is on screen, so its visibility is read beforehand and
    // the dialog is shown again afterwards.
    const bool visible = dialog->isVisible();
    // Explicit hints count only with CustomizeWindowHint.
    dialog->setWindowFlags((dialog->windowFlags() | Qt::CustomizeWindowHint) & ~hint);
    if (visible)
        dialog->show();
    return true;
}

} // namespace

QString macoswrapper::getOSVersion()
{
    return QSysInfo::prettyProductName();
}

void macoswrapper::open_document(const std::string& path)
{
    platform::services().desktop()->open_url(
        QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString());
}

// Blocks in a nested event loop until the user decides. A cancelled panel and a selection of other
// than one folder both give "".
std::string macoswrapper::choose_folder(const std::string& title, const std::string& start_directory)
{
    QFileDialog panel;
    if (!title.empty())
        panel.setWindowTitle(QString::fromStdString(title));
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly, true);
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    if (!start_directory.empty()) {
        std::string start = start_directory;
        // Qt does not expand "~" itself. With "/home/u" as the home folder, "~/Docs" opens at
        // "/home/u/Docs".
        if (start[0] == '~')
            start = get_user_directory() + start.substr(1);
        panel.setDirectory(QString::fromStdString(start));
    }
    if (panel.exec() != QDialog::Accepted)
        return std::string();
    const QStringList chosen = panel.selectedFiles();
    if (chosen.size() != 1)
        return std::string();
    return platform::to_nfc(chosen.front().toStdString());
}

void macoswrapper::show_message_box(const std::string& title, const std::string& text)
{
    QMessageBox box;
    // The title becomes the main text of the box, with the other text below it; the window's
    // caption is not set.
    box.setText(QString::fromStdString(title));
    box.setInformativeText(QString::fromStdString(text));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void macoswrapper::removeZoomButton(QDialog* dialog)
{
    if (!dialog) {
        bridge_log(__LINE__, Q_FUNC_INFO).debug() << "[macoswrapper] Dialog or its window handle is invalid.";
        return;
    }
    if (drop_button(dialog, Qt::WindowMaximizeButtonHint))
        bridge_log(__LINE__, Q_FUNC_INFO).debug() << "[macoswrapper] Zoom button hidden successfully.";
    else
        bridge_log(__LINE__, Q_FUNC_INFO).debug() << "[macoswrapper] Failed to retrieve zoom button.";
}

void macoswrapper::removeAllWindowButtons(QDialog* dialog)
{
    if (!dialog) {
        bridge_log(__LINE__, Q_FUNC_INFO).debug() << "[macoswrapper] Dialog or its window handle is invalid.";
        return;
    }
    // Close, minimise and zoom, numbered as the title bar orders them.
    const Qt::WindowType buttons[] = {Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
                                      Qt::WindowMaximizeButtonHint};
    // The printed numbers count from 0: close is 0, minimise 1, zoom 2. A button the dialog lacks
    // is passed over without a message, and the others are still tried.
    for (int number = 0; number < 3; ++number)
        if (drop_button(dialog, buttons[number]))
            bridge_log(__LINE__, Q_FUNC_INFO).debug()
                << "[macoswrapper] Button" << number << "hidden successfully.";
}
