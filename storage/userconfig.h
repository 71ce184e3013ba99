#pragma once

#include "MiscClasses/loggingtypes.h"
#include "MiscClasses/syncjob.h"
#include "MiscClasses/tolvaneconstants.h"

#include <QString>
#include <string>
#include <vector>

// The user configuration: the single settings row of config.db together with
// the configured sync tasks. A plain record; copies copy every member.
class userconfig
{
public:
    class ProxyConfig
    {
    public:
        enum ProxyType : unsigned int
        {
            Http = 1,
            Socks4 = 2,
            Socks4A = 3,
            Socks5 = 4,
            Socks5Hostname = 5
        };

        bool useproxy = false;
        bool proxyauto = false;
        std::string proxyhost;
        unsigned int proxyport = 0;
        unsigned int proxytype = Http;
        std::string proxyuser;
        std::string proxypass;
    };

    class LanConfig
    {
    public:
        // 1: off; 3: on and sharing; any other value: on without sharing.
        unsigned int lansyncstatus = 1;
        bool usemulticast = true;
        std::string multicastaddress = tolvaneconstants::DEFAULT_LAN_MULTICAST_GROUP;
        unsigned int lansyncport = 30001;
    };

    // "https://host" or "http://host", with ":port" unless it is the scheme's own.
    std::string platform_url(bool /*unused*/ = false) const
    {
        const unsigned int own = useSsl ? 443 : 80;
        return std::string(useSsl ? "https://" : "http://") + apiHost +
               (port == own ? std::string() : ":" + std::to_string(port));
    }

    std::string apiHost;
    bool useSsl = true;
    unsigned int port = 443;
    std::string accountid;
    std::string username;
    QString firstname;
    QString lastname;
    QString email;
    std::string access_token;
    std::string refresh_token;
    bool helper = true;
    bool logToConsole = true;
    std::string logFile;
    LoggingLevel loggingLevel = LoggingLevel::DEBUG;
    bool limitUpload = false;
    double maxUpload = 0;
    bool limitDownload = false;
    double maxDownload = 0;
    bool secureCompare = false;
    bool startupLaunch = true;
    bool transfersNotifications = true;
    bool locksNotifications = true;
    std::vector<syncjob> tasks;
    bool acceptReports = true;
    bool bcTrash = true;
    bool osTrash = false;
    bool autoLock = true;
    bool isConfigLocked = false;
    bool rightsenabled = true;
    ProxyConfig proxy;
    LanConfig lan;
};
