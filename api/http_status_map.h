#pragma once
// One reading of the platform's HTTP statuses for every call: a call lists
// the statuses it reads, each with its result and the line it logs; every
// other status gives the call's `otherwise`.

#include "MiscClasses/apiresponse_code.h"

#include <initializer_list>
#include <string>

// How the line of a status is written: its level, and whether it is a
// message key translated first.
enum class status_line
{
    fatal,
    error,
    info,
    debug,
    error_key,
    info_key,
    debug_key
};

// One status a call reads. "{}" in the line stands for the call's detail
// (the element's id, the platform's text).
template <class Result> struct status_case
{
    unsigned int status;
    Result result;
    const char* line = nullptr;
    status_line kind = status_line::error;
};

// The usual result of each status, the one most calls give.
ApiResponse usual_result(unsigned int status);

// A status a call reads with its usual result.
inline status_case<ApiResponse> usual(unsigned int status, const char* line = nullptr,
                                      status_line kind = status_line::error)
{
    return {status, usual_result(status), line, kind};
}

void write_status_line(const char* line, status_line kind, const std::string& detail);

// The case that lists `status`, or null.
template <class Result>
const status_case<Result>* case_of(unsigned int status, std::initializer_list<status_case<Result>> cases)
{
    for (const status_case<Result>& listed : cases)
        if (listed.status == status)
            return &listed;
    return nullptr;
}

// The call's result for `status`, its line written; `otherwise_line` is
// written for a status the call does not list.
template <class Result>
Result read_status(unsigned int status, std::initializer_list<status_case<Result>> cases, Result otherwise,
                   const std::string& detail = std::string(), const char* otherwise_line = nullptr,
                   status_line otherwise_kind = status_line::error)
{
    const status_case<Result>* listed = case_of(status, cases);
    const char* line = listed ? listed->line : otherwise_line;
    if (line)
        write_status_line(line, listed ? listed->kind : otherwise_kind, detail);
    return listed ? listed->result : otherwise;
}
