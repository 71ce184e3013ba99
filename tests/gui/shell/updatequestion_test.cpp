// The update question, answered through its buttons and the keyboard.
#include "MiscClasses/internationalizationmanager.h"
#include "gui/fontmanager.h"
#include "gui/shell/tolvanemessagebox.h"
#include "gui/shell/updatequestion.h"
#include "tests/gui/layout_faults.h"
#include "tests/gui/shell/modal_helpers.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

using shelltest::when_modal;

// Texts are compared through their keys, so the cases hold in whichever language is current; the
// fixture loads the languages but sets none.
std::string key_text(const char* key)
{
    return internationalizationmanager::get_instance()->get_translation_for(key);
}

// One way of answering the question and the result that ask() must give for it.
struct Answer
{
    const char* name;
    const char* button_key; // nullptr: Escape
    bool install;
};

class UpdateQuestion : public ::testing::TestWithParam<Answer>
{
protected:
    UpdateQuestion()
    {
        fontmanager::get_instance();
        internationalizationmanager::get_instance()->load_static_langs();
    }
};

TEST_P(UpdateQuestion, InstallsOnlyWhenInstallIsChosen)
{
    const Answer answer = GetParam();
    // Filled while the box is open and checked once ask() has returned, when the box can no longer
    // be relied on.
    std::string title, text, layout;
    std::vector<std::string> buttons;
    // This has to be set up before ask(), which does not return until the box is answered. An
    // ASSERT inside leaves only the lambda.
    when_modal([&](QWidget* modal) {
        auto* box = qobject_cast<TolvaneMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        title = box->titleLabel()->text().toStdString();
        layout = guitest::layout_report(box);
        // One case is enough for the picture, so it is saved for Install alone.
        if (answer.button_key != nullptr && answer.install) {
            EXPECT_TRUE(shelltest::save_picture(box, "update-question.png"));
        }
        text = box->textLabel()->text().toStdString();
        QPushButton* chosen = nullptr;
        // The button is found by its translated caption. If none matches, the box is rejected
        // further down so that ask() still returns, and the list of captions compared at the end
        // shows what was there.
        for (QPushButton* button : box->pushButtons()) {
            buttons.push_back(button->text().toStdString());
            if (answer.button_key != nullptr && button->text().toStdString() == key_text(answer.button_key))
                chosen = button;
        }
        if (answer.button_key == nullptr)
            QTest::keyClick(box, Qt::Key_Escape);
        else if (chosen != nullptr)
            QTest::mouseClick(chosen, Qt::LeftButton);
        else
            box->reject();
    });
    // True comes back for Install alone; Cancel and Escape both count as a refusal.
    EXPECT_EQ(updatequestion::ask(), answer.install);
    EXPECT_EQ(title, key_text("TV_UPDATE_AVAILABLE"));
    EXPECT_EQ(layout, "") << "every text of the question whole";
    EXPECT_NE(text.find(key_text("TV_UPDATE_PROMPT_INSTALL")), std::string::npos) << text;
    // The order matters as well as the texts: Cancel comes first, Install second.
    EXPECT_EQ(buttons, (std::vector<std::string>{key_text("TV_UPDATE_BUTTON_CANCEL"),
                                                 key_text("TV_UPDATE_BUTTON_INSTALL")}));
}

// Escape has no caption to look for, so its null key makes the test press the key on the box
// itself.
INSTANTIATE_TEST_SUITE_P(Answers, UpdateQuestion,
                         ::testing::Values(Answer{"Install", "TV_UPDATE_BUTTON_INSTALL", true},
                                           Answer{"Cancel", "TV_UPDATE_BUTTON_CANCEL", false},
                                           Answer{"Escape", nullptr, false}),
                         [](const ::testing::TestParamInfo<Answer>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

} // namespace RUVED_UNITY_ID
