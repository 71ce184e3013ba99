/*
 * Searches users for a text and emits the result; a search that throws is logged and no signal
 * follows.
 */
#include "gui/links/usersinfoworker.h"

#include "api/apimanager.h"

#include <exception>
#include <iostream>

void UsersInfoWorker::fetchUsersInfo(const QString& text)
{
    try {
        const UsersSearchResult users = apimanager::get_instance()->get_api().searchForUsers(text);
        emit usersInfoFetched(users);
    } catch (const std::exception& error) {
        std::cerr << "Error fetching users: " << error.what() << std::endl;
    }
}
