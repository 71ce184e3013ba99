/*
 * Drives the program's own Qt widgets with hand-made events and checks what they show, emit and
 * store. Small helpers build mouse, key and wheel events and deliver them synchronously, so a
 * check may follow at once; state is mostly read back from dynamic properties that hold the
 * strings "true" and "false". Two fixtures prepare what single cases need: an icon on disk for
 * image buttons, and a shown, focused window for line edits. Cases that measure or draw first lift
 * the application's style sheet, which is shared by the whole process, and put it back afterwards.
 */
#include "gui/fakestyle.h"
#include "gui/tolvanebutton.h"
#include "gui/tolvanelabels.h"
#include "gui/tolvanelineedit.h"
#include "gui/tolvanescrollbar.h"
#include "gui/tolvanetabs.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace RUVED_UNITY_ID {

namespace {

// The property holds text, not a bool. If it were never set this would give an empty string, which
// equals neither "true" nor "false" and so fails both kinds of check.
QString pressed(const QWidget& widget)
{
    return widget.property("bouton_pressed").toString();
}

// sendEvent() calls the handler directly and leaves the event with the caller, so it can live on
// the stack and the widget need not be shown.
void send_mouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button = Qt::LeftButton)
{
    // The last button argument is the set still held down: on a release that is none, since the
    // button has just gone up.
    QMouseEvent event(type, QPointF(5, 5), button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Sent straight to the widget, so the key arrives without the widget having the focus.
void send_key(QWidget* widget, QEvent::Type type, int key)
{
    QKeyEvent event(type, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// The button has no parent, so the returned pointer is its only owner. The feedback flag decides
// whether a press shows in the "bouton_pressed" property.
std::unique_ptr<TolvaneButton> text_button(bool feedback)
{
    return std::make_unique<TolvaneButton>(nullptr, QStringLiteral("bOk"), QString(), QSize(0, 0),
                                           QSize(0, 0), feedback, TolvaneButton::TextOnly);
}

// --- TolvaneButton ------------------------------------------------------

TEST(TolvaneButton, LeftClickShowsThePressedStateAndEmitsClickedOnRelease)
{
    auto button = text_button(true);
    QSignalSpy clicked(button.get(), &TolvaneButton::clicked);
    EXPECT_EQ(pressed(*button), QStringLiteral("false"));
    send_mouse(button.get(), QEvent::MouseButtonPress);
    EXPECT_EQ(pressed(*button), QStringLiteral("true"));
    // A press alone is not yet a click: the count goes from 0 to 1 on the release.
    EXPECT_EQ(clicked.count(), 0);
    send_mouse(button.get(), QEvent::MouseButtonRelease);
    EXPECT_EQ(pressed(*button), QStringLiteral("false"));
    EXPECT_EQ(clicked.count(), 1);
    // A full press and release of the right button must leave the count at 1.
    send_mouse(button.get(), QEvent::MouseButtonPress, Qt::RightButton);
    send_mouse(button.get(), QEvent::MouseButtonRelease, Qt::RightButton);
    EXPECT_EQ(clicked.count(), 1);
}

struct KeyCase
{
    const char* name;
    int key;
    // Expected for both halves of the stroke: whether the press shows as pressed and whether the
    // release emits clicked.
    bool clicks;
};

// Cases print as their name.
void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class TolvaneButtonKeys : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(TolvaneButtonKeys, ActivationKeysClickOnRelease)
{
    auto button = text_button(true);
    QSignalSpy clicked(button.get(), &TolvaneButton::clicked);
    // For Space the property goes "true" and then "false" with one click; for the letter A it
    // stays "false" and no click comes.
    send_key(button.get(), QEvent::KeyPress, GetParam().key);
    EXPECT_EQ(pressed(*button), GetParam().clicks ? QStringLiteral("true") : QStringLiteral("false"));
    EXPECT_EQ(clicked.count(), 0);
    send_key(button.get(), QEvent::KeyRelease, GetParam().key);
    EXPECT_EQ(pressed(*button), QStringLiteral("false"));
    EXPECT_EQ(clicked.count(), GetParam().clicks ? 1 : 0);
}

// Return and Enter are two key codes in Qt, the main key and the one on the keypad, so each needs
// its own case.
INSTANTIATE_TEST_SUITE_P(
    Keys, TolvaneButtonKeys,
    ::testing::Values(KeyCase{"Return", Qt::Key_Return, true}, KeyCase{"Enter", Qt::Key_Enter, true},
                      KeyCase{"Space", Qt::Key_Space, true}, KeyCase{"LetterA", Qt::Key_A, false},
                      KeyCase{"Escape", Qt::Key_Escape, false}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(TolvaneButton, ReceiverMayDeleteTheButtonOnClick)
{
    QWidget window;
    // On the heap, because the receiver deletes it; until then the window owns it.
    auto* button = new TolvaneButton(&window, QStringLiteral("bClose"), QString(), QSize(0, 0), QSize(0, 0),
                                     true, TolvaneButton::TextOnly);
    QPointer<TolvaneButton> watch(button);
    int clicks = 0;
    // The button dies inside its own signal, while its release handler is still on the call stack.
    // That handler must therefore touch no member after emitting clicked.
    QObject::connect(button, &TolvaneButton::clicked, [&] {
        ++clicks;
        delete button;
    });
    send_mouse(button, QEvent::MouseButtonPress);
    send_mouse(button, QEvent::MouseButtonRelease);
    EXPECT_EQ(clicks, 1);
    // QPointer turns null when its object is destroyed. The window must have lost the child too,
    // or it would delete it a second time at the end of the test.
    EXPECT_TRUE(watch.isNull());
    EXPECT_TRUE(window.findChildren<TolvaneButton*>().isEmpty());
}

TEST(TolvaneButton, WithoutFeedbackThePressedStateStaysOff)
{
    auto button = text_button(false);
    QSignalSpy clicked(button.get(), &TolvaneButton::clicked);
    send_mouse(button.get(), QEvent::MouseButtonPress);
    EXPECT_EQ(pressed(*button), QStringLiteral("false"));
    // The key is pressed but never released, so the one click counted below comes from the mouse.
    // Switching feedback off hides the pressed look, not the click.
    send_key(button.get(), QEvent::KeyPress, Qt::Key_Space);
    EXPECT_EQ(pressed(*button), QStringLiteral("false"));
    send_mouse(button.get(), QEvent::MouseButtonRelease);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(TolvaneButton, TakesTheFocusWithTabOnly)
{
    auto button = text_button(true);
    // With TabFocus a mouse click does not take the focus from the widget that has it.
    EXPECT_EQ(button->focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(button->objectName(), QStringLiteral("bOk"));
    // The label's name is built from the button's name plus "_text".
    EXPECT_EQ(button->textLabel()->objectName(), QStringLiteral("bOk_text"));
}

TEST(TolvaneButton, ImageArrangementWithoutImageShowsItsTextAlone)
{
    // ImageLeft is asked for, but the image path is empty. The button falls back to TextOnly,
    // creates no image label and lays out the text alone, so callers must expect imageLabel() to
    // be null.
    TolvaneButton button(nullptr, QStringLiteral("bNoImage"), QString(), QSize(0, 0), QSize(0, 0), true,
                         TolvaneButton::ImageLeft);
    EXPECT_EQ(button.getDisposition(), TolvaneButton::TextOnly);
    EXPECT_EQ(button.imageLabel(), nullptr);
    ASSERT_NE(button.textLabel(), nullptr);
    EXPECT_EQ(button.layout()->count(), 1);
    EXPECT_EQ(button.layout()->itemAt(0)->alignment(), Qt::AlignCenter);
    EXPECT_EQ(button.contentsMargins(), QMargins(10, 1, 10, 1));
}

// The settings tabs give their buttons no minimum with QSize() (sides of
// -1): no side is limited and Qt has nothing to warn of.
TEST(TolvaneButton, AnUnsetSizeLimitsNoSideAndDrawsNoWarning)
{
    // Static, because a Qt message handler is a plain function pointer: the lambda can capture
    // nothing, yet it may use a static. Since it outlives the test, it is cleared for a repeated
    // run.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { warnings << text; });
    {
        // QSize() is -1 by -1. Passed on as it is, a negative size would make Qt print a warning;
        // here it must become 0 for the minimum and QWIDGETSIZE_MAX for the maximum.
        TolvaneButton button(nullptr, QStringLiteral("bUnset"), QString(), QSize(), QSize(), false,
                             TolvaneButton::TextOnly);
        EXPECT_EQ(button.minimumSize(), QSize(0, 0));
        EXPECT_EQ(button.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        // The two limits are independent: an unset minimum next to a maximum of 260 by 15 leaves
        // that maximum in force.
        TolvaneButton limited(nullptr, QStringLiteral("bLimited"), QString(), QSize(), QSize(260, 15), false,
                              TolvaneButton::TextOnly);
        EXPECT_EQ(limited.minimumSize(), QSize(0, 0));
        EXPECT_EQ(limited.maximumSize(), QSize(260, 15));
    }
    // Restored after the inner block, so warnings from the destructors of both buttons are caught
    // too. EXPECT checks do not leave the test, so this line is reached even when one fails.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST(TolvaneButton, CaptionIsPlainText)
{
    auto button = text_button(true);
    // File and folder names may hold tags; as plain text they are shown letter by letter and not
    // as bold.
    button->setText(QStringLiteral("<b>Nom</b>"), false);
    EXPECT_EQ(button->textLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(button->textLabel()->text(), QStringLiteral("<b>Nom</b>"));
}

// Any window of the program puts the application's sheet on the whole
// program; these cases look at the widgets without it.
class WithoutApplicationSheet
{
public:
    // The old sheet is saved in the initialiser list, before the body clears it. The object must
    // exist before the widget under test is built and live as long as it does.
    WithoutApplicationSheet() : kept_(qApp->styleSheet()) { qApp->setStyleSheet(QString()); }
    ~WithoutApplicationSheet() { qApp->setStyleSheet(kept_); }
    WithoutApplicationSheet(const WithoutApplicationSheet&) = delete;
    WithoutApplicationSheet& operator=(const WithoutApplicationSheet&) = delete;

private:
    // Kept by value, so a later change of the application's sheet does not alter what is put back.
    const QString kept_;
};

class ImageButton : public ::testing::Test
{
protected:
    // Writes a real 16 by 16 PNG, since the buttons take a path and not an image. If saving fails,
    // the ASSERT in SetUp keeps the test body from running.
    void SetUp() override
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::red);
        image_path_ = dir_.filePath(QStringLiteral("icon.png"));
        ASSERT_TRUE(image.save(image_path_));
    }
    // A member of the fixture, so the sheet is already off when the test body builds its button
    // and comes back only after that button is gone.
    const WithoutApplicationSheet no_sheet_;
    QTemporaryDir dir_;
    QString image_path_;
};

TEST_F(ImageButton, FittingKeepsRoomForTheImage)
{
    // 97 x 22 with a 16-pixel image: the text gets 97 - 46 - 5 wide, 20 high.
    TolvaneButton button(nullptr, QStringLiteral("bOpen"), image_path_, QSize(0, 0), QSize(97, 22), true,
                         TolvaneButton::ImageLeft);
    const QString text = QStringLiteral("Ouvrir le dossier partagé");
    // Read before setText(), because fitting changes the font of this same label.
    const int start = button.textLabel()->font().pointSize();
    button.setText(text, true);
    const QFont fitted = button.textLabel()->font();
    ASSERT_LT(fitted.pointSize(), start);
    // A font cannot go below one point. If fitting ended there the text may still be too large, so
    // the measurements are checked only for bigger fonts.
    if (fitted.pointSize() > 1) {
        // 97 - 46 = 51 is left beside the image, and 5 less makes 46: the text must be narrower
        // than that, and lower than 20.
        EXPECT_LT(QFontMetrics(fitted).boundingRect(text).width(), 51 - 5);
        EXPECT_LT(QFontMetrics(fitted).boundingRect(text).height(), 20);
    }
    EXPECT_LE(button.width(), 97);
    EXPECT_LE(button.height(), 22);
}

TEST_F(ImageButton, TextWithoutFittingKeepsTheFont)
{
    TolvaneButton button(nullptr, QStringLiteral("bOpen"), image_path_, QSize(0, 0), QSize(97, 22), true,
                         TolvaneButton::ImageLeft);
    const QFont before = button.textLabel()->font();
    // With false the caption is neither shrunk nor shortened, even though it is the same text that
    // had to shrink in the case above.
    button.setText(QStringLiteral("Ouvrir le dossier partagé"), false);
    EXPECT_EQ(button.textLabel()->font(), before);
    EXPECT_EQ(button.textLabel()->text(), QStringLiteral("Ouvrir le dossier partagé"));
}

TEST_F(ImageButton, ImageOnlyHasNoTextAndIgnoresSetText)
{
    TolvaneButton button(nullptr, QStringLiteral("bIcon"), image_path_, QSize(20, 20), QSize(0, 0), true,
                         TolvaneButton::ImageOnly);
    // This arrangement creates no text label at all, so setText() has to cope with a null label
    // even when asked to fit the text.
    EXPECT_EQ(button.textLabel(), nullptr);
    ASSERT_NE(button.imageLabel(), nullptr);
    EXPECT_EQ(button.imageLabel()->objectName(), QStringLiteral("bIcon_image"));
    button.setText(QStringLiteral("rien"), true);
    EXPECT_EQ(button.minimumSize(), QSize(20, 20));
}

// --- Line edits -----------------------------------------------------------

class ShownLineEdit : public ::testing::Test
{
protected:
    // The order counts: a widget takes the keyboard focus only in an active window, and the window
    // system grants that with some delay. Hence the wait for exposure first, then up to five
    // seconds of polling for the focus.
    void SetUp() override
    {
        window_.resize(200, 40);
        window_.show();
        window_.activateWindow();
        QApplication::setActiveWindow(&window_);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        edit_->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(edit_->hasFocus(), 5000);
    }
    // The three members depend on their order: the layout is built on the window, and the edit's
    // initialiser uses the layout. On the way down the layout goes first, and the window then
    // deletes the edit, which addWidget() made its child.
    QWidget window_;
    QVBoxLayout layout_{&window_};
    PlaceHolderLineEdit* edit_ = [this] {
        auto* edit = new PlaceHolderLineEdit(nullptr);
        layout_.addWidget(edit);
        edit->setPlaceholderText(QStringLiteral("serveur:port"));
        return edit;
    }();
};

TEST_F(ShownLineEdit, PlaceholderShowsButTextStaysEmpty)
{
    EXPECT_EQ(edit_->placeholderText(), QStringLiteral("serveur:port"));
    EXPECT_TRUE(edit_->text().isEmpty());
    // The edit has the focus here and still shows the hint. Code that reads text() gets an empty
    // string and never the hint.
    EXPECT_EQ(edit_->property("placeholder").toString(), QStringLiteral("true"));
}

TEST_F(ShownLineEdit, TypingOneLetterLeavesExactlyThatLetter)
{
    QTest::keyClick(edit_, Qt::Key_A);
    EXPECT_EQ(edit_->text(), QStringLiteral("a"));
    // The property follows the content both ways: "false" after the first letter, "true" again
    // once Backspace has removed it.
    EXPECT_EQ(edit_->property("placeholder").toString(), QStringLiteral("false"));
    QTest::keyClick(edit_, Qt::Key_Backspace);
    EXPECT_TRUE(edit_->text().isEmpty());
    EXPECT_EQ(edit_->property("placeholder").toString(), QStringLiteral("true"));
}

TEST_F(ShownLineEdit, BackspaceAndDeleteOnThePlaceholderChangeNothing)
{
    QTest::keyClick(edit_, Qt::Key_Backspace);
    QTest::keyClick(edit_, Qt::Key_Delete);
    EXPECT_TRUE(edit_->text().isEmpty());
    EXPECT_EQ(edit_->placeholderText(), QStringLiteral("serveur:port"));
}

TEST_F(ShownLineEdit, ClickInThePlaceholderLeavesTheCursorAtTheStart)
{
    // A click in the middle of real text would put the cursor there; the hint has no characters to
    // stand between, so the position stays 0.
    QTest::mouseClick(edit_, Qt::LeftButton, Qt::NoModifier, QPoint(edit_->width() / 2, edit_->height() / 2));
    EXPECT_EQ(edit_->cursorPosition(), 0);
}

TEST_F(ShownLineEdit, TypedTextStaysWhenThePlaceholderChanges)
{
    QTest::keyClicks(edit_, QStringLiteral("hote:8080"));
    edit_->setPlaceholderText(QStringLiteral("autre"));
    EXPECT_EQ(edit_->text(), QStringLiteral("hote:8080"));
    // Two things are needed for "true": an empty text and a hint to show. After clear() the text
    // is empty but so is the hint, and the property is "false".
    edit_->setPlaceholderText(QString());
    edit_->clear();
    EXPECT_EQ(edit_->property("placeholder").toString(), QStringLiteral("false"));
}

TEST(TolvaneLineEdit, DrawsTextButNoFrame)
{
    // Declared before the edit, so the edit is built, drawn and destroyed without the sheet.
    const WithoutApplicationSheet no_sheet;
    TolvaneLineEdit edit(nullptr);
    ASSERT_NE(qobject_cast<FakeStyle*>(edit.style()), nullptr);
    edit.resize(120, 30);
    const QImage empty = edit.grab().toImage();
    const QColor corner = empty.pixelColor(0, 0);
    // Every pixel of the first and last row must have the colour of pixel (0, 0). The bounds come
    // from the image itself, since on a scaled screen it can be larger than 120 by 30.
    for (int x = 0; x < empty.width(); ++x) {
        EXPECT_EQ(empty.pixelColor(x, 0), corner) << "top edge, x " << x;
        EXPECT_EQ(empty.pixelColor(x, empty.height() - 1), corner) << "bottom edge, x " << x;
    }
    edit.setText(QStringLiteral("WWWW"));
    // The second picture proves that the bare edges do not come from an edit that paints nothing
    // at all.
    const QImage with_text = edit.grab().toImage();
    EXPECT_NE(with_text, empty) << "the text is drawn";
}

// --- Scroll bars ------------------------------------------------------------

QString bar_visible(const QWidget& bar)
{
    // Gives "true" or "false" as text, and an empty string if the bar never set the property.
    return bar.property("TolvaneScrollBarVisible").toString();
}

void wheel(QWidget* widget)
{
    // An angle of -120 is one notch of an ordinary wheel, turned down; the pixel distance is left
    // empty, as such a wheel reports none.
    QWheelEvent event(QPointF(2, 2), QPointF(2, 2), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

TEST(TolvaneScrollBar, ShowsWhileUsedAndHidesWhenItsTimerFires)
{
    TolvaneScrollBar bar(false, nullptr);
    EXPECT_EQ(bar.objectName(), QStringLiteral("TolvaneScrollBar"));
    EXPECT_EQ(bar_visible(bar), QStringLiteral("false"));
    wheel(&bar);
    EXPECT_EQ(bar_visible(bar), QStringLiteral("true"));
    EXPECT_TRUE(bar.hideTimer().isActive());
    EXPECT_EQ(bar.hideTimer().interval(), 2000);
    // Calling the slot directly spares the test the two seconds of the timer. It must also stop
    // the timer, as the last check shows.
    bar.scrollBarRefresh(); // what the timer does when it fires
    EXPECT_EQ(bar_visible(bar), QStringLiteral("false"));
    EXPECT_FALSE(bar.hideTimer().isActive());
}

TEST(TolvaneScrollBar, StaysShownWhileHovered)
{
    TolvaneScrollBar bar(false, nullptr);
    QEvent enter(QEvent::Enter);
    // Once the pointer is over the bar, a refresh no longer hides it, though the wheel has shown
    // it as in the case above. Leaving hides it at once, without waiting for a timer.
    bar.enterEvent(&enter);
    wheel(&bar);
    bar.scrollBarRefresh();
    EXPECT_EQ(bar_visible(bar), QStringLiteral("true"));
    QEvent leave(QEvent::Leave);
    bar.leaveEvent(&leave);
    EXPECT_EQ(bar_visible(bar), QStringLiteral("false"));
}

TEST(TolvaneScrollBar, AlwaysVisibleNeverHides)
{
    TolvaneScrollBar bar(true, nullptr);
    EXPECT_EQ(bar_visible(bar), QStringLiteral("true"));
    // A bar built with true starts no hide timer on use, and neither leaving nor a refresh changes
    // its state.
    wheel(&bar);
    EXPECT_FALSE(bar.hideTimer().isActive());
    QEvent leave(QEvent::Leave);
    bar.leaveEvent(&leave);
    bar.scrollBarRefresh();
    EXPECT_EQ(bar_visible(bar), QStringLiteral("true"));
}

TEST(TolvaneScrollBarHover, ShowsTheListBarWhileUsed)
{
    QListWidget list;
    // The list starts with its bar switched off. A wheel over the hover area allows it again with
    // ScrollBarAsNeeded, so Qt shows it only if the content does not fit, and the refresh switches
    // it off.
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TolvaneScrollBar bar(false, nullptr);
    // Declared last because it works on both the list and the bar: it is destroyed before either
    // of them.
    TolvaneScrollBarHover hover(&bar, &list, nullptr);
    EXPECT_EQ(hover.objectName(), QStringLiteral("TolvaneScrollBarHover"));
    wheel(&hover);
    EXPECT_EQ(list.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_TRUE(hover.hideTimer().isActive());
    EXPECT_EQ(bar_visible(bar), QStringLiteral("true")) << "the bar got the wheel";
    hover.scrollBarRefresh();
    EXPECT_EQ(list.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// --- Tabs, labels and the focus resetter ---------------------------------------

class RecordingTabMenu : public TolvaneHTabMenu
{
public:
    using TolvaneHTabMenu::TolvaneHTabMenu;
    // Takes the place of the real switch of tabs: the index is noted, success is reported and no
    // page is needed.
    bool set_active_tab(unsigned index) override
    {
        activated.push_back(index);
        return true;
    }
    std::vector<unsigned> activated;
};

TEST(TolvaneHTabMenuItem, ClickAndActivationKeysSelectItsTab)
{
    RecordingTabMenu menu(nullptr);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(12);
    TolvaneHTabMenuItem item(font, QStringLiteral("<i>Général</i>"), 2, &menu);
    // The item has a fixed size, and its title begins at x = 44 and ends 44 + 71 = 115 pixels in,
    // which leaves 18 on the right.
    EXPECT_EQ(item.size(), QSize(133, 30));
    EXPECT_EQ(item.titleLabel()->geometry(), QRect(44, 0, 71, 30));
    EXPECT_EQ(item.titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(item.titleLabel()->property("TolvaneHTabMenuItem").toString(), QStringLiteral("normal"));
    // A mouse press selects without waiting for its release, whereas a key selects on release.
    // Space counts and the letter A does not, so tab 2 is noted exactly twice.
    send_mouse(&item, QEvent::MouseButtonPress);
    send_key(&item, QEvent::KeyRelease, Qt::Key_Space);
    send_key(&item, QEvent::KeyRelease, Qt::Key_A);
    EXPECT_EQ(menu.activated, (std::vector<unsigned>{2, 2}));
    // Selecting only tells the menu; the look changes when set_as_active() is called, which sets
    // the property to "active" and leaves the title without a graphics effect.
    item.set_as_active(true);
    EXPECT_EQ(item.titleLabel()->property("TolvaneHTabMenuItem").toString(), QStringLiteral("active"));
    EXPECT_EQ(item.titleLabel()->graphicsEffect(), nullptr);
}

TEST(DoubleTextLabel, SecondaryTextShowsWhileThePointerIsOver)
{
    DoubleTextLabel label(nullptr);
    label.set_first_text(QStringLiteral("rapport.pdf"), QStringLiteral("premier"));
    label.set_secondary_text(QStringLiteral("12 Mo"), QStringLiteral("second"));
    EXPECT_EQ(label.text(), QStringLiteral("rapport.pdf"));
    EXPECT_EQ(label.toolTip(), QStringLiteral("premier"));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&label, &enter);
    EXPECT_EQ(label.text(), QStringLiteral("12 Mo"));
    // Only the text is swapped while the pointer is over the label; the tooltip remains the one
    // given with the first text.
    EXPECT_EQ(label.toolTip(), QStringLiteral("premier"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&label, &leave);
    EXPECT_EQ(label.text(), QStringLiteral("rapport.pdf"));
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
}

TEST(FocusResetter, HoldsTheFocusOnlyUntilItLosesIt)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QLineEdit();
    // Placed between the two edits, so that Tab from the first would stop here if it still
    // accepted the focus.
    auto* resetter = new FocusResetter(nullptr);
    auto* last = new QLineEdit();
    layout->addWidget(first);
    layout->addWidget(resetter);
    layout->addWidget(last);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The resetter takes the focus on request. As soon as it loses it, its policy becomes NoFocus,
    // which keeps it out of the Tab order.
    resetter->steal_focus();
    QTRY_VERIFY_WITH_TIMEOUT(resetter->hasFocus(), 5000);
    first->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(first->hasFocus(), 5000);
    EXPECT_EQ(resetter->focusPolicy(), Qt::NoFocus);
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_TRUE(last->hasFocus()) << "Tab goes past the resetter";
}

TEST(TabContainers, NamesAndSizes)
{
    TolvaneHTabMenuContainer page(nullptr);
    EXPECT_EQ(page.objectName(), QStringLiteral("TolvaneHTabMenuContainer"));
    // The page has this size from its constructor, before any layout or window acts on it.
    EXPECT_EQ(page.size(), QSize(400, 180));
}

} // namespace

} // namespace RUVED_UNITY_ID
