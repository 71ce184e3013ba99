#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;
class FocusResetter;

// One button of a message box. Style 0 filled, 1 outlined, other: no button.
// Result 0 accepts, 1 rejects, other leaves the box open. The action (may be
// null) runs first; false keeps the box open.
struct msgbox_button
{
    std::string text;
    int style = 0;
    const std::function<bool()>* action = nullptr;
    int result = 0;
};

struct msgbox_desc
{
    std::string title;
    // Rich text: callers escape the values they put in (richtext::escaped).
    std::string text;
    int minimum_width = 0;
    int maximum_width = 0;
    std::vector<msgbox_button> buttons;
};

// The program's own modal message box: a frameless white dialog with a
// title, a rich text and a row of rounded red buttons. Only web links of the
// text open, in the browser.
class TolvaneMessageBox : public QDialog
{
    Q_OBJECT
public:
    TolvaneMessageBox(std::string title, std::string text, bool no_cancel, QWidget* parent, int minimum_width,
                      int maximum_width, std::string accept_text);
    TolvaneMessageBox(msgbox_desc& description, QWidget* parent);
    ~TolvaneMessageBox() override;

    int exec() override;
    // Leaves the window-focus listener running when keep_focus_listener is true.
    int exec(bool keep_focus_listener);

    QLabel* titleLabel() const { return title_label_; }
    QLabel* textLabel() const { return text_label_; }
    // The buttons made, left to right.
    std::vector<QPushButton*> pushButtons() const;

public slots:
    void button_clicked(int index);

private:
    void init_form();
    void init_window(const msgbox_desc& description);

    QVBoxLayout* main_layout_ = nullptr;
    QWidget* background_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QLabel* title_label_ = nullptr;
    QLabel* text_label_ = nullptr;
    QHBoxLayout* button_row_ = nullptr;
    FocusResetter* focus_catcher_ = nullptr;
    std::vector<std::pair<QPushButton*, msgbox_button>> buttons_;
};
