#include "MiscClasses/appfilesystem.h"
#include "api/profilepicture.h"
#include "resources/resources_init.h"
#include "tests/api/api_fixture.h"
#include "tests/support/file_mode.h"

#include <QBuffer>
#include <QColor>

#include <unistd.h>

namespace apitest {
namespace RUVED_UNITY_ID {
namespace {

std::string png_of(int width, int height, const QColor& colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

QImage fallback_icon()
{
    init_ruved_resources();
    return QImage(":/icons/user-active");
}

class ProfilePictureTest : public PlatformTest
{
protected:
    void give_picture(const std::string& bytes)
    {
        account.picture = bytes;
        platform.accounts().update(account);
    }
    std::string path() const { return filesystem::getProfilePicturePath().toStdString(); }
    void save() const { api->saveProfilePicture(filesystem::getProfilePicturePath()); }
};

TEST_F(ProfilePictureTest, WithoutAPictureTheFallbackIconIsShown)
{
    EXPECT_FALSE(ProfilePicture::exists());
    const QImage icon = fallback_icon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(ProfilePicture::getPicture(), icon);
}

TEST_F(ProfilePictureTest, SquarePictureBecomesADiscWithTransparentCorners)
{
    give_picture(png_of(40, 40, Qt::red));
    save();
    EXPECT_EQ(last_request().target, "/api/account/picture");
    EXPECT_EQ(last_request().header("Authorization"), "Bearer " + token);
    ASSERT_TRUE(ProfilePicture::exists());
    EXPECT_EQ(ruvedtest::mode_of(path()), 0600u);
    const QImage disc = ProfilePicture::getPicture();
    ASSERT_EQ(disc.size(), QSize(40, 40));
    EXPECT_EQ(disc.format(), QImage::Format_ARGB32);
    for (const QPoint corner : {QPoint(0, 0), QPoint(39, 0), QPoint(0, 39), QPoint(39, 39), QPoint(3, 3)})
        EXPECT_EQ(qAlpha(disc.pixel(corner)), 0) << corner.x() << "," << corner.y();
    EXPECT_EQ(disc.pixel(20, 20), QColor(Qt::red).rgba());
}

TEST_F(ProfilePictureTest, WidePictureBecomesAnOvalTouchingAllSides)
{
    give_picture(png_of(60, 30, Qt::blue));
    save();
    const QImage oval = ProfilePicture::getPicture();
    ASSERT_EQ(oval.size(), QSize(60, 30));
    EXPECT_EQ(qAlpha(oval.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(oval.pixel(59, 29)), 0);
    EXPECT_EQ(oval.pixel(30, 15), QColor(Qt::blue).rgba());
    EXPECT_EQ(oval.pixel(1, 15), QColor(Qt::blue).rgba());
    EXPECT_EQ(oval.pixel(58, 15), QColor(Qt::blue).rgba());
    EXPECT_EQ(oval.pixel(30, 1), QColor(Qt::blue).rgba());
    EXPECT_EQ(oval.pixel(30, 28), QColor(Qt::blue).rgba());
}

TEST_F(ProfilePictureTest, AnswerThatIsNoImageGivesTheFallbackIcon)
{
    give_picture("this is not an image");
    save();
    EXPECT_TRUE(ProfilePicture::exists());
    EXPECT_EQ(ProfilePicture::getPicture(), fallback_icon());
}

TEST_F(ProfilePictureTest, FailedDownloadLeavesThePreviousPicture)
{
    give_picture(png_of(8, 8, Qt::green));
    save();
    const std::string before = read_file(path());
    platform.script_statuses("GET", "/api/account/picture", {500});
    save();
    EXPECT_EQ(read_file(path()), before);
    give_picture("");
    save(); // 404: no picture any more on the platform
    EXPECT_EQ(read_file(path()), before);
}

TEST_F(ProfilePictureTest, LinkPlantedAtThePictureIsReplacedNotWrittenThrough)
{
    TempDir elsewhere;
    const std::string target = elsewhere.child("victim.txt");
    write_file(target, "keep me");
    ASSERT_EQ(::symlink(target.c_str(), path().c_str()), 0);
    give_picture(png_of(8, 8, Qt::green));
    save();
    EXPECT_EQ(read_file(target), "keep me");
    EXPECT_EQ(read_file(path()), account.picture);
    EXPECT_EQ(ruvedtest::mode_of(path()), 0600u);
}

TEST(ProfileDisc, NullImageGivesNull)
{
    EXPECT_TRUE(ProfilePicture::toDisc(QImage()).isNull());
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace apitest
