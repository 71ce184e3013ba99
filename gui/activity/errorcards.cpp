/*
 * Draws the cards of the error list: which element failed, what the problem is, what to do about
 * it, and one button that retries or hides. A concrete card's constructor picks the texts and the
 * mode and passes them to init_default_error, which creates and places the child widgets; before
 * that call the card has no content. Clicks arrive in the base class, which disables the button
 * and runs the matching callback, or forwards a click on the element to the virtual
 * element_clicked. Cards about a local path share a class that reveals the path in the file
 * manager.
 */
#include "gui/activity/errorcards.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "gui/activity/activityservices.h"
#include "gui/fontmanager.h"
#include "gui/qtmiscmethods.h"
#include "gui/styling.h"
#include "gui/tolvanebutton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int card_width = 400;
constexpr int card_height = 175;

// Plain text format keeps Qt from reading markup into a label, so a text containing <b> shows
// those characters.
QLabel* text_label(QWidget* parent, const QFont& font, const QRect& geometry)
{
    auto* label = new QLabel(parent);
    label->setFont(font);
    label->setGeometry(geometry);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The text is passed in rather than read from the widget, so callers can size first and set the
// text afterwards. Width is adapted before height.
void fit(QWidget& widget, const QString& text, int width_margin)
{
    QtMiscMethods::adapt_container_for_text_width(text, widget, width_margin);
    QtMiscMethods::adapt_container_for_text_height(text, widget, 0);
}

} // namespace

// The width set here is used by init_default_error for its layout, so it must be in place before
// that call. The height of 300 is provisional: the concrete cards shrink to card_height once their
// content exists.
ErrorBaseWidget::ErrorBaseWidget(unsigned int error_id, QWidget* parent)
    : QWidget(parent), error_id_(error_id)
{
    activity::name_if_unnamed(this, "ErrorBaseWidget");
    resize(card_width, 300);
}

ErrorBaseWidget::~ErrorBaseWidget() = default;

// The pointers are usable after init_default_error has created the widgets. The action button is
// left out, so it keeps its own font size when the texts are unified.
std::vector<QWidget*> ErrorBaseWidget::text_children() const
{
    return {element_title_, element_, problem_title_, problem_text_, solution_title_, solution_text_};
}

// Meant to run once, from the constructor of a concrete card: it creates a new set of children and
// connections each time. It calls no overridable click handler itself; those run later, when the
// object is complete.
void ErrorBaseWidget::init_default_error(const std::string& element, bool element_clickable,
                                         const std::string& tooltip, const QString& problem,
                                         const QString& solution, bool retry_mode,
                                         const error_callback& callbacks)
{
    retry_mode_ = retry_mode;
    element_clickable_ = element_clickable;
    callbacks_ = callbacks;
    QFont bold = fontmanager::get_instance()->getTiny1Font();
    bold.setBold(true);

    element_title_ = text_label(this, bold, QRect(10, 10, 62, 16));
    element_ = new QPushButton(this);
    element_->setFont(bold);
    const int element_x = element_title_->x() + element_title_->width() + 5;
    // The title ends at 72, so the element starts at 77 and is 400 - 77 - 10 = 313 wide, which
    // leaves a margin of 10 on the right.
    element_->setGeometry(element_x, element_title_->y(), width() - element_x - 10, 16);
    element_->setFlat(true);
    element_->setFocusPolicy(Qt::NoFocus);
    if (element_clickable)
        element_->setCursor(Qt::PointingHandCursor);
    if (!tooltip.empty())
        element_->setToolTip(QString::fromStdString(tooltip));
    // Each block is placed from the one above, using the starting sizes: problem title at y 31,
    // its text at 48, solution title at 98, its text at 115. The fitting further down changes
    // sizes but does not move the later blocks.
    problem_title_ =
        text_label(this, bold, QRect(10, element_title_->y() + element_title_->height() + 5, 71, 16));
    problem_text_ =
        text_label(this, bold, QRect(10, problem_title_->y() + problem_title_->height() + 1, 380, 45));
    problem_text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    problem_text_->setWordWrap(true);
    solution_title_ =
        text_label(this, bold, QRect(10, problem_text_->y() + problem_text_->height() + 5, 61, 16));
    solution_text_ =
        text_label(this, bold, QRect(10, solution_title_->y() + solution_title_->height() + 1, 380, 31));
    solution_text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    solution_text_->setWordWrap(true);

    action_button_ =
        new TolvaneButton(this, retry_mode ? QStringLiteral("bRetry") : QStringLiteral("bHide"),
                          retry_mode ? QStringLiteral(":/check-ico.png") : QStringLiteral(":/cross-ico.png"),
                          QSize(0, 0), QSize(120, 20), true, TolvaneButton::ImageLeft);
    action_button_->setText(activity::text(retry_mode ? "TV_GUI_RETRY_BUTTON" : "TV_GUI_HIDE_BUTTON"), true);
    action_button_->setGraphicsEffect(QtMiscMethods::generate_shadow(0, 0, 3, 0, 0, 0, 150));
    action_button_->force_size();

    auto* strip = new QWidget(this);
    // The strip starts at 115 + 31 - 5 = 141. With a button 20 high it is 30 high and ends at 171,
    // inside a card of 175.
    strip->setGeometry(0, solution_text_->y() + solution_text_->height() - 5, width(),
                       action_button_->height() + 10);
    auto* strip_layout = new QHBoxLayout(strip);
    strip_layout->setContentsMargins(0, 0, 0, 0);
    strip_layout->setSpacing(0);
    strip_layout->addWidget(action_button_, 0, Qt::AlignRight);
    strip->setContentsMargins(0, 0, 10, 0);

    const QString element_title = activity::text("TV_GUI_ERROR_ELEMENT_TITLE");
    fit(*element_title_, element_title, 5);
    element_title_->setText(element_title);
    QString shown =
        element.empty() ? activity::text("TV_GUI_UNKNOWN_ELEMENT") : QString::fromStdString(element);
    // Truncation has to come before the fit below, while the element still has its full 313 of
    // width to measure against. The tooltip is set from its own argument, so a shortened path can
    // still be read there in full.
    if (!element.empty())
        QtMiscMethods::truncate_text_for_container(shown, element_, QStringLiteral("..."), false);
    // The fit measures the text before '&' is doubled: "R&D" is measured as three characters, set
    // as "R&&D" and shown as "R&D" again.
    fit(*element_, shown, 3);
    // A button reads '&' as a shortcut mark.
    element_->setText(QString(shown).replace(QLatin1Char('&'), QStringLiteral("&&")));
    const QString problem_title = activity::text("TV_GUI_ERROR_PROBLEM");
    fit(*problem_title_, problem_title, 5);
    problem_title_->setText(problem_title);
    problem_text_->setText(problem);
    const QString solution_title = activity::text("TV_GUI_ERROR_SOLUTION");
    fit(*solution_title_, solution_title, 1);
    solution_title_->setText(solution_title);
    solution_text_->setText(solution);

    // Sizes are unified while the texts are still bold. The plain fonts are then copied from a
    // title that already has the common size; copying earlier would bring back the old one. The
    // three titles stay bold.
    std::vector<QWidget*> texts = text_children();
    QtMiscMethods::unify_font_size(texts);
    QFont plain = element_title_->font();
    plain.setBold(false);
    QFont underlined = plain;
    underlined.setUnderline(true);
    element_->setFont(underlined);
    problem_text_->setFont(plain);
    solution_text_->setFont(plain);

    connect(element_, &QPushButton::clicked, this, &ErrorBaseWidget::element_text_clicked);
    connect(action_button_, &TolvaneButton::clicked, this, &ErrorBaseWidget::button_clicked);
}

// The signal is connected for non-clickable elements too, so the flag is checked here before the
// virtual handler is reached.
void ErrorBaseWidget::element_text_clicked()
{
    if (element_clickable_)
        element_clicked();
}

void ErrorBaseWidget::button_clicked()
{
    // A disabled button takes no second click while an action runs.
    if (!action_button_->isEnabled())
        return;
    // Disabling comes before the callback: if the callback reports failure at once through
    // set_retry_status(false), that call must be the last to touch the button.
    action_button_->setEnabled(false);
    if (retry_mode_)
        retry_button_clicked();
    else
        hide_button_clicked();
}

// A failed retry makes the button usable again. Success changes nothing here, so the button stays
// disabled. The null test covers a card whose content was never built.
void ErrorBaseWidget::set_retry_status(bool succeeded)
{
    if (!succeeded && action_button_ != nullptr)
        action_button_->setEnabled(true);
}

void ErrorBaseWidget::retry_button_clicked()
{
    // Two tests are needed: the first that a callback was supplied, the second that it holds
    // something to call. When either fails, the click has no effect beyond the disabled button.
    if (callbacks_.retry && *callbacks_.retry)
        (*callbacks_.retry)();
}

void ErrorBaseWidget::hide_button_clicked()
{
    if (callbacks_.hide && *callbacks_.hide)
        (*callbacks_.hide)();
}

// Does nothing by default, so a card whose element leads nowhere needs no override.
void ErrorBaseWidget::element_clicked() {}

void ErrorBaseWidget::paintEvent(QPaintEvent*)
{
    paint_style_background(this);
}

// The path serves as both element and tooltip, so the full text survives when the shown one is
// cut. A click leads to the platform address, not to the local path.
PathTooLongErrorWidget::PathTooLongErrorWidget(unsigned int error_id, const std::string& path,
                                               const std::string& platform_address,
                                               const error_callback& callbacks, QWidget* parent)
    : ErrorBaseWidget(error_id, parent), path_(path), platform_address_(platform_address)
{
    init_default_error(path, true, path, activity::text("TV_GUI_ERROR_PATHTOOLONG_PROBLEM"),
                       activity::text("TV_GUI_ERROR_PATHTOOLONG_SOLUTION"), true, callbacks);
    resize(card_width, card_height);
}

PathTooLongErrorWidget::~PathTooLongErrorWidget() = default;

void PathTooLongErrorWidget::element_clicked()
{
    // The result is ignored: an address that is refused simply opens nothing.
    activity::open_platform_url(QString::fromStdString(platform_address_));
}

namespace {

// Values other than the two named ones use the folder's name. If that name is empty,
// init_default_error shows its text for an unknown element instead.
std::string storage_element(remote_storage_error_type::remote_storage_error_type kind,
                            const std::string& folder_name)
{
    switch (kind) {
    case remote_storage_error_type::platform_space:
        return activity::text("TV_GUI_ERROR_PLATFORM_SPACE_ELEMENT").toStdString();
    case remote_storage_error_type::user_quota:
        return activity::text("TV_GUI_ERROR_USER_QUOTA_ELEMENT").toStdString();
    default:
        return folder_name;
    }
}

// Falls back to the folder quota text in the same way as storage_element, so the element and the
// problem stay in agreement. The used amount goes before the limit, and the translated text must
// expect them in that order.
QString storage_problem(remote_storage_error_type::remote_storage_error_type kind, std::uint64_t used,
                        std::uint64_t limit)
{
    const char* key = kind == remote_storage_error_type::platform_space
                          ? "TV_GUI_ERROR_PLATFORM_SPACE_PROBLEM"
                      : kind == remote_storage_error_type::user_quota ? "TV_GUI_ERROR_USER_QUOTA_PROBLEM"
                                                                      : "TV_GUI_ERROR_FOLDER_QUOTA_PROBLEM";
    return QString::fromStdString(internationalizationmanager::get_instance()->get_translation_for(
        key, conversions::data_size_uintmax_to_string(used),
        conversions::data_size_uintmax_to_string(limit)));
}

} // namespace

InsufficientRemoteStorageErrorWidget::InsufficientRemoteStorageErrorWidget(
    unsigned int error_id, remote_storage_error_type::remote_storage_error_type kind,
    const std::string& folder_address, const std::string& folder_name, std::uint64_t used,
    std::uint64_t limit, const error_callback& callbacks, QWidget* parent)
    : ErrorBaseWidget(error_id, parent), kind_(kind), folder_address_(folder_address),
      folder_name_(folder_name), used_(used), limit_(limit)
{
    // The empty tooltip argument means that no tooltip is set on this card.
    init_default_error(storage_element(kind, folder_name), true, std::string(),
                       storage_problem(kind, used, limit), activity::text("TV_GUI_ERROR_SPACE_SOLUTION"),
                       true, callbacks);
    resize(card_width, card_height);
}

InsufficientRemoteStorageErrorWidget::~InsufficientRemoteStorageErrorWidget() = default;

void InsufficientRemoteStorageErrorWidget::element_clicked()
{
    // The stored address matters for a folder quota; for the other kinds a click does nothing.
    if (kind_ == remote_storage_error_type::folder_quota)
        activity::open_platform_url(QString::fromStdString(folder_address_));
}

InsufficientLocalStorageErrorWidget::InsufficientLocalStorageErrorWidget(unsigned int error_id,
                                                                         const error_callback& callbacks,
                                                                         QWidget* parent)
    : ErrorBaseWidget(error_id, parent)
{
    // The element here is a general text rather than a path, so it is not clickable and the class
    // needs no element_clicked.
    init_default_error(activity::text("TV_GUI_ERROR_LOCAL_SPACE_ELEMENT").toStdString(), false, std::string(),
                       activity::text("TV_GUI_ERROR_LOCAL_SPACE_PROBLEM"),
                       activity::text("TV_GUI_ERROR_LOCAL_SPACE_SOLUTION"), true, callbacks);
    resize(card_width, card_height);
}

InsufficientLocalStorageErrorWidget::~InsufficientLocalStorageErrorWidget() = default;

// Stores the path but builds no content: each subclass has to call init_default_error with its own
// texts.
LocalPathErrorWidget::LocalPathErrorWidget(unsigned int error_id, const std::string& path, QWidget* parent)
    : ErrorBaseWidget(error_id, parent), path_(path)
{
}

LocalPathErrorWidget::~LocalPathErrorWidget() = default;

void LocalPathErrorWidget::element_clicked()
{
    activity::reveal_local_file(path_);
}

// Shows just the file name, while the tooltip and the click use the whole path. Passing false for
// the retry mode gives the card a hide button.
InvalidRemoteNameErrorWidget::InvalidRemoteNameErrorWidget(unsigned int error_id, const std::string& path,
                                                           const error_callback& callbacks, QWidget* parent)
    : LocalPathErrorWidget(error_id, path, parent)
{
    init_default_error(genericfilesystem::get_file_name(path), true, path,
                       activity::text("TV_GUI_ERROR_INVALID_REMOTE_NAME_PROBLEM"),
                       activity::text("TV_GUI_ERROR_INVALID_REMOTE_NAME_SOLUTION"), false, callbacks);
    resize(card_width, card_height);
}

InvalidRemoteNameErrorWidget::~InvalidRemoteNameErrorWidget() = default;

// Unlike the invalid name card, this one shows the whole path, cut to the element's width when it
// is too long.
InvalidCaseErrorWidget::InvalidCaseErrorWidget(unsigned int error_id, const std::string& path,
                                               const error_callback& callbacks, QWidget* parent)
    : LocalPathErrorWidget(error_id, path, parent)
{
    init_default_error(path, true, path, activity::text("TV_GUI_ERROR_INVALID_CASE_PROBLEM"),
                       activity::text("TV_GUI_ERROR_INVALID_CASE_SOLUTION"), false, callbacks);
    resize(card_width, card_height);
}

InvalidCaseErrorWidget::~InvalidCaseErrorWidget() = default;

InsufficientRemoteRightWidget::InsufficientRemoteRightWidget(unsigned int error_id, const std::string& path,
                                                             const error_callback& callbacks, QWidget* parent)
    : LocalPathErrorWidget(error_id, path, parent)
{
    // Also in hide mode, so of the two callbacks the button uses hide, never retry.
    init_default_error(path, true, path, activity::text("TV_GUI_NOTIFICATION_REMOTE_RIGHT_ERROR"),
                       activity::text("TV_GUI_NOTIFICATION_REMOTE_RIGHT_SOLUTION"), false, callbacks);
    resize(card_width, card_height);
}

InsufficientRemoteRightWidget::~InsufficientRemoteRightWidget() = default;
