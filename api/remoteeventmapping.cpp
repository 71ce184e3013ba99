/*
 * Translates the action and type strings of a remote event through two constant tables: find()
 * yields a full Row, find_raw() a raw event type. Both use first_match(), which goes from top to
 * bottom and stops at the first hit, so the order of the rows is part of the logic. Strings are
 * compared exactly, case included. A pair that matches no row gives null or false.
 */
#include "api/remoteeventmapping.h"

#include <cstring>
#include <iterator>

namespace remoteeventmapping {

namespace {

using E = RemoteEventEntity;

// A row with a null type takes whatever type is left, so it must stand below the specific rows of
// its action. REINIT_TV with "local" passes the "remote" row and stops at ReinitLocal; with
// another type it falls through to ReinitBoth, which would hide both if it stood first. A row with
// E::None is still a hit: find() returns it, so a caller can tell a listed event without an entity
// type from an unknown one.
const Row rows[] = {
    {"NEW", "Fichier", E::AddFile, E::NoSpecial, false, 1, "ajout_fichier", false},
    {"NEW", "Dossier", E::AddDir, E::NoSpecial, false, 1, "ajout_dossier", false},
    {"EDIT", "Fichier", E::ModFile, E::NoSpecial, false, 1, "mod_fichier", false},
    {"EDIT", "Dossier", E::ModDir, E::NoSpecial, false, 1, "mod_dossier", false},
    {"DELETE", "Fichier", E::DelFile, E::NoSpecial, false, 1, "suppr_fichier", false},
    {"DELETE", "Dossier", E::DelDir, E::NoSpecial, false, 1, "suppr_dossier", false},
    {"NEW", "Lock", E::Lock, E::NoSpecial, false, 1, "verrouillage", false},
    {"DELETE", "Lock", E::Unlock, E::NoSpecial, false, 1, "deverrouillage", false},
    {"UPLOAD_REPORT", nullptr, E::Report, E::BugReport, true, 1, "envoi_rapport", true},
    {"NEW", "Droit", E::AddRights, E::NoSpecial, false, 1, "ajout_droit", false},
    {"EDIT", "Droit", E::ModRights, E::NoSpecial, false, 1, "mod_droit", false},
    {"DELETE", "Droit", E::DelRights, E::NoSpecial, false, 1, "suppr_droit", false},
    {"DELETE", "Utilisateur", E::DelUser, E::NoSpecial, false, 1, "suppr_utilisateur", false},
    {"EDIT", "Utilisateur", E::ModUser, E::NoSpecial, false, 1, "mod_utilisateur", false},
    {"DELETE", "ContenuUtilisateur", E::DelUserContent, E::NoSpecial, false, 1, "suppr_contenu_utilisateur",
     false},
    {"DOWNLOAD_FILE_REQUEST", "Fichier", E::AddFile, E::NoSpecial, true, 1,
     "requete_telechargement->ajout_fichier", false},
    {"DOWNLOAD_FILE_REQUEST", nullptr, E::None, E::NoSpecial, false, 1, "requete_telechargement->?", false},
    {"CLEAN_REQUEST", "Clean", E::CleanRights, E::NoSpecial, false, 1, "nettoyage_droit", false},
    {"CLEAN_REQUEST", "Reset", E::ResetRights, E::NoSpecial, false, 1, "reset_droit", false},
    {"CO_CALC", "move_to", E::None, E::NoSpecial, false, 1, "co_calc(non géré)", false},
    {"TOLVANE_PAUSE", "END", E::Pause, E::PauseEnd, false, 1, "pause(fin)", true},
    {"TOLVANE_PAUSE", nullptr, E::Pause, E::NoSpecial, false, 1, "pause", true},
    {"UPLOAD_FILE_REQUEST", nullptr, E::UploadRequest, E::NoSpecial, true, 1, "envoi_fichier", true},
    {"TOLVANE_MAX_THREAD", nullptr, E::None, E::NoSpecial, false, 1, "max_thread(non géré)", false},
    {"REINIT_TV", "remote", E::Reinit, E::ReinitRemote, true, 1, "reinit(remote)", true},
    {"REINIT_TV", "local", E::Reinit, E::ReinitLocal, true, 1, "reinit(local)", true},
    {"REINIT_TV", nullptr, E::Reinit, E::ReinitBoth, true, 1, "reinit(bidir)", true},
    {"FULLREINIT_TV", nullptr, E::FullReinit, E::NoSpecial, true, 1, "reinit(full)", true},
    {"RESTART_TV", nullptr, E::Restart, E::NoSpecial, true, 0, "redemarrage", true},
    {"PARTIAL_SYNC", "NO_REC", E::PartialSync, E::NonRecursivePartialSync, true, 1,
     "sync_partielle(non recursive)", false},
    {"PARTIAL_SYNC", nullptr, E::PartialSync, E::RecursivePartialSync, true, 1, "sync_partielle(recursive)",
     false},
    {"LOCAL_PARTIAL_SYNC", "NO_REC", E::LocalPartialSync, E::NonRecursivePartialSync, true, 1,
     "sync_partielle_locale(non recursive)", false},
    {"LOCAL_PARTIAL_SYNC", nullptr, E::LocalPartialSync, E::RecursivePartialSync, true, 1,
     "sync_partielle_locale(recursive)", false},
    {"DELETE_TEMP_FILES", nullptr, E::DeleteTempFiles, E::NoSpecial, true, 1, "suppr_temp", true},
};

// The action and type members carry the same names as in Row, which is what lets first_match()
// serve both tables.
struct RawRow
{
    const char* action;
    const char* type; // null: any type
    raweventtype::raweventtype raw_type;
};

// This table has its own keys and must be maintained apart from the one above: CLEAN_REQUEST is
// matched with "clean" here and "Clean" there, and UPLOAD_REPORT needs the type "SupportTolvane"
// here while any type will do there. Some actions, such as PARTIAL_SYNC, have a Row but no raw
// type.
const RawRow raw_rows[] = {
    {"NEW", "Fichier", raweventtype::created_remote_file},
    {"NEW", "Dossier", raweventtype::created_remote_folder},
    {"EDIT", "Fichier", raweventtype::modified_remote_file},
    {"EDIT", "Dossier", raweventtype::modified_remote_folder},
    {"DELETE", "Fichier", raweventtype::deleted_remote_file},
    {"DELETE", "Dossier", raweventtype::deleted_remote_folder},
    {"NEW", "Lock", raweventtype::locked_remote_file},
    {"DELETE", "Lock", raweventtype::unlocked_remote_file},
    {"UPLOAD_REPORT", "SupportTolvane", raweventtype::bug_report_request},
    {"NEW", "Droit", raweventtype::created_rights},
    {"EDIT", "Droit", raweventtype::modified_rights},
    {"DELETE", "Droit", raweventtype::deleted_rights},
    {"DELETE", "Utilisateur", raweventtype::delete_user},
    {"DELETE", "ContenuUtilisateur", raweventtype::delete_user_content},
    {"UPLOAD_FILE_REQUEST", nullptr, raweventtype::file_upload_request},
    {"CLEAN_REQUEST", "clean", raweventtype::clean_rights},
    {"CLEAN_REQUEST", "reset", raweventtype::reset_rights},
};

template <class R>
const R* first_match(const R* begin, const R* end, const std::string& action, const std::string& type)
{
    // The null test has to come before the comparison, because comparing a std::string with a null
    // pointer is undefined. The action has no such test, so each row must name one.
    for (const R* row = begin; row != end; ++row)
        if (action == row->action && (row->type == nullptr || type == row->type))
            return row;
    return nullptr;
}

} // namespace

const Row* find(const std::string& action, const std::string& type)
{
    // The result points into the constant table: it stays valid for the whole run and must not be
    // deleted.
    return first_match(std::begin(rows), std::end(rows), action, type);
}

bool find_raw(const std::string& action, const std::string& type, raweventtype::raweventtype& out)
{
    const RawRow* row = first_match(std::begin(raw_rows), std::end(raw_rows), action, type);
    if (!row)
        return false;
    // Written only on a hit; after false the caller's variable still holds its earlier value.
    out = row->raw_type;
    return true;
}

} // namespace remoteeventmapping
