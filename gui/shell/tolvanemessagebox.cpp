/*
 * Builds a frameless dialog with a title, a rich-text message and a row of buttons from a
 * msgbox_desc. Both constructors end in init_window(); the one with separate arguments first packs
 * them into a description through positional(). Buttons are stored beside their description
 * entries, and a click finds its entry by index, runs the optional action and closes the box
 * according to the entry's result. exec() pauses the window focus listener meanwhile, unless told
 * to keep it.
 */
#include "gui/shell/tolvanemessagebox.h"

#include "MiscClasses/internationalizationmanager.h"
#include "gui/fontmanager.h"
#include "gui/shell/richtext.h"
#include "gui/tolvanelabels.h"
#include "gui/windowfocuslistener.h"
#include "gui/windowhints.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const char* const filled_sheet =
    "background-color: #D73F3F; color: white; border-radius: 15px; padding: 3.5px 16px;";
const char* const outlined_sheet =
    "background-color: transparent; color: #D73F3F; border: 1px solid #D73F3F; "
    "border-radius: 15px; padding: 3.5px 16px;";

std::string translation(const char* key)
{
    return internationalizationmanager::get_instance()->get_translation_for(key);
}

// Cancel is added first and so leads the row, outlined and with result 1; accept follows, filled
// and with result 0. An empty accept_text falls back to the translated standard caption.
msgbox_desc positional(std::string title, std::string text, bool no_cancel, int minimum_width,
                       int maximum_width, std::string accept_text)
{
    msgbox_desc description;
    description.title = std::move(title);
    description.text = std::move(text);
    description.minimum_width = minimum_width;
    description.maximum_width = maximum_width;
    if (!no_cancel)
        description.buttons.push_back({translation("TV_GUI_CANCEL_BUTTON"), 1, nullptr, 1});
    description.buttons.push_back(
        {accept_text.empty() ? translation("TV_GUI_ACCEPT_BUTTON") : std::move(accept_text), 0, nullptr, 0});
    return description;
}

} // namespace

TolvaneMessageBox::TolvaneMessageBox(std::string title, std::string text, bool no_cancel, QWidget* parent,
                                     int minimum_width, int maximum_width, std::string accept_text)
    : QDialog(parent)
{
    init_form();
    init_window(positional(std::move(title), std::move(text), no_cancel, minimum_width, maximum_width,
                           std::move(accept_text)));
}

TolvaneMessageBox::TolvaneMessageBox(msgbox_desc& description, QWidget* parent) : QDialog(parent)
{
    init_form();
    init_window(description);
}

TolvaneMessageBox::~TolvaneMessageBox() = default;

void TolvaneMessageBox::init_form()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TolvaneMessageBox"));
    // Only a starting size: adjustSize() at the end of init_window() fits the box to its content.
    resize(350, 190);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setMinimumSize(0, 0);
    windowhints::set_product_title(this);
}

void TolvaneMessageBox::init_window(const msgbox_desc& description)
{
    setStyleSheet(QStringLiteral("background-color: white;"));
    main_layout_ = new QVBoxLayout();
    grid_ = new QGridLayout();
    button_row_ = new QHBoxLayout();

    background_ = new QWidget(this);
    background_->setObjectName(QStringLiteral("MessageBoxBackground"));
    background_->setStyleSheet(QStringLiteral("background-color: white;"));

    title_label_ = new QLabel(this);
    title_label_->setObjectName(QStringLiteral("MessageBoxTitle"));
    title_label_->setFont(fontmanager::get_instance()->getBig1Font());
    title_label_->setText(QString::fromStdString(description.title));
    title_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    title_label_->setContentsMargins(0, 0, 0, 0);
    main_layout_->addWidget(title_label_);

    focus_catcher_ = new FocusResetter(background_);
    focus_catcher_->setMinimumSize(10, 10);
    focus_catcher_->setMaximumSize(10, 10);
    grid_->addWidget(focus_catcher_, 1, 0);

    text_label_ = new QLabel(background_);
    text_label_->setObjectName(QStringLiteral("MessageBoxText"));
    text_label_->setFont(fontmanager::get_instance()->getAlternateFont());
    text_label_->setWordWrap(true);
    text_label_->setMaximumSize(1000, 1000);
    // The message is read as markup, so plain values such as paths must be escaped by the caller,
    // for instance with richtext::from_plain().
    text_label_->setTextFormat(Qt::RichText);
    text_label_->setText(QString::fromStdString(description.text));
    // Links are followed by us: only web links leave the program.
    text_label_->setOpenExternalLinks(false);
    text_label_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The result can be ignored, because open_link() already logs a link it refuses.
    connect(text_label_, &QLabel::linkActivated, this,
            [](const QString& link) { richtext::open_link(link); });
    grid_->addWidget(text_label_, 2, 1, 1, 4);

    int tallest = 0;
    for (const msgbox_button& entry : description.buttons) {
        // Entries of another style get no button. The index below therefore counts buttons made,
        // not entries: with styles 0, 5 and 1, the third entry gets index 1.
        if (entry.style != 0 && entry.style != 1)
            continue;
        auto* button = new QPushButton(QString::fromStdString(entry.text), this);
        // The button's own sheet wins over the white background it would inherit from the dialog.
        // It is set before the size hint is read, as its padding counts towards the height.
        button->setStyleSheet(QString::fromLatin1(entry.style == 0 ? filled_sheet : outlined_sheet));
        buttons_.emplace_back(button, entry);
        tallest = std::max(tallest, button->sizeHint().height());
        const int index = static_cast<int>(buttons_.size()) - 1;
        connect(button, &QPushButton::clicked, this, [this, index] { button_clicked(index); });
    }
    // A second pass, since the tallest height is known only once all buttons exist. With hints of
    // 26 and 30, both become at least 30 high.
    for (auto& entry : buttons_) {
        entry.first->setMinimumHeight(tallest);
        button_row_->addWidget(entry.first);
    }
    button_row_->setSpacing(10);
    button_row_->setContentsMargins(0, 0, 0, 0);
    grid_->addLayout(button_row_, 3, 1, 2, 5, Qt::AlignRight | Qt::AlignBottom);

    background_->setLayout(grid_);
    main_layout_->addWidget(background_);
    setLayout(main_layout_);

    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Zero means no limit was asked for. The limits are set before adjustSize(), so the fitted
    // width already respects them.
    if (description.minimum_width != 0)
        setMinimumWidth(description.minimum_width);
    if (description.maximum_width != 0)
        setMaximumWidth(description.maximum_width);
    adjustSize();
    focus_catcher_->steal_focus();
}

std::vector<QPushButton*> TolvaneMessageBox::pushButtons() const
{
    std::vector<QPushButton*> made;
    for (const auto& entry : buttons_)
        made.push_back(entry.first);
    return made;
}

// Replaces QDialog's virtual exec(), so a call through a QDialog pointer pauses the focus listener
// too.
int TolvaneMessageBox::exec()
{
    return exec(false);
}

int TolvaneMessageBox::exec(bool keep_focus_listener)
{
    if (!keep_focus_listener)
        windowfocuslistener::get_instance()->stop_listening();
    // Blocks until the box is closed, which is why the listener can be started again right after
    // it.
    const int result = QDialog::exec();
    if (!keep_focus_listener)
        windowfocuslistener::get_instance()->start_listening();
    return result;
}

void TolvaneMessageBox::button_clicked(int index)
{
    if (index < 0 || index >= static_cast<int>(buttons_.size()))
        return;
    const msgbox_button& entry = buttons_[static_cast<std::size_t>(index)].second;
    // An action that returns false keeps the box open; without an action the click goes straight
    // on to the result. The entry holds only a pointer, so the function must stay alive as long as
    // the button can be clicked.
    if (entry.action != nullptr && *entry.action && !(*entry.action)())
        return;
    // These results run opposite to Qt's codes: 0 accepts, so exec() returns 1, and 1 rejects, so
    // exec() returns 0. Any other value leaves the box open after its action.
    if (entry.result == 0)
        accept();
    else if (entry.result == 1)
        reject();
}
