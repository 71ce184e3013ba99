#pragma once

// What the connection watch asks of the platform client. Every call but
// disconnected() may wait for the platform and is made off the
// coordinator's thread.
class connection_platform
{
public:
    virtual ~connection_platform() = default;
    // The connection manager's state is "disconnected".
    virtual bool disconnected() = 0;
    // Signs out locally and connects again; true when connected.
    virtual bool reconnect() = 0;
    // The account's answer to a ping (accountreturntype).
    virtual int ping() = 0;
    // Reads the account; true when the platform answered at all.
    virtual bool answers() = 0;
    // Signs out locally (no sign-out on the platform).
    virtual void sign_out() = 0;
};

// The client's connection manager.
class apimanager_connection : public connection_platform
{
public:
    bool disconnected() override;
    bool reconnect() override;
    int ping() override;
    bool answers() override;
    void sign_out() override;
};
