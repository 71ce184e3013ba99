/*
 * Checks two widgets without a platform: the connection header, whose logo and two text labels are
 * found by object name, and the arrow drawn over a translucent parent. The header is read right
 * after construction and then through its setter. The arrow is painted into an image, and single
 * pixels of it are compared.
 */
#include "gui/fontmanager.h"
#include "gui/legacysettings/connectionheader.h"
#include "tests/gui/legacysettings/legacy_fixture.h"

#include <QImage>
#include <QLabel>

namespace RUVED_UNITY_ID {

namespace {

class Header : public legacytest::LegacyFixture
{
};

TEST_F(Header, AFreshHeaderShowsTheLogoWithTheVersionAndNoTexts)
{
    TolvaneConnectionHeader header(nullptr);
    auto* logo = header.findChild<QLabel*>(QStringLiteral("lLogo"));
    auto* state = header.findChild<QLabel*>(QStringLiteral("lConnectionStateText"));
    auto* infos = header.findChild<QLabel*>(QStringLiteral("lConnectionInfosText"));
    ASSERT_TRUE(logo && state && infos);
    EXPECT_EQ(logo->toolTip(), QStringLiteral("Brindlecove Ruved V2.1.25"));
    EXPECT_FALSE(logo->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_TRUE(state->text().isEmpty());
    EXPECT_TRUE(infos->text().isEmpty());
    EXPECT_EQ(state->alignment(), Qt::AlignRight | Qt::AlignBottom);
    EXPECT_EQ(infos->alignment(), Qt::AlignRight | Qt::AlignTop);
    // Each text label has the font that fits the longest text it shows.
    EXPECT_EQ(state->font().family(), fontmanager::get_instance()->getAlternateTiny1Font().family());
    EXPECT_EQ(infos->font().family(), fontmanager::get_instance()->getTiny1Font().family());
    // The text is measured in the label's own font, so a larger font or a narrower label fails
    // here instead of cutting the text.
    EXPECT_LE(QFontMetrics(infos->font()).horizontalAdvance(QStringLiteral("Saving configuration...")),
              infos->width());
    header.set_connexion_state(QStringLiteral("Connected"));
    EXPECT_EQ(header.get_connexion_state(), QStringLiteral("Connected"));
}

TEST_F(Header, TheDownArrowFillsItsTriangleInTheBarColour)
{
    QWidget parent;
    parent.setAttribute(Qt::WA_TranslucentBackground);
    TrayArrow arrow(TrayArrow::down, &parent);
    arrow.resize(39, 10);
    QImage image(39, 10, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps the widget background out of the image, so a
    // pixel that the arrow does not paint keeps its transparent fill.
    arrow.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor inside = image.pixelColor(19, 3);
    EXPECT_NEAR(inside.red(), 35, 2);
    EXPECT_NEAR(inside.green(), 31, 2);
    EXPECT_NEAR(inside.blue(), 32, 2);
    EXPECT_NEAR(inside.alpha(), 140, 2);
    // The triangle narrows downwards: at y = 8 of 10 rows, x = 1 and x = 37 lie outside it, while
    // x = 19 at y = 3 was inside.
    EXPECT_EQ(image.pixelColor(1, 8).alpha(), 0) << "outside the triangle stays transparent";
    EXPECT_EQ(image.pixelColor(37, 8).alpha(), 0);
}

} // namespace

} // namespace RUVED_UNITY_ID
