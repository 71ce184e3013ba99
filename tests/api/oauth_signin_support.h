#pragma once

// The user's side of a browser sign-in: a browser that follows the
// authorisation page on the fake platform and hands the callback to a real
// second process of the program, and dialogs that answer like a user.
#include "MiscClasses/stoprequest.h"
#include "api/apifunctions.h"
#include "api/oauth.h"
#include "api/oauthdialogs.h"
#include "http/httpmethods.h"
#include "platform/desktop.h"
#include "tests/api/oauth_support.h"
#include "tools/localplatform/authorization_visit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace apitest {

class FakeBrowser : public platform::desktop_service
{
public:
    // `password`: what the user types on the platform's authorisation page.
    FakeBrowser(bool tls, std::string host, unsigned short port, std::string password)
        : password(std::move(password)), tls_(tls), host_(std::move(host)), port_(port)
    {
    }
    ~FakeBrowser() override { join(); }

    bool open_url(const std::string& url) override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        opened_.push_back(url);
        if (!follow)
            return true;
        workers_.emplace_back([this, url] { visit(url); });
        return true;
    }
    bool reveal(const std::string&) override { return false; }

    void join()
    {
        std::vector<std::thread> workers;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            workers.swap(workers_);
        }
        for (auto& worker : workers)
            worker.join();
    }
    std::vector<std::string> opened() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return opened_;
    }

    const std::string password;
    std::atomic<bool> follow{true};
    std::atomic<int> second_process_exit{-100};
    std::string callback; // the URL the page redirected to

private:
    void visit(const std::string& url)
    {
        const QUrl page(QString::fromStdString(url));
        apifunctions client(tls_, host_, port_);
        const std::string target = (page.path() + "?" + page.query(QUrl::FullyEncoded)).toStdString();
        const ruvedtest::AuthorizationVisit visit = ruvedtest::authorization_visit(target, password);
        std::unique_ptr<http_response> answer(client.get_api_client().request(
            visit.target, http_client::POST, nullptr, visit.body, nullptr, basic_http_client::FORM));
        std::string location;
        if (answer->http_code != 302 || !httpmethods::get_header(answer->headers, "Location", &location))
            return;
        callback = location;
        second_process_exit = run_second_process(QString::fromStdString(location), OAuth::getPort());
    }

    const bool tls_;
    const std::string host_;
    const unsigned short port_;
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
    std::vector<std::thread> workers_;
};

// Answers each dialog like a user: `explanation` and `waiting` are the
// answers (1 Continue, 0 Cancel, -1 never answers).
class UserDialogs : public oauthdialogs
{
public:
    int explanation = 1;
    int waiting = -1;
    std::atomic<int> explanations{0}, waitings{0}, hidden{0}, closed{0}, refusals{0};
    QString refusal_text;

    void open_explanation(const QString&, answer_handler answer) override
    {
        ++explanations;
        later(explanation, std::move(answer));
    }
    void open_waiting(const QString&, answer_handler answer) override
    {
        ++waitings;
        later(waiting, std::move(answer));
    }
    void hide_open() override { ++hidden; }
    void close_open() override { ++closed; }
    void show_account_refused(const QString& text) override
    {
        ++refusals;
        refusal_text = text;
    }

private:
    static void later(int value, answer_handler answer)
    {
        if (value < 0)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [value, answer] { answer(value); }, Qt::QueuedConnection);
    }
};

// Starts the attempt on a worker thread (as the connection manager does) and
// serves the main thread's event loop until the wait returns.
inline OAuth::Result run_attempt(OAuth& oauth, const std::function<void(OAuth&)>& start, int wait_ms)
{
    std::atomic<bool> done{false};
    OAuth::Result result = OAuth::Undefined;
    std::thread worker([&] {
        start(oauth);
        result = oauth.waitForResult(wait_ms);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    QCoreApplication::processEvents();
    return result;
}

// Runs `wait` on a worker thread while this thread serves the sign-in; once
// the browser has the page, the program is asked to stop. Returns the time
// from the stop request to the end of `wait`, in milliseconds; the request
// is withdrawn again afterwards.
inline qint64 stop_while_waiting(const FakeBrowser& browser, const std::function<void()>& wait)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        wait();
        done = true;
    });
    while (browser.opened().empty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QElapsedTimer timer;
    timer.start();
    stoprequest::instance().request();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    const qint64 elapsed = timer.elapsed();
    QCoreApplication::processEvents();
    stoprequest::instance().reset();
    return elapsed;
}

} // namespace apitest
