#pragma once

#include <QString>
#include <memory>

class QWidget;

// Asks the user for one folder. The program's chooser is a Qt dialog;
// tests install a double with set_folder_chooser.
class folder_chooser
{
public:
    virtual ~folder_chooser() = default;
    // The chosen folder, or "" when cancelled.
    virtual QString choose(QWidget* parent, const QString& title, const QString& start_folder) = 0;
};

// Qt's own (non-native) folder dialog: folders only, one selection, folder
// creation allowed, "~" in the start folder expanded.
class qt_folder_chooser : public folder_chooser
{
public:
    QString choose(QWidget* parent, const QString& title, const QString& start_folder) override;
};

// The chooser in use; a null argument puts the Qt dialog back.
std::shared_ptr<folder_chooser> current_folder_chooser();
void set_folder_chooser(std::shared_ptr<folder_chooser> chooser);

// "~" or "~/..." made absolute on the home folder; anything else unchanged.
QString expand_home(const QString& path);
