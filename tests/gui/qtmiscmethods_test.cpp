/*
 * Checks the GUI helpers: fitting and shortening texts, sharing one font, the clipboard, Qt's
 * message output, the line-edit menu, the focus listener and the folder choice. The text cases
 * measure the result again with QFontMetrics and then try one step more, so they prove both that
 * the text fits and that no more was taken away than needed. The folder cases put a fake chooser
 * in place and share the focus listener, so their teardown resets both before the next case.
 */
#include "MiscClasses/internationalizationmanager.h"
#include "gui/folderchooser.h"
#include "gui/qtmiscmethods.h"
#include "gui/windowfocuslistener.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace RUVED_UNITY_ID {

namespace {

// One installed family, so the measures do not depend on substitution.
QFont fixed_font(int size, bool pixels)
{
    // The family must be installed, or Qt silently takes another one and the widths change.
    QFont font(QStringLiteral("DejaVu Sans"));
    if (pixels)
        font.setPixelSize(size);
    else
        font.setPointSize(size);
    return font;
}

// A font sized in pixels reports a point size of -1, and the other way round, so the positive one
// of the two is the size in use.
int font_size(const QFont& font)
{
    return font.pointSize() > 0 ? font.pointSize() : font.pixelSize();
}

// Works on a copy and sets the size in the unit the font already has; setting the other unit would
// change what font_size() compares.
QFont with_size(QFont font, int size)
{
    if (font.pointSize() > 0)
        font.setPointSize(size);
    else
        font.setPixelSize(size);
    return font;
}

// --- Fitting a text by font size --------------------------------------

struct FitCase
{
    const char* name;
    const char* text;
    int available;
    // Taken off the available room before the comparison: 60 with a margin of 5 leaves 55.
    int margin;
    bool pixels;
    bool by_height;
};

// Cases print as their name.
void PrintTo(const FitCase& c, std::ostream* os)
{
    *os << c.name;
}

// Measures the way a case asks for, by height or by width, so that the checks below are written
// once for both.
int measure(const FitCase& c, const QFont& font)
{
    const QRect box = QFontMetrics(font).boundingRect(QString::fromUtf8(c.text));
    return c.by_height ? box.height() : box.width();
}

class TextFitting : public ::testing::TestWithParam<FitCase>
{
};

TEST_P(TextFitting, ShrinksOnlyUntilTheTextFitsAndNeverBelowOne)
{
    const FitCase& c = GetParam();
    QLabel label;
    // The starting sizes are 14 points or 19 pixels; the check that one step larger is too big
    // applies only when the helper went below them.
    const QFont start = fixed_font(c.pixels ? 19 : 14, c.pixels);
    label.setFont(start);
    if (c.by_height)
        QtMiscMethods::adapt_container_for_text_height(QString::fromUtf8(c.text), c.available, label,
                                                       c.margin);
    else
        QtMiscMethods::adapt_container_for_text_width(QString::fromUtf8(c.text), c.available, label,
                                                      c.margin);

    const QFont fitted = label.font();
    // The limit may be negative: 3 - 5 gives -2. No text is narrower than that, so the helper must
    // stop at size 1 instead of going on to 0.
    const int limit = c.available - c.margin;
    const int size = font_size(fitted);
    ASSERT_GE(size, 1);
    EXPECT_EQ(fitted.pointSize() > 0, !c.pixels) << "the font keeps its unit";
    // At size 1 the text may still be too wide, as nothing smaller is left to try; the fit is
    // therefore asked for larger sizes only.
    if (size > 1) {
        // Strictly less: a text exactly as wide as the limit counts as too wide, and the check one
        // size up uses the matching "greater or equal".
        EXPECT_LT(measure(c, fitted), limit);
    }
    // Only a font that was shrunk has a next larger size that must have failed. An untouched one
    // says nothing about the sizes above it.
    if (size < font_size(start)) {
        EXPECT_GE(measure(c, with_size(fitted, size + 1)), limit) << "one step larger would have fitted";
    }
}

// With the margin taken off, the limits are 55 for the usual width cases, -2 and -5 for the two
// that must stop at size 1, and 12 and 200 for the heights. The names become part of the test
// names, so they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    FixedFont, TextFitting,
    ::testing::Values(FitCase{"ShortWordUntouched", "ok", 60, 5, false, false},
                      FitCase{"LongWordShrinks", "Synchronisation", 60, 5, false, false},
                      FitCase{"NoRoomStopsAtOnePoint", "Synchronisation", 3, 5, false, false},
                      FitCase{"PixelFontShrinks", "Synchronisation", 60, 5, true, false},
                      FitCase{"PixelFontStopsAtOnePixel", "Synchronisation", 0, 5, true, false},
                      FitCase{"HeightShrinks", "Ag", 12, 0, false, true},
                      FitCase{"HeightUntouched", "Ag", 200, 0, false, true}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

TEST(TextFittingSizes, ShortWordKeepsItsSizeAndLongWordLosesSome)
{
    QLabel label;
    label.setFont(fixed_font(14, false));
    // The three calls share one label, each starting from the size the one before left: 14 stays
    // 14, then drops below it, then ends at 1 because the limit is 0 - 5.
    QtMiscMethods::adapt_container_for_text_width(QStringLiteral("ok"), 60, label, 5);
    EXPECT_EQ(label.font().pointSize(), 14);
    QtMiscMethods::adapt_container_for_text_width(QStringLiteral("Synchronisation"), 60, label, 5);
    EXPECT_LT(label.font().pointSize(), 14);
    QtMiscMethods::adapt_container_for_text_width(QStringLiteral("Synchronisation"), 0, label, 5);
    EXPECT_EQ(label.font().pointSize(), 1);
}

// --- Shortening a text to its container ---------------------------------

struct TruncateCase
{
    const char* name;
    const char* text;
    int width;
    // True cuts the end and appends the suffix; false cuts the start and puts the suffix in front,
    // which keeps the file name of a long path.
    bool from_end;
    // The return value expected: whether the text was changed, not whether it fits.
    bool shortened;
};

// Cases print as their name.
void PrintTo(const TruncateCase& c, std::ostream* os)
{
    *os << c.name;
}

class TextTruncation : public ::testing::TestWithParam<TruncateCase>
{
};

TEST_P(TextTruncation, ShortensWithTheSuffixUntilItFits)
{
    const TruncateCase& c = GetParam();
    QLabel label;
    label.setFont(fixed_font(10, false));
    label.setFixedWidth(c.width);
    const QString original = QString::fromUtf8(c.text);
    // The text is changed in place, so the original is kept aside for the comparisons.
    QString text = original;
    const QString suffix = QStringLiteral("...");
    ASSERT_EQ(QtMiscMethods::truncate_text_for_container(text, &label, suffix, c.from_end), c.shortened);
    // False covers two situations: the text fits as it is, or the widget is too narrow for the
    // suffix, as with a width of 8. Either way the text must come back untouched.
    if (!c.shortened) {
        EXPECT_EQ(text, original);
        return;
    }
    const QFontMetrics metrics(label.font());
    // Room is set aside for the suffix and 3 more pixels. If the suffix measures 12, the reserve
    // is 15, and in a widget 120 wide the letters kept may take up to 105.
    const int reserve = metrics.boundingRect(suffix).width() + 3;
    // Takes the suffix off again, at the end or at the start, to get the letters that were kept
    // from the original.
    const QString kept = c.from_end ? text.chopped(suffix.size()) : text.mid(suffix.size());
    EXPECT_TRUE(c.from_end ? text.endsWith(suffix) : text.startsWith(suffix)) << text.toStdString();
    EXPECT_TRUE(c.from_end ? original.startsWith(kept) : original.endsWith(kept));
    EXPECT_LE(metrics.boundingRect(kept).width() + reserve, c.width);
    // The kept letters plus the next one that was cut. This must be too wide, otherwise a letter
    // went without need.
    const QString one_more = c.from_end ? original.left(kept.size() + 1) : original.right(kept.size() + 1);
    EXPECT_GT(metrics.boundingRect(one_more).width() + reserve, c.width)
        << "only as many letters as needed go";
}

INSTANTIATE_TEST_SUITE_P(
    FixedFont, TextTruncation,
    ::testing::Values(
        TruncateCase{"FittingTextUnchanged", "rapport.pdf", 200, true, false},
        TruncateCase{"LongTextLosesItsEnd", "un nom de fichier vraiment très long.docx", 120, true, true},
        TruncateCase{"LongTextLosesItsStart", "/Utilisateurs/moi/Documents/rapport.pdf", 120, false, true},
        TruncateCase{"WidgetNarrowerThanTheSuffix", "rapport.pdf", 8, true, false}),
    [](const ::testing::TestParamInfo<TruncateCase>& info) { return std::string(info.param.name); });

// --- Other helpers -----------------------------------------------------

TEST(UnifyFontSize, AllTakeTheWholeFontOfTheFirstSmallest)
{
    QLabel twelve, ten_first, ten_second;
    twelve.setFont(fixed_font(12, false));
    // Two labels have the smallest size, 10, but only the first is in the serif family. The family
    // found on all three afterwards shows that the first one wins a tie and that the whole font is
    // passed on, not just its size.
    QFont serif(QStringLiteral("DejaVu Serif"));
    serif.setPointSize(10);
    ten_first.setFont(serif);
    ten_second.setFont(fixed_font(10, false));
    std::vector<QWidget*> widgets{&twelve, &ten_first, &ten_second};
    QtMiscMethods::unify_font_size(widgets);
    for (const QWidget* widget : widgets) {
        EXPECT_EQ(widget->font().family(), QStringLiteral("DejaVu Serif"));
        EXPECT_EQ(widget->font().pointSize(), 10);
    }
    // An empty list has no smallest font to take, and the helper must accept it.
    std::vector<QWidget*> none;
    QtMiscMethods::unify_font_size(none);
}

TEST(Clipboard, TextGoesToTheClipboard)
{
    // The argument is a narrow string with an accented letter, so the check also holds the helper
    // to reading it as UTF-8.
    QtMiscMethods::set_clipboard_text("dossier partagé", nullptr);
    EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Clipboard), QStringLiteral("dossier partagé"));
}

TEST(Shadow, NeverAnEffect)
{
    // Non-zero arguments still give null, so callers must be ready for no effect.
    EXPECT_EQ(QtMiscMethods::generate_shadow(0, 2, 8, 0, 0, 0, 80), nullptr);
}

TEST(QtMessages, QuietHandlerIsInstalledAndDefaultRestored)
{
    QtMiscMethods::set_qt_verbosity(false);
    // Installing a null handler returns the one in place and brings back Qt's default. The check
    // thus removes the quiet handler, which is why it is installed again before the warning.
    EXPECT_EQ(qInstallMessageHandler(nullptr), &QtMiscMethods::qt_debug_output);
    QtMiscMethods::set_qt_verbosity(false);
    qWarning("dropped");
    QtMiscMethods::set_qt_verbosity(true);
    EXPECT_NE(qInstallMessageHandler(nullptr), &QtMiscMethods::qt_debug_output);
}

// --- The line-edit context menu ------------------------------------------

QString entry(const char* key, QKeySequence::StandardKey shortcut)
{
    // Built as the menu's own texts are: the translated label, a tab, then the shortcut in the
    // platform's notation. QMenu shows what follows the tab in the shortcut column.
    return internationalizationmanager::get(QString::fromLatin1(key)) + QLatin1Char('\t') +
           QKeySequence(shortcut).toString(QKeySequence::NativeText);
}

// Entry texts, "-" for a separator, each with "+" when enabled.
QStringList describe(const QMenu& menu)
{
    QStringList out;
    // One list holds order, texts and states, so a single comparison covers the whole menu. An
    // enabled entry "Copy" with Ctrl+C reads "Copy", a tab, then "Ctrl+C+"; the last plus is the
    // mark and not part of the shortcut.
    for (const QAction* action : menu.actions())
        out << (action->isSeparator() ? QStringLiteral("-")
                                      : action->text() + (action->isEnabled() ? "+" : ""));
    return out;
}

TEST(ContextMenu, ReadOnlyFieldOffersCopyAndSelectAll)
{
    QLineEdit edit(QStringLiteral("lecture seule"));
    edit.setReadOnly(true);
    edit.selectAll();
    // The menu is handed to the caller. It is never shown here, so its delete-on-close attribute
    // does not come into play and the unique_ptr frees it.
    std::unique_ptr<QMenu> menu(QtMiscMethods::generate_custom_popup_menu(&edit));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), QStringLiteral("TolvanePopupMenu"));
    EXPECT_TRUE(menu->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(describe(*menu),
              (QStringList{entry("TV_GUI_POPUP_MENU_COPY", QKeySequence::Copy) + "+", "-",
                           entry("TV_GUI_POPUP_MENU_SELECT_ALL", QKeySequence::SelectAll) + "+"}));
}

TEST(ContextMenu, PasswordFieldNeverCutsOrCopies)
{
    // Clipboard and selection are both filled, so Paste is enabled while Cut and Copy can be off
    // for one reason only: the password echo mode.
    QApplication::clipboard()->setText(QStringLiteral("collé"));
    QLineEdit edit(QStringLiteral("secret"));
    edit.setEchoMode(QLineEdit::Password);
    edit.selectAll();
    std::unique_ptr<QMenu> menu(QtMiscMethods::generate_custom_popup_menu(&edit));
    EXPECT_EQ(describe(*menu),
              (QStringList{entry("TV_GUI_POPUP_MENU_UNDO", QKeySequence::Undo),
                           entry("TV_GUI_POPUP_MENU_REDO", QKeySequence::Redo), "-",
                           entry("TV_GUI_POPUP_MENU_CUT", QKeySequence::Cut),
                           entry("TV_GUI_POPUP_MENU_COPY", QKeySequence::Copy),
                           entry("TV_GUI_POPUP_MENU_PASTE", QKeySequence::Paste) + "+", "-",
                           entry("TV_GUI_POPUP_MENU_SELECT_ALL", QKeySequence::SelectAll) + "+"}));
}

TEST(ContextMenu, NormalFieldEntriesFollowSelectionUndoAndClipboard)
{
    // The clipboard is shared with the cases before, and text left in it would enable Paste. With
    // no text, selection or history either, every entry must be off.
    QApplication::clipboard()->clear();
    QLineEdit edit;
    std::unique_ptr<QMenu> empty(QtMiscMethods::generate_custom_popup_menu(&edit));
    for (const QAction* action : empty->actions()) {
        if (action->isSeparator())
            continue;
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    }

    // Typed rather than set: key events leave an undo history, while setText clears it, and Undo
    // would stay disabled.
    QTest::keyClicks(&edit, QStringLiteral("abc"));
    edit.selectAll();
    std::unique_ptr<QMenu> menu(QtMiscMethods::generate_custom_popup_menu(&edit));
    const QList<QAction*> actions = menu->actions();
    // Undo, Redo, separator, Cut, Copy, Paste, separator, Select All. The size is asserted because
    // the lines below reach entries by their index, with separators at 2 and 6.
    ASSERT_EQ(actions.size(), 8);
    EXPECT_TRUE(actions[0]->isEnabled()) << "undo";
    EXPECT_FALSE(actions[1]->isEnabled()) << "redo";
    EXPECT_TRUE(actions[3]->isEnabled()) << "cut";
    EXPECT_TRUE(actions[4]->isEnabled()) << "copy";
    EXPECT_FALSE(actions[5]->isEnabled()) << "paste with an empty clipboard";
    // Copy goes before Cut, since Cut empties the field. Both act on the line edit the menu was
    // made for.
    actions[4]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("abc"));
    actions[3]->trigger();
    EXPECT_TRUE(edit.text().isEmpty());
}

TEST(ContextMenu, NoMenuWithoutALineEdit)
{
    EXPECT_EQ(QtMiscMethods::generate_custom_popup_menu(nullptr), nullptr);
}

// --- Focus listener and folder chooser -----------------------------------

class FocusedWindow : public ::testing::Test
{
protected:
    // A loss of focus is only reported when something had the focus before, so the edit must
    // really hold it. Activation and focus may come late, hence the waits between the steps.
    void SetUp() override
    {
        window_.show();
        window_.activateWindow();
        QApplication::setActiveWindow(&window_);
        QTRY_VERIFY_WITH_TIMEOUT(window_.isActiveWindow(), 5000);
        edit_.setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(edit_.hasFocus(), 5000);
    }
    // The listener is shared by all cases; disposing of it lets the next one start with no loss
    // received and nothing connected.
    void TearDown() override { windowfocuslistener::dispose(); }

    // The application loses the focus to another program.
    void lose_focus()
    {
        QApplication::setActiveWindow(nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == nullptr, 5000);
    }

    QLineEdit edit_;
    // The edit has no parent and is its own window; this is a second name for the same widget. It
    // must stay declared after edit_.
    QWidget& window_ = edit_;
};

TEST_F(FocusedWindow, ListenerReportsTheApplicationLosingFocus)
{
    windowfocuslistener* listener = windowfocuslistener::get_instance();
    QSignalSpy lost(listener, &windowfocuslistener::focusLost);
    EXPECT_FALSE(listener->focus_lost_received());
    // Obtaining the listener is not enough: it hears of focus changes from this call on.
    listener->start_listening();
    lose_focus();
    EXPECT_EQ(lost.count(), 1);
    EXPECT_TRUE(listener->focus_lost_received());
}

TEST_F(FocusedWindow, StoppingTheListenerLeavesOtherReceiversConnected)
{
    windowfocuslistener* listener = windowfocuslistener::get_instance();
    QSignalSpy lost(listener, &windowfocuslistener::focusLost);
    // A second receiver of the same application signal. stop_listening() must cut only the
    // listener's own connection; a disconnect of the whole signal would leave this count at zero.
    QSignalSpy others(qApp, &QApplication::focusChanged);
    listener->start_listening();
    listener->stop_listening();
    lose_focus();
    EXPECT_EQ(lost.count(), 0);
    EXPECT_GE(others.count(), 1);
}

// Answers as a user would and notes whether the listener was paused.
class fake_chooser : public folder_chooser
{
public:
    explicit fake_chooser(QString answer) : answer_(std::move(answer)) {}
    // Called in place of a dialog while choose_folder() is running, which is the one moment when
    // the pause can be observed.
    QString choose(QWidget*, const QString& title, const QString& start) override
    {
        title_ = title;
        start_ = start;
        // disconnect() returns true only when there was a connection to remove. A false therefore
        // means the listener had already been taken off the signal.
        listener_paused_ =
            !QObject::disconnect(qApp, &QApplication::focusChanged, windowfocuslistener::get_instance(),
                                 &windowfocuslistener::onFocusChanged);
        return answer_;
    }
    QString answer_, title_, start_;
    bool listener_paused_ = false;
};

struct ChooserCase
{
    const char* name;
    QString answer;
    QString expected;
};

// Cases print as their name.
void PrintTo(const ChooserCase& c, std::ostream* os)
{
    *os << c.name;
}

class FolderChoice : public ::testing::TestWithParam<ChooserCase>
{
protected:
    // Chooser and listener are both set for the whole program. Without this reset the fake would
    // answer later cases too.
    void TearDown() override
    {
        set_folder_chooser(nullptr);
        windowfocuslistener::dispose();
    }
};

TEST_P(FolderChoice, AnswerIsNfcAndTheListenerPausedMeanwhile)
{
    // Shared, so that the case can still read what the fake noted after handing it over.
    auto chooser = std::make_shared<fake_chooser>(GetParam().answer);
    set_folder_chooser(chooser);
    // The listener must be connected beforehand, otherwise the fake would find no connection and
    // report a pause that never took place.
    windowfocuslistener::get_instance()->start_listening();
    EXPECT_EQ(QtMiscMethods::choose_folder(nullptr, QStringLiteral("Dossier"), QStringLiteral("~/Docs")),
              GetParam().expected);
    EXPECT_EQ(chooser->title_, QStringLiteral("Dossier"));
    // The start folder reaches the chooser as it was given, with the "~" not yet expanded.
    EXPECT_EQ(chooser->start_, QStringLiteral("~/Docs"));
    EXPECT_TRUE(chooser->listener_paused_);
    // The same probe as in the fake, with the opposite answer wanted: a connection to remove
    // proves that listening was resumed. The probe also removes it, which the teardown makes
    // harmless.
    EXPECT_TRUE(QObject::disconnect(qApp, &QApplication::focusChanged, windowfocuslistener::get_instance(),
                                    &windowfocuslistener::onFocusChanged))
        << "listening again afterwards";
}

// The first answer ends in "e" followed by the combining accent U+0301 and must come back with the
// single letter U+00E9. The second is composed already and stays as it is, and a cancelled choice
// stays empty.
INSTANTIATE_TEST_SUITE_P(Chooser, FolderChoice,
                         ::testing::Values(ChooserCase{"NfdName", QStringLiteral("/home/moi/Cafe\u0301"),
                                                       QStringLiteral("/home/moi/Caf\u00e9")},
                                           ChooserCase{"NfcName", QStringLiteral("/home/moi/Caf\u00e9"),
                                                       QStringLiteral("/home/moi/Caf\u00e9")},
                                           ChooserCase{"Cancelled", QString(), QString()}),
                         [](const ::testing::TestParamInfo<ChooserCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(FolderChooser, HomeIsExpandedInTheStartFolder)
{
    // Only a "~" at the very start stands for the home folder; the one inside "/tmp/~x" is part of
    // a name and stays.
    EXPECT_EQ(expand_home(QStringLiteral("~")), QDir::homePath());
    EXPECT_EQ(expand_home(QStringLiteral("~/Documents")), QDir::homePath() + QStringLiteral("/Documents"));
    EXPECT_EQ(expand_home(QStringLiteral("/tmp/~x")), QStringLiteral("/tmp/~x"));
}

} // namespace

} // namespace RUVED_UNITY_ID
