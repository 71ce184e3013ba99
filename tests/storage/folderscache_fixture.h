/*
 * Gives each folder cache test its own database and the tools to fill and inspect it. The set-up
 * creates the schema first and then opens the connection that the helpers share until the
 * tear-down closes it. Trees are built in memory and reach the database only when a test saves
 * them, while the SQL helpers read the stored rows directly, without going through the cache's own
 * readers. Log lines are collected along the way for tests that check messages.
 */
#pragma once

// A fresh folderscache.db in a temporary home, with an open connection and
// small builders of in-memory trees.

#include "storage/databaseframe.h"
#include "storage/dblog.h"
#include "storage/folderscachedb.h"
#include "tests/support/folder_tree_builders.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FoldersCacheTest : public ::testing::Test
{
protected:
    // A subclass with its own SetUp must call this one first, since db_ is null until then.
    void SetUp() override
    {
        path_ = home_.root() + "/folderscache.db";
        ASSERT_TRUE(folderscachedb::init_folders_cache_db(path_));
        db_ = databaseframe::open_database(path_);
        ASSERT_NE(db_, nullptr);
        // Installed after the schema is created, so messages from that step are not collected. The
        // mutex is there because a message may come from a thread other than the one reading the
        // lines.
        dblog::set_observer([this](dblog::level, const std::string& text) {
            std::lock_guard<std::mutex> lock(lines_mutex_);
            lines_.push_back(text);
        });
    }

    void TearDown() override
    {
        // The observer captures this fixture, so it is removed before the fixture goes away; a
        // later message would otherwise reach a destroyed object.
        dblog::set_observer({});
        databaseframe::close_database(db_);
    }

    // Number of rows a query yields in its one integer column (or count(*)).
    long long scalar(const std::string& sql)
    {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        // Returned when the query yields no row, so that a missing row is not mistaken for a count
        // of 0 or a root id of -1. A NULL column, however, reads as 0.
        long long value = -12345;
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            value = sqlite3_column_int64(stmt, 0);
        }
        sqlite3_finalize(stmt);
        return value;
    }

    std::string text_of(const std::string& sql)
    {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        // A missing row and a NULL value give different markers, so a failed comparison shows
        // which of the two happened.
        std::string value = "<no row>";
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            // SQLite owns this text and drops it at finalize, so it is copied into the string
            // first.
            value = text == nullptr ? "<null>" : reinterpret_cast<const char*>(text);
        }
        sqlite3_finalize(stmt);
        return value;
    }

    bool logged(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(lines_mutex_);
        for (const std::string& line : lines_) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    static FolderInfoCustom* folder(long long id, const std::string& name, FolderInfoCustom* parent,
                                    QFlags<FolderInfoCustom::SyncType> type = FolderInfoCustom::NoSync)
    {
        return ruvedtest::new_folder(id, name, parent, type);
    }

    static FileInfoCustom* file(long long id, const std::string& name, FolderInfoCustom* parent,
                                const std::string& guid = "", unsigned long long size = 10)
    {
        auto* f = new FileInfoCustom();
        f->id = id;
        f->name = name;
        f->guid = QString::fromStdString(guid);
        f->size = size;
        f->hash = "0123456789abcdef0123456789abcdef";
        f->modification = std::string("2024-03-05 14:07:09");
        // Without a parent the file joins no list, and the caller owns it and sets parent_id
        // itself. With one, the parent's id is copied now and does not follow later changes.
        if (parent != nullptr) {
            f->parent = parent;
            f->parent_id = parent->id;
            parent->files.push_back(f);
        }
        return f;
    }

    // root {A(10) {A1(11) {A11(12)} a1.txt(102)} a.txt(101)} B(20) root.txt(100)
    static std::unique_ptr<FolderInfoCustom>
    tree(QFlags<FolderInfoCustom::SyncType> root_type,
         QFlags<FolderInfoCustom::SyncType> a_type = FolderInfoCustom::NoSync)
    {
        std::unique_ptr<FolderInfoCustom> root(folder(-1, "", nullptr, root_type));
        // Only A takes the second type; the folders below it and B keep the default NoSync.
        FolderInfoCustom* a = folder(10, "A", root.get(), a_type);
        FolderInfoCustom* a1 = folder(11, "A1", a);
        folder(12, "A11", a1);
        folder(20, "B", root.get());
        file(100, "root.txt", root.get(), "g100");
        file(101, "a.txt", a, "g101");
        file(102, "a1.txt", a1, "g102");
        return root;
    }

    // A root (-1) alone, saved on the given side.
    void save_root(int task, bool local, QFlags<FolderInfoCustom::SyncType> type = FolderInfoCustom::Full)
    {
        std::unique_ptr<FolderInfoCustom> root(folder(-1, "", nullptr, type));
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(folderscachedb::add_folder(root.get(), task, local, db_, folderscachedb::Transaction));
    }

    ruvedtest::FakeHome home_;
    std::string path_;
    sqlite3* db_ = nullptr;
    std::mutex lines_mutex_;
    std::vector<std::string> lines_;
};
