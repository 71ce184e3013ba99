/*
 * Fills a message box description with translated texts, runs the box modally and turns its result
 * into a yes or no.
 */
#include "gui/shell/updatequestion.h"

#include "MiscClasses/internationalizationmanager.h"
#include "gui/shell/richtext.h"
#include "gui/shell/tolvanemessagebox.h"

namespace {

std::string update_text(const char* key)
{
    return internationalizationmanager::get_instance()->get_translation_for(key);
}

} // namespace

bool updatequestion::ask()
{
    msgbox_desc description;
    description.title = update_text("TV_UPDATE_AVAILABLE");
    // The box reads its text as rich text, so the plain translation is converted first.
    description.text =
        richtext::from_plain(QString::fromStdString(update_text("TV_UPDATE_PROMPT_INSTALL"))).toStdString();
    description.minimum_width = 400;
    description.buttons = {{update_text("TV_UPDATE_BUTTON_CANCEL"), 1, nullptr, 1},
                           {update_text("TV_UPDATE_BUTTON_INSTALL"), 0, nullptr, 0}};
    TolvaneMessageBox box(description, nullptr);
    // Anything but Accepted counts as no.
    return box.exec() == QDialog::Accepted;
}
