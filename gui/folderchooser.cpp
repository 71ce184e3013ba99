/*
 * Holds one replaceable folder chooser behind a mutex and implements the default one with a modal
 * dialog.
 */
#include "gui/folderchooser.h"

#include <QDir>
#include <QFileDialog>
#include <mutex>

namespace {

std::mutex chooser_mutex;
// Created on first use. Callers hold chooser_mutex while they use the returned reference.
std::shared_ptr<folder_chooser>& chooser_slot()
{
    static std::shared_ptr<folder_chooser> slot = std::make_shared<qt_folder_chooser>();
    return slot;
}

} // namespace

QString expand_home(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    // Keeps the slash: with the home folder /home/u, "~/docs" becomes /home/u/docs. "~name" stays
    // unchanged.
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

QString qt_folder_chooser::choose(QWidget* parent, const QString& title, const QString& start_folder)
{
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!title.isEmpty())
        dialog.setWindowTitle(title);
    if (!start_folder.isEmpty())
        dialog.setDirectory(expand_home(start_folder));
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.size() != 1)
        return QString();
    return chosen.front();
}

std::shared_ptr<folder_chooser> current_folder_chooser()
{
    // The returned copy shares ownership, so a chooser in use outlives its replacement in the
    // slot.
    std::lock_guard<std::mutex> lock(chooser_mutex);
    return chooser_slot();
}

void set_folder_chooser(std::shared_ptr<folder_chooser> chooser)
{
    std::lock_guard<std::mutex> lock(chooser_mutex);
    chooser_slot() = chooser ? std::move(chooser) : std::make_shared<qt_folder_chooser>();
}
