/*
 * Registers one folder manager with a base directory, installs the folder tree service and asks it
 * for that directory: a known id gives the path, an unknown id an empty string.
 */
#include "model/folders_manager.h"
#include "storage/foldertree_registry.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

TEST(FolderTreeRegistry, FacadeReadsTheBaseDirectoryOfTheCaches)
{
    // Managers and the service slot outlive a test, so both are cleared again at its end.
    folders_manager::dispose();
    foldertree_registry::install();
    auto root = std::make_unique<FolderInfoCustom>();
    root->id = -1;
    folders_manager::get_instance()->add_manager(3, "/home/u/Ruved", std::move(root), nullptr);
    const auto service = foldertreeservice_slot().get();
    ASSERT_NE(nullptr, service);
    EXPECT_EQ("/home/u/Ruved", service->get_base_directory(3));
    EXPECT_EQ("", service->get_base_directory(4));
    foldertreeservice_slot().install(nullptr);
    folders_manager::dispose();
}

} // namespace

} // namespace RUVED_UNITY_ID
