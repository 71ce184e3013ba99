/*
 * Declares the widgets that show synchronisation errors. A common base holds the labels, the
 * element button and the action button, and the derived cards add the data that a click on the
 * element needs. A derived card passes its texts and callbacks to the base through
 * init_default_error. TolvaneErrorsList creates the cards from stored constructor arguments and
 * may discard and rebuild one at any scroll, so state kept only in a card is lost unless the list
 * saves it.
 */
#pragma once

#include "errors/error_callback.h"
#include "errors/error_types.h"

#include <QWidget>
#include <cstdint>
#include <string>

class QLabel;
class QPushButton;
class TolvaneButton;

// One synchronisation error of the registry shown to the user: the element,
// the problem, the solution and one action, RETRY or HIDE. The actions are
// the registry's; the card only calls them.
class ErrorBaseWidget : public QWidget
{
    Q_OBJECT
public:
    // Takes no texts or callbacks: the widget pointers start null and retry_mode_ false, and
    // init_default_error has the parameters for the rest.
    ErrorBaseWidget(unsigned int error_id, QWidget* parent);
    ~ErrorBaseWidget() override;

    unsigned int error_id() const { return error_id_; }
    bool retry_mode() const { return retry_mode_; }
    QPushButton* element() const { return element_; }
    QLabel* problem() const { return problem_text_; }
    QLabel* solution() const { return solution_text_; }
    // The list dereferences this without a null check. It reads the enabled state when it drops a
    // card and disables the button again on the rebuilt one, so that state is the record of a used
    // action.
    TolvaneButton* action_button() const { return action_button_; }
    std::vector<QWidget*> text_children() const;

    // After a failed retry the button is usable again.
    virtual void set_retry_status(bool succeeded);
    virtual void retry_button_clicked();
    virtual void hide_button_clicked();
    virtual void element_clicked();

public slots:
    void element_text_clicked();
    void button_clicked();

protected:
    void init_default_error(const std::string& element, bool element_clickable, const std::string& tooltip,
                            const QString& problem, const QString& solution, bool retry_mode,
                            const error_callback& callbacks);
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* element_title_ = nullptr;
    QPushButton* element_ = nullptr;
    bool element_clickable_ = false;
    QLabel* problem_title_ = nullptr;
    QLabel* problem_text_ = nullptr;
    QLabel* solution_title_ = nullptr;
    QLabel* solution_text_ = nullptr;
    TolvaneButton* action_button_ = nullptr;
    bool retry_mode_ = false;
    // Held by value, so the card does not depend on how long the caller's object lives.
    error_callback callbacks_;
    // Has no default value, unlike the pointers above, so a constructor must set it.
    unsigned int error_id_;
};

// Derives from the base directly, not from LocalPathErrorWidget, because it carries a platform
// address beside the path and has its own element_clicked.
class PathTooLongErrorWidget : public ErrorBaseWidget
{
    Q_OBJECT
public:
    PathTooLongErrorWidget(unsigned int error_id, const std::string& path,
                           const std::string& platform_address, const error_callback& callbacks,
                           QWidget* parent);
    ~PathTooLongErrorWidget() override;
    void element_clicked() override;

private:
    std::string path_;
    std::string platform_address_;
};

class InsufficientRemoteStorageErrorWidget : public ErrorBaseWidget
{
    Q_OBJECT
public:
    InsufficientRemoteStorageErrorWidget(unsigned int error_id,
                                         remote_storage_error_type::remote_storage_error_type kind,
                                         const std::string& folder_address, const std::string& folder_name,
                                         std::uint64_t used, std::uint64_t limit,
                                         const error_callback& callbacks, QWidget* parent);
    ~InsufficientRemoteStorageErrorWidget() override;
    void element_clicked() override;

private:
    remote_storage_error_type::remote_storage_error_type kind_;
    std::string folder_address_;
    std::string folder_name_;
    // Both amounts are unsigned: with 12 used of a limit of 10, limit_ - used_ would wrap to a
    // huge number, so compare before subtracting.
    std::uint64_t used_;
    std::uint64_t limit_;
};

// Stores nothing and does not override element_clicked, so the base behaviour applies.
class InsufficientLocalStorageErrorWidget : public ErrorBaseWidget
{
    Q_OBJECT
public:
    InsufficientLocalStorageErrorWidget(unsigned int error_id, const error_callback& callbacks,
                                        QWidget* parent);
    ~InsufficientLocalStorageErrorWidget() override;
};

// The three cards whose element is a local path the file manager shows.
class LocalPathErrorWidget : public ErrorBaseWidget
{
    Q_OBJECT
public:
    ~LocalPathErrorWidget() override;
    void element_clicked() override;
    const std::string& path() const { return path_; }

protected:
    // Protected and without callbacks: only derived cards can be created, and their own
    // constructors receive the callbacks.
    LocalPathErrorWidget(unsigned int error_id, const std::string& path, QWidget* parent);

private:
    std::string path_;
};

// Like its two siblings below, differs from the parent only in construction; path storage and the
// element click are inherited.
class InvalidRemoteNameErrorWidget : public LocalPathErrorWidget
{
    Q_OBJECT
public:
    InvalidRemoteNameErrorWidget(unsigned int error_id, const std::string& path,
                                 const error_callback& callbacks, QWidget* parent);
    ~InvalidRemoteNameErrorWidget() override;
};

class InvalidCaseErrorWidget : public LocalPathErrorWidget
{
    Q_OBJECT
public:
    InvalidCaseErrorWidget(unsigned int error_id, const std::string& path, const error_callback& callbacks,
                           QWidget* parent);
    ~InvalidCaseErrorWidget() override;
};

class InsufficientRemoteRightWidget : public LocalPathErrorWidget
{
    Q_OBJECT
public:
    InsufficientRemoteRightWidget(unsigned int error_id, const std::string& path,
                                  const error_callback& callbacks, QWidget* parent);
    ~InsufficientRemoteRightWidget() override;
};
