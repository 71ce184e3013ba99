/*
 * Downloads the account picture into a file and turns that file into a disc for display. The file
 * is all the two sides share: requestPicture() writes it, getPicture() and exists() look at the
 * same path, so after a refused download an earlier picture stays in use.
 */
#include "api/profilepicture.h"

#include "MiscClasses/appfilesystem.h"
#include "api/apifunctions.h"
#include "api/apimanager.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "resources/resources_init.h"

#include <QBrush>
#include <QFileInfo>
#include <QPainter>
#include <QPen>

#include <memory>

void apifunctions::saveProfilePicture(const QString& path) const
{
    std::unique_ptr<http_response> response(api_client.request(
        "/api/account/picture", http_client::GET, nullptr, "", nullptr, basic_http_client::JSON));
    if (response->result != 0 || response->http_code != 200)
        return;
    // Only into a folder of ours; the file is replaced by a rename, so a
    // link planted at its place is replaced, never written through.
    const std::string file = path.toStdString();
    if (!platform::ensure_private_directory(QFileInfo(path).absolutePath().toStdString()))
        return;
    platform::write_file_atomically(file, response->body, 0600);
}

void ProfilePicture::requestPicture()
{
    apimanager::get_instance()->get_api().saveProfilePicture(filesystem::getProfilePicturePath());
}

QImage ProfilePicture::toDisc(const QImage& picture)
{
    if (picture.isNull())
        return QImage();
    // The format needs an alpha channel for the corners, even when the source picture has none.
    QImage disc(picture.width(), picture.height(), QImage::Format_ARGB32);
    disc.fill(Qt::transparent);
    QPainter painter(&disc);
    // As a brush the picture fills the ellipse from the same origin, pixel on pixel; the
    // transparent pen leaves no outline.
    painter.setBrush(QBrush(picture));
    QPen pen(Qt::transparent);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawEllipse(0, 0, picture.width(), picture.height());
    painter.end();
    return disc;
}

QImage ProfilePicture::getPicture()
{
    const QImage picture(filesystem::getProfilePicturePath());
    if (picture.isNull()) {
        // The resources must be registered before a ":/" path can be read.
        init_ruved_resources();
        return QImage(":/icons/user-active");
    }
    return toDisc(picture);
}

bool ProfilePicture::exists()
{
    return QFileInfo::exists(filesystem::getProfilePicturePath());
}
