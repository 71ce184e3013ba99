/*
 * Construction, copying and assignment all go through init_members, which either clears the record
 * or copies another one, giving each record its own quota and expire objects.
 */
#include "api/accountinfos.h"

accountinfos::accountinfos()
{
    init_members(nullptr);
}

accountinfos::accountinfos(const accountinfos& other)
{
    init_members(&other);
}

accountinfos& accountinfos::operator=(const accountinfos& other)
{
    // Without this test, self-assignment would reset quota and expire before they are read.
    if (this != &other) {
        quota.reset();
        expire.reset();
        init_members(&other);
    }
    return *this;
}

// A member added to the class has to be handled here as well, or copies lose it.
void accountinfos::init_members(const accountinfos* other)
{
    if (!other) {
        id.clear();
        lastname.clear();
        firstname.clear();
        login.clear();
        email.clear();
        organization.clear();
        phone.clear();
        active = false;
        language.clear();
        quota.reset();
        expire.reset();
        can_admin = false;
        return;
    }
    id = other->id;
    lastname = other->lastname;
    firstname = other->firstname;
    login = other->login;
    email = other->email;
    roots = other->roots;
    organization = other->organization;
    phone = other->phone;
    active = other->active;
    language = other->language;
    // Allocates a separate value; null stays null.
    quota.reset(other->quota ? new unsigned long long(*other->quota) : nullptr);
    expire.reset(other->expire ? new std::string(*other->expire) : nullptr);
    can_admin = other->can_admin;
}
