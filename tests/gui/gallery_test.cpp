// Renders the kit's widgets under the application style sheet to a PNG and
// checks the sheet's colours and sizes on the pixels.

#include "gui/centerlayout.h"
#include "gui/fontmanager.h"
#include "gui/stylesheetdialog.h"
#include "gui/tolvanebutton.h"
#include "gui/tolvanelineedit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace RUVED_UNITY_ID {

namespace {

// Sets the property by which style sheet rules can tell widgets of one type apart; several words
// are separated by spaces, as in "Button small primary". Qt does not restyle a widget by itself
// when such a property changes later, so the tag is set before the dialog is shown. Returning the
// widget lets the call sit inside addWidget.
QWidget* with_class(QWidget* widget, const char* words)
{
    widget->setProperty("class", QString::fromLatin1(words));
    return widget;
}

// The colour at the point of widget, as rendered in the gallery image.
QColor colour_at(const QImage& image, const QWidget* widget, const QWidget* root, QPoint point)
{
    // The image is a grab of root, so a point mapped to root is also a position in the image. This
    // holds while the image has one pixel per widget unit; a scaled grab would need the point
    // scaled as well.
    return image.pixelColor(widget->mapTo(root, point));
}

// Builds the dialog anew for each test, waits until it is drawn with one input focused, and keeps
// a picture of it. The tests then read sizes from the live widgets and colours from the picture,
// so nothing they do needs another repaint.
class Gallery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The font manager is created before any widget, so that its fonts are in place when the
        // texts are measured and drawn.
        fontmanager::get_instance();
        dialog_ =
            std::make_unique<StyleSheetDialog>(nullptr, QList<Qt::WidgetAttribute>(), Qt::WindowFlags());
        dialog_->setWindowTitle(QStringLiteral("Brindlecove Ruved: widget kit"));
        auto* column = new QVBoxLayout(dialog_.get());
        column->setContentsMargins(24, 20, 24, 20);
        column->setSpacing(10);

        column->addWidget(with_class(new QLabel(QStringLiteral("Paramètres")), "Heading1"));
        column->addWidget(with_class(new QLabel(QStringLiteral("Compte et dossiers")), "Heading2"));
        column->addWidget(with_class(new QLabel(QStringLiteral("Texte courant du corps de page.")), "Body"));
        column->addWidget(with_class(new QLabel(QStringLiteral("Libellé de champ")), "Body2_sb"));
        column->addWidget(with_class(new QLabel(QStringLiteral("Texte secondaire")), "Body2_light"));
        column->addWidget(
            with_class(new QLabel(QStringLiteral("Adresse du serveur invalide")), "ErrorMessage"));

        auto* buttons = new QHBoxLayout();
        // Kept as members because tests measure them later; the other widgets are needed only in
        // the picture.
        primary_ = new QPushButton(QStringLiteral("Enregistrer"));
        primary_small_ = new QPushButton(QStringLiteral("Valider"));
        auto* disabled = new QPushButton(QStringLiteral("Désactivé"));
        // Disabled, yet tagged like the enabled primary button, so the picture shows both states
        // of the same class side by side.
        disabled->setEnabled(false);
        buttons->addWidget(with_class(primary_, "Button primary"));
        buttons->addWidget(with_class(primary_small_, "Button small primary"));
        buttons->addWidget(with_class(new QPushButton(QStringLiteral("Annuler")), "Button tertiary"));
        buttons->addWidget(with_class(new QPushButton(QStringLiteral("Plus tard")), "Button secondary"));
        buttons->addWidget(with_class(disabled, "Button primary"));
        buttons->addStretch();
        column->addLayout(buttons);

        focused_ = new QLineEdit(QStringLiteral("serveur.exemple"));
        plain_ = new QLineEdit();
        plain_->setPlaceholderText(QStringLiteral("Identifiant"));
        auto* disabled_input = new QLineEdit(QStringLiteral("désactivé"));
        disabled_input->setEnabled(false);
        auto* placeholder = new PlaceHolderLineEdit(nullptr);
        placeholder->setPlaceholderText(QStringLiteral("serveur:port"));
        column->addWidget(with_class(focused_, "LineInput"));
        column->addWidget(with_class(plain_, "LineInput"));
        auto* inputs = new QHBoxLayout();
        inputs->addWidget(with_class(disabled_input, "LineInput small"));
        inputs->addWidget(with_class(placeholder, "LineInput small"));
        column->addLayout(inputs);

        auto* choices = new QHBoxLayout();
        auto* checked = new QCheckBox(QStringLiteral("Notifications"));
        checked->setChecked(true);
        auto* partial = new QCheckBox(QStringLiteral("Partiel"));
        partial->setTristate(true);
        partial->setCheckState(Qt::PartiallyChecked);
        auto* radio = new QRadioButton(QStringLiteral("HTTP"));
        radio->setChecked(true);
        auto* combo = new QComboBox();
        combo->addItems({QStringLiteral("Français"), QStringLiteral("English")});
        // The list type is spelled out because the elements are pointers to different widget
        // classes, from which no common type could be deduced. Check boxes and radio buttons
        // appear both set and unset.
        for (QWidget* widget :
             std::initializer_list<QWidget*>{checked, partial, new QCheckBox(QStringLiteral("Verrou")), radio,
                                             new QRadioButton(QStringLiteral("SOCKS5")), combo})
            choices->addWidget(with_class(widget, "Body"));
        choices->addStretch();
        column->addLayout(choices);

        auto* progress = new QProgressBar();
        progress->setRange(0, 100);
        progress->setValue(60);
        progress->setTextVisible(false);
        column->addWidget(progress);

        auto* kit = new QHBoxLayout();
        auto* image_button =
            new TolvaneButton(nullptr, QStringLiteral("bOpen"), QStringLiteral(":/icons/logo"), QSize(0, 0),
                              QSize(200, 34), true, TolvaneButton::ImageLeft);
        image_button->setText(QStringLiteral("Ouvrir le dossier"), false);
        kit->addWidget(image_button);
        auto* chips = new QWidget();
        auto* flow = new CenterLayout(chips, QMargins(0, 0, 0, 0), 6, 6);
        for (const char* name : {"rapport.pdf", "photos", "budget 2026.xlsx", "notes.txt", "plans"})
            flow->addWidget(with_class(new QLabel(QString::fromUtf8(name)), "Body2_light"));
        // The fixed width bounds the room for a row of chips: labels that do not fit into 260
        // pixels continue on the next row, with gaps of 6.
        chips->setFixedWidth(260);
        kit->addWidget(chips);
        column->addLayout(kit);

        // The width is chosen, while the height follows from the content, so added rows make the
        // picture taller instead of squeezing the widgets.
        dialog_->resize(560, dialog_->sizeHint().height());
        dialog_->show();
        dialog_->activateWindow();
        // Only a widget in the active window can hold the keyboard focus, so the dialog is shown
        // and activated before setFocus. Without this the wait below would run into its 5000 ms
        // limit.
        QApplication::setActiveWindow(dialog_.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
        focused_->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(focused_->hasFocus(), 5000);
        // Lets pending repaints run after the focus change. The grab comes last because the
        // picture must already contain the focus border.
        QApplication::processEvents();
        image_ = dialog_->grab().toImage();
    }

    // Owns the whole widget tree. The raw pointers below refer to its descendants and are valid
    // only as long as the dialog lives.
    std::unique_ptr<StyleSheetDialog> dialog_;
    QPushButton* primary_ = nullptr;
    QPushButton* primary_small_ = nullptr;
    QLineEdit* focused_ = nullptr;
    QLineEdit* plain_ = nullptr;
    QImage image_;
};

TEST_F(Gallery, WritesTheGalleryImage)
{
    // The environment variable redirects the picture; otherwise it lands in the current directory.
    // Loading it again shows that the file can be decoded, not merely that it was written.
    const QString out =
        qEnvironmentVariable("RUVED_GALLERY_OUT", QDir::current().filePath("gui-kit-gallery.png"));
    ASSERT_TRUE(image_.save(out, "PNG")) << out.toStdString();
    EXPECT_FALSE(QImage(out).isNull());
}

TEST_F(Gallery, PrimaryButtonIsRedAndThirtyPixelsHigh)
{
    EXPECT_EQ(primary_->height(), 30);
    // Row 15 is the middle of the 30 pixel height. The sample must land on the fill, clear of
    // border and caption, so changes to padding or text may call for another point.
    EXPECT_EQ(colour_at(image_, primary_, dialog_.get(), QPoint(8, 15)), QColor(0xD7, 0x3F, 0x3F));
}

TEST_F(Gallery, SmallPrimaryButtonIsTwentyTwoPixelsHigh)
{
    EXPECT_EQ(primary_small_->height(), 22);
    // Same column as for the normal button, with the row moved to 11, the middle of 22.
    EXPECT_EQ(colour_at(image_, primary_small_, dialog_.get(), QPoint(8, 11)), QColor(0xD7, 0x3F, 0x3F));
}

TEST_F(Gallery, FocusedLineInputHasABlueBorder)
{
    // Both inputs sit in the same column layout and share a width, so one value serves for both.
    // At a dialog width of 560 the margins of 24 leave 512, which puts the middle at 256.
    const int middle = focused_->width() / 2;
    EXPECT_EQ(colour_at(image_, focused_, dialog_.get(), QPoint(middle, 0)), QColor(0x2B, 0x66, 0xFF));
    EXPECT_EQ(colour_at(image_, focused_, dialog_.get(), QPoint(middle, focused_->height() - 1)),
              QColor(0x2B, 0x66, 0xFF));
    // The unfocused input has the same class, so a different colour at the same spot ties the blue
    // to the focus.
    EXPECT_NE(colour_at(image_, plain_, dialog_.get(), QPoint(middle, 0)), QColor(0x2B, 0x66, 0xFF));
    // A point inside the frame, 6 pixels above the centre line, must be white: the blue is a
    // border and not a fill.
    EXPECT_EQ(colour_at(image_, focused_, dialog_.get(), QPoint(middle, focused_->height() / 2 - 6)),
              QColor(Qt::white));
}

TEST_F(Gallery, WindowBackgroundIsWhite)
{
    // Position (2, 2) lies within the layout margins of 24 and 20, where no child widget can cover
    // the background.
    EXPECT_EQ(image_.pixelColor(2, 2), QColor(Qt::white));
}

} // namespace

} // namespace RUVED_UNITY_ID
