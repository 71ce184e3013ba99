#pragma once

#include "http/transferinfo.h"

#include <string>

// The transfer-list records a refresh builds from the transfer table.
struct transferinprogressaddedupdate
{
    unsigned int id = 0;
    std::string path;
    std::string size_text;
    double percent = 0;
    TransferDirection::TransferDirection direction = TransferDirection::DOWNLOAD;
    std::string speed_text;
    std::string eta_text;
    bool paused = false;
};

struct transferinprogressmodifiedupdate
{
    unsigned int id = 0;
    double percent = 0;
    std::string speed_text;
    std::string eta_text;
};

struct transferinstandbyaddedupdate
{
    unsigned int id = 0;
    std::string path;
};

// The remaining time of an in-progress transfer; empty otherwise, or while
// it does not move.
std::string transfer_eta_string(const TransferInfo& transfer);
