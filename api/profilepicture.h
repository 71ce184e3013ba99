#pragma once

#include <QImage>

// The signed-in user's picture as the menu shows it: downloaded from the
// platform into the private temporary folder, shown as a disc.
class ProfilePicture
{
public:
    ProfilePicture() = delete;

    // Downloads the account picture with a copy of the shared client.
    static void requestPicture();
    // The picture inside the ellipse of its own size, corners transparent;
    // the ":/icons/user-active" icon when there is no readable picture.
    static QImage getPicture();
    // True when a picture file exists, whatever it holds.
    static bool exists();
    // The disc made from an image (null in, null out).
    static QImage toDisc(const QImage& picture);
};
