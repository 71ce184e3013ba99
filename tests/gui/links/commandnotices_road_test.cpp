// The command server of the started client asks its move questions and
// tells its refusals in message boxes: Continue carries the move out, Cancel
// leaves the folder where it is, a refusal names its folder.
#include "app/startup/commandservers.h"
#include "app/startup/linkwindows.h"
#include "gui/shell/messagedialog.h"
#include "ipc/externalconfig.h"
#include "model/folders_manager.h"
#include "tests/gui/links/links_fixture.h"
#include "tests/support/case_name.h"

#include <QLabel>
#include <QPushButton>
#include <QTcpSocket>
#include <QTextBrowser>
#include <filesystem>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

using namespace linkstest;
namespace fs = std::filesystem;

// Drives a started client through its TCP command port and answers the message boxes that follow.
// The fixture makes the task's folders, puts the command server in its shared slot, starts the
// client and reads the published port. A test then sends a move line, reads the reply, runs the
// GUI thread until a box is visible and clicks one of its buttons. The reply arrives before the
// box is answered, so the outcome is read from the disk afterwards.
QString tr(const char* key)
{
    return internationalizationmanager::get(key);
}

// The box on screen, null when none.
MessageDialog* shown_box()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<MessageDialog*>(top))
            if (box->isVisible())
                return box;
    return nullptr;
}

class CommandNotices : public LinksTest
{
protected:
    void SetUp() override
    {
        for (const char* folder : {"Out", "Big", "Inner", "Locked"})
            local_folder(folder);
        local_file("Out/notes.txt", "notes");
        // Big gets 21 files, f0 to f20, against a single one in Out: the table below expects the
        // large-folder question for Big and the moved-out question for Out.
        for (int i = 0; i < 21; ++i)
            local_file("Big/f" + std::to_string(i), "x");
        elsewhere = home.root() + "/Elsewhere";
        fs::create_directories(elsewhere);
        // As the program entry installs it, with a display to ask on.
        localservers_slot().install(
            std::make_shared<commandservers>(std::make_shared<link_command_windows>([] { return true; })));
        // Folders and server are in place before the client starts; the wait for idle then gives
        // the folders time to get the ids checked next.
        ASSERT_TRUE(start_client());
        ASSERT_TRUE(wait_idle());
        for (const char* folder : {"Out", "Big", "Inner", "Locked"})
            ASSERT_NE(id_of(folder), 0) << folder;
        std::uint32_t published = 0;
        ASSERT_TRUE(externalconfig::get_tcp_server_port(published));
        port = static_cast<quint16>(published);
    }
    // The other cases of the process start no command server.
    void TearDown() override
    {
        // TearDown also runs when an assertion has ended SetUp early, so the slot may hold no
        // server here.
        if (const std::shared_ptr<localservers> servers = localservers_slot().get())
            servers->stop();
        localservers_slot().install(nullptr);
    }

    long long id_of(const std::string& folder) const
    {
        return folders_manager::get_instance()->get_path_id(task_id, local(folder), false, true, false);
    }

    // The server's reply to a move request, as a file manager asks it.
    std::string ask_move(const std::string& from, const std::string& to) const
    {
        // Moving Out sends "m|source|destination" and a newline. The socket's blocking waits do
        // not run the GUI thread's events, so the reply has to come without the box being
        // answered.
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(10000))
            return "no connection";
        socket.write(QByteArray::fromStdString("m|" + from + "|" + to + "\n"));
        socket.waitForBytesWritten(10000);
        // Reads until the server closes the connection or stays silent for 20 seconds; what has
        // arrived stays buffered for the readAll below.
        while (socket.state() == QAbstractSocket::ConnectedState)
            if (!socket.waitForReadyRead(20000))
                break;
        return socket.readAll().toStdString();
    }

    static MessageDialog* wait_for_box()
    {
        // The condition stores the box it finds, so the pointer returned is the one that ended the
        // wait, or null after ten seconds.
        MessageDialog* box = nullptr;
        return pump_until([&box] { return (box = shown_box()) != nullptr; }) ? box : nullptr;
    }

    std::string elsewhere;
    quint16 port = 0;
};

struct QuestionCase
{
    std::string name;
    std::string folder; // in the task's folder
    std::string to;     // in the task's folder, or out of every task with "{out}"
    const char* text;
};
[[maybe_unused]] void PrintTo(const QuestionCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandQuestion : public CommandNotices, public ::testing::WithParamInterface<QuestionCase>
{
};

TEST_P(CommandQuestion, CancelLeavesTheFolderAndContinueMovesIt)
{
    const QuestionCase& c = GetParam();
    const std::string source = local(c.folder);
    // A leading "{out}" is replaced: "{out}/Out" becomes elsewhere + "/Out", while "Inner/Big"
    // stays inside the task's folder.
    const std::string destination =
        c.to.rfind("{out}", 0) == 0 ? elsewhere + c.to.substr(std::string("{out}").size()) : local(c.to);

    // Cancel comes first because it must leave the source in place for the second question.
    for (const bool go_on : {false, true}) {
        EXPECT_EQ(ask_move(source, destination), "6\r\n");
        MessageDialog* box = wait_for_box();
        ASSERT_NE(box, nullptr) << "the question is asked";
        EXPECT_EQ(box->textLabel()->text(), tr(c.text));
        EXPECT_EQ(box->detailsText()->toPlainText().toStdString(), source);
        EXPECT_FALSE(box->button(MessageDialog::Ok)->isVisibleTo(box));
        QPushButton* answer = box->button(go_on ? MessageDialog::Continue : MessageDialog::Cancel);
        ASSERT_TRUE(answer->isVisibleTo(box));
        QTest::mouseClick(answer, Qt::LeftButton);
        // The old box has to be gone before the next round, or wait_for_box would return it again.
        ASSERT_TRUE(pump_until([] { return shown_box() == nullptr; }));
        if (!go_on) {
            EXPECT_TRUE(fs::is_directory(source)) << "Cancel leaves the folder";
            EXPECT_FALSE(fs::exists(destination));
        }
    }
    EXPECT_TRUE(pump_until([&] { return fs::is_directory(destination); })) << "Continue moves it";
    EXPECT_FALSE(fs::exists(source));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandQuestion,
    ::testing::Values(QuestionCase{"OutOfTheTasks", "Out", "{out}/Out", "WARNING_FOLDER_MOVE_OUT"},
                      QuestionCase{"LargeFolder", "Big", "Inner/Big", "WARNING_LARGE_FOLDER_MOVE"}),
    ruvedtest::CaseName());

TEST_F(CommandNotices, ARefusedMoveIsToldWithItsFolder)
{
    ruvedtest::NodeRights rights;
    // Write is withdrawn on the platform while the client is already running, so the folder has
    // its id and the move is refused for its rights.
    rights.write = false;
    ASSERT_TRUE(platform.tree().set_rights(static_cast<std::uint64_t>(id_of("Locked")), account.id, rights,
                                           account.id));
    const std::string source = local("Locked");
    EXPECT_EQ(ask_move(source, local("Inner/Locked")), "6\r\n");
    MessageDialog* box = wait_for_box();
    ASSERT_NE(box, nullptr) << "the refusal is told";
    EXPECT_EQ(box->textLabel()->text(), tr("WARNING_MOVE_SRC_PERMISSION"));
    EXPECT_EQ(box->detailsText()->toPlainText().toStdString(), source);
    EXPECT_FALSE(box->button(MessageDialog::Continue)->isVisibleTo(box));
    QTest::mouseClick(box->button(MessageDialog::Ok), Qt::LeftButton);
    EXPECT_TRUE(pump_until([] { return shown_box() == nullptr; }));
    EXPECT_TRUE(fs::is_directory(source));
}

} // namespace

} // namespace RUVED_UNITY_ID
