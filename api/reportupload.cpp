/*
 * Sends a support report to the platform and decides, file by file, whether the content goes as it
 * is, goes masked or stays behind. upload() checks its arguments, walks down three remote folder
 * levels, lists the local files and passes each to send_report_file with the secret forms computed
 * once. That step reads the file, unpacks an archive for scanning, and hands upload_file either
 * the original path or a masked scratch copy. A refused file is logged and skipped, while a failed
 * transfer ends the whole upload. holds_secret applies the same reading and configuration checks
 * without sending anything.
 */
#include "api/reportupload.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/md5methods.h"
#include "MiscClasses/osintegration.h"
#include "MiscClasses/tolvaneconstants.h"
#include "api/reportcontent.h"
#include "api/supportcredentials.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "platform/fd_guard.h"
#include "platform/paths.h"
#include "storage/configurationmanager.h"

#include <QByteArray>
#include <QString>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace {

void log_line(const QString& text)
{
    logger::get_instance()->log(text.toStdString(), LoggingLevel::INFO, guilogging::NO_GUI);
}

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// One folder level: its id, or 0 with the result code in `code`.
long long folder_level(const reportuploadoperations& operations, const std::string& name, long long parent,
                       int& code)
{
    // acceptExisting is true, so a folder left by an earlier report is reused instead of failing
    // the upload.
    const std::pair<FolderInfoCustom*, ApiResponse> made =
        operations.create_folder(name, parent, true, nullptr, false);
    // The operation gives ownership to its caller. A null folder becomes id 0, which upload()
    // treats as failure whatever `code` says.
    std::unique_ptr<FolderInfoCustom> folder(made.first);
    code = static_cast<int>(made.second);
    return folder ? folder->id : 0;
}

// Fills `files` with the paths to send. One entry that cannot be listed or examined fails the
// whole list, so a report is not sent with a silent gap; entries that are not regular files are
// left out without an error.
bool list_files(const std::string& report, bool isFolder, std::vector<std::string>& files)
{
    if (!isFolder) {
        files.push_back(report);
        return true;
    }
    std::vector<boost::filesystem::path> entries;
    try {
        // directory_iterator throws when the folder cannot be opened or read, so the walk is
        // finished inside the try before any entry is examined.
        for (const auto& entry : boost::filesystem::directory_iterator(conversions::utf8_to_path(report)))
            entries.push_back(entry.path());
    } catch (const std::exception&) {
        log_line(QString("[LOG] erreur export : impossible de lister le contenu de '%1'").arg(q(report)));
        return false;
    }
    for (const boost::filesystem::path& entry : entries) {
        bool error = false;
        const bool regular = genericfilesystem::is_file(entry, &error);
        if (error) {
            log_line(QString("[LOG] erreur export : impossible de verifier si '%1' est un fichier")
                         .arg(q(conversions::path_to_utf8(entry))));
            return false;
        }
        if (regular)
            files.push_back(conversions::path_to_utf8(entry));
    }
    return true;
}

// Sends `path` under the name of `shown` (the report file it stands for).
bool upload_file(const reportuploadoperations& operations, const std::string& path, long long folder,
                 const std::string& shown)
{
    const QString local = q(shown);
    // Hashed from the file actually sent, so a masked copy is compared by its own MD5 and not by
    // that of the report file it replaces.
    const std::string md5 = md5methods::hash(path);
    if (md5.empty()) {
        log_line(QString("[LOG] erreur export : echec calcul md5 '%1'").arg(local));
        return false;
    }
    // The remote name comes from `shown`: a masked copy has a random local name that would mean
    // nothing to the reader of the report.
    std::unique_ptr<FileInfoCustom> created(
        operations.create_empty_file(genericfilesystem::get_file_name(shown), folder, md5).first);
    if (!created) {
        log_line(QString("[LOG] erreur export : impossible de creer le fichier distant '%1'").arg(local));
        return false;
    }
    if (created->hash == md5)
        return true; // the platform already holds this content
    // The hash differed, so the entry does not have this content yet and the bytes must be sent.
    std::unique_ptr<FileInfoCustom> sent(operations.modify_file(path, created->id));
    if (!sent) {
        // Removes the entry, so the remote folder does not show a file whose content never
        // arrived.
        operations.delete_file(created->id);
        log_line(QString("[LOG] erreur export : impossible de modifier le fichier distant '%1'").arg(local));
        return false;
    }
    // The platform's hash of what it received is the proof of a complete transfer; on a mismatch
    // the entry is deleted as well.
    if (sent->hash != md5) {
        operations.delete_file(created->id);
        log_line(QString("[LOG] erreur export : md5 local et distant diff?rents pour '%1'").arg(local));
        return false;
    }
    return true;
}

const std::string& archive_extension = tolvaneconstants::REPORT_ARCHIVE_EXTENSION;

// The comparison is strict: a name that consists of the ending alone does not match, so base_name
// never strips a name down to nothing.
bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Loads the file as raw bytes, without newline translation, since the signature checks and the
// scan need them unchanged. An empty file succeeds with empty content; false means that it could
// not be opened or read.
bool read_whole(const std::string& path, std::string& content)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    content = bytes.str();
    return !in.bad();
}

bool is_sqlite(const std::string& content)
{
    return reportcontent::is_sqlite_database(content) || reportcontent::is_sqlite_journal(content);
}

// The text the secret scan reads: an archive's packed content, or the file
// itself. False for an archive that does not unpack (it cannot be checked).
bool scanned_text(const std::string& path, const std::string& content, std::string& text)
{
    if (!ends_with(genericfilesystem::get_file_name(path), archive_extension)) {
        text = content;
        return true;
    }
    // fromRawData wraps the buffer without copying it, so `content` must stay alive and unchanged
    // during the call.
    const QByteArray unpacked =
        qUncompress(QByteArray::fromRawData(content.data(), static_cast<int>(content.size())));
    // qUncompress reports failure as an empty array, so an archive that unpacks to nothing is
    // treated as unreadable too. A zero-length archive file passes, with empty text.
    if (unpacked.isEmpty() && !content.empty())
        return false;
    text = unpacked.toStdString();
    return true;
}

std::string base_name(const std::string& path)
{
    // Drops the archive ending, so a compressed file is compared under the name it had before
    // packing.
    std::string name = genericfilesystem::get_file_name(path);
    if (ends_with(name, archive_extension))
        name.erase(name.size() - archive_extension.size());
    return name;
}

// Goes by name alone. Recent configuration pages may sit in these side files, and their content
// cannot be checked for redaction as the database can.
bool named_as_configuration_journal(const std::string& path)
{
    const std::string name = base_name(path);
    const std::string& database = tolvaneconstants::CONFIG_DB_NAME;
    return name == database + "-journal" || name == database + "-wal" || name == database + "-shm";
}

// The configuration database, by name or by content, goes only as the
// report's redacted copy; its journals never go.
bool unredacted_configuration(const std::string& path, const std::string& text)
{
    if (named_as_configuration_journal(path))
        return true;
    // Either test is enough: the name catches a damaged database, the content a renamed one.
    // `text` must already be unpacked, or a compressed database would not be recognised. A file
    // with the database's name that is not SQLite fails the redaction check and is held back.
    const bool configuration =
        base_name(path) == tolvaneconstants::CONFIG_DB_NAME || reportcontent::is_configuration_database(text);
    return configuration && !reportcontent::is_redacted_configuration(text);
}

// Sends one report file: as it is when it holds no secret, a text file with
// its secrets masked, and nothing at all for a database or other binary
// content that holds one. False only when the upload itself failed.
bool send_report_file(const reportuploadoperations& operations, const std::string& path, long long folder,
                      const std::vector<std::string>& forms)
{
    // Returns true although nothing was sent: holding a file back is a normal outcome, and
    // upload() goes on with the next one.
    const auto refuse = [&path] {
        log_line(
            QString("[LOG] export : fichier non envoye, il contient des donnees secretes '%1'").arg(q(path)));
        return true;
    };
    std::string content;
    std::string text;
    if (!read_whole(path, content))
        return upload_file(operations, path, folder, path); // reports the unreadable file
    // The order matters: scanned_text fills `text`, which the configuration check then reads. This
    // check comes before the scan for secrets because an unredacted database is refused even when
    // none of the current secrets is found in it.
    if (!scanned_text(path, content, text) || unredacted_configuration(path, text))
        return refuse();
    if (!reportcontent::contains_any(text, forms))
        return upload_file(operations, path, folder, path);
    // Masking changes lengths, which would shift offsets and corrupt a binary format. A zero byte
    // is taken as the sign of binary content.
    if (is_sqlite(text) || text.find('\0') != std::string::npos)
        return refuse();
    std::string masked = reportupload::redact(text, forms);
    if (ends_with(genericfilesystem::get_file_name(path), archive_extension)) {
        // The scan ran on unpacked text, so the masked text is packed again to match the archive
        // ending it is sent under.
        const QByteArray packed = qCompress(QByteArray::fromStdString(masked));
        masked.assign(packed.constData(), static_cast<std::size_t>(packed.size()));
    }
    // Lives until upload_file has returned, since both the hash and the transfer read it from
    // disk. If it cannot be written, the file is held back and the original is not sent in its
    // place.
    const reportcontent::scratch_file copy(masked);
    if (!copy.ok())
        return refuse();
    log_line(QString("[LOG] export : donnees secretes masquees dans '%1'").arg(q(path)));
    return upload_file(operations, copy.path(), folder, path);
}

} // namespace

namespace reportupload {

// Answers true whenever the content cannot be judged, so an unreadable file counts as secret.
// send_report_file differs here: it passes such a file to upload_file, where the failing hash is
// logged and ends the upload.
bool holds_secret(const std::string& path, const std::vector<std::string>& secrets)
{
    std::string content;
    std::string text;
    if (!read_whole(path, content) || !scanned_text(path, content, text) ||
        unredacted_configuration(path, text))
        return true;
    return reportcontent::contains_any(text, stored_forms(secrets));
}

// Produces up to three forms for each secret: plain, encoded, and encoded without its closing '='
// signs. If encoding fails, only the plain form is searched for.
std::vector<std::string> stored_forms(const std::vector<std::string>& secrets)
{
    std::vector<std::string> forms;
    for (const std::string& secret : secrets) {
        if (secret.empty())
            continue;
        forms.push_back(secret);
        // The configuration database keeps tokens and passwords encoded.
        std::string encoded;
        if (osintegration::crypt_for_user(secret, encoded)) {
            forms.push_back(encoded);
            // Padding may be missing where the value was copied. For an encoded value "YWI=" both
            // "YWI=" and "YWI" are kept.
            while (!encoded.empty() && encoded.back() == '=')
                encoded.pop_back();
            forms.push_back(encoded);
        }
    }
    // redact() relies on this order. With "YWI" first, "YWI=" would become "********=" and leave a
    // trace of the longer form.
    std::sort(forms.begin(), forms.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
    // An encoded value that was empty or all padding leaves an empty form behind, which would
    // match at every position.
    forms.erase(std::remove(forms.begin(), forms.end(), std::string()), forms.end());
    return forms;
}

std::string redact(const std::string& text, const std::vector<std::string>& forms)
{
    std::string out = text;
    // Longest first, so a shorter secret inside a longer one leaves nothing behind.
    for (const std::string& form : forms) {
        if (form.empty())
            continue;
        // Resumes after the 8 characters of the mask, so the mask itself is not searched again for
        // this form. With form "abc", "xabcabc" matches at 1, becomes "x********abc", and the next
        // search from 9 finds the second one.
        for (std::size_t at = out.find(form); at != std::string::npos; at = out.find(form, at + 8))
            out.replace(at, form.size(), "********");
    }
    return out;
}

// Works on a copy of the configuration. Besides the two tokens and the proxy password it includes
// the support account's password, which does not come from that configuration.
std::vector<std::string> current_secrets()
{
    const userconfig config = configurationmanager::get_instance()->get_config();
    std::vector<std::string> secrets;
    // Every length counts: a short password is still a password.
    for (const std::string& secret :
         {config.access_token, config.refresh_token, config.proxy.proxypass, supportcredentials::password()})
        if (!secret.empty())
            secrets.push_back(secret);
    return secrets;
}

// Nothing remote is touched until all arguments have passed. There is no rollback: folders and
// files created before a failure stay on the platform.
bool upload(const reportuploadoperations& operations, const std::string& report, bool isFolder,
            long long parentId, const std::string& platform, const std::string& user,
            const std::string& folderName)
{
    if (FolderInfoCustom::isVirtualFolder(parentId)) {
        log_line(QString("[LOG] erreur export : le dossier id=%1 est un dossier virtuel").arg(parentId));
        // Zero makes the check below reject the upload, so a virtual parent logs its own line
        // first and then the general one.
        parentId = 0;
    }
    if (report.empty()) {
        log_line("[LOG] erreur export : le dossier de rapport n'est pas defini");
        return false;
    }
    if (parentId == 0) {
        log_line("[LOG] erreur export : ID dossier invalide");
        return false;
    }
    if (platform.empty()) {
        log_line("[LOG] erreur export : la plateforme n'est pas defini");
        return false;
    }
    if (user.empty()) {
        log_line("[LOG] erreur export : le nom d'utilisateur n'est pas defini");
        return false;
    }
    if (folderName.empty()) {
        log_line("[LOG] erreur export : le nom du dossier n'est pas defini");
        return false;
    }
    int code = 0;
    const long long first = folder_level(operations, platform, parentId, code);
    if (first == 0) {
        log_line(
            QString("[LOG] erreur export : impossible de recupere ou cree le dossier distant '%1', cause=%2")
                .arg(q(platform), QString::number(code)));
        return false;
    }
    const long long second = folder_level(operations, user, first, code);
    if (second == 0) {
        // The form of arg() with several strings fills its placeholders in one pass, so a user
        // name containing "%3" is not taken for a placeholder.
        log_line(
            QString(
                "[LOG] erreur export : impossible de recupere ou cree le dossier distant '%1/%2', cause=%3")
                .arg(q(platform), q(user), QString::number(code)));
        return false;
    }
    const long long folder = folder_level(operations, folderName, second, code);
    if (folder == 0) {
        log_line(QString("[LOG] erreur export : impossible de recuperer ou cree le dossier distant "
                         "'%1/%2/%3', cause=%4")
                     .arg(q(platform), q(user), q(folderName), QString::number(code)));
        return false;
    }

    std::vector<std::string> files;
    if (!list_files(report, isFolder, files))
        return false;
    // Computed before the loop, so the secrets are encoded once and not again for each file.
    const std::vector<std::string> forms = stored_forms(current_secrets());
    for (const std::string& path : files)
        if (!send_report_file(operations, path, folder, forms))
            return false;
    return true;
}

} // namespace reportupload
