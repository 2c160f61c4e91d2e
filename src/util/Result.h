#pragma once
// How the libraries report the outcome of a fallible function:
// - it returns a result value, and the value's explicit operator bool says whether it succeeded;
// - on failure ErrorText says why, ready to be shown; core code never shows it, the window or the
//   command line turns it into a message;
// - a default-built result is a failure: success is always said explicitly (Success(), Ok = true).
// A result that brings something back adds its payload to these members, usually by deriving from
// TResult. One that tells several outcomes apart keeps a status enum, and one whose payload may be
// missing keeps an optional; they too convert to true on success only, carry ErrorText on failure
// and, default-built, hold a failure.

#include <QString>

#include <utility>

struct TResult {
    bool Ok = false;
    QString ErrorText;

    static TResult Success() { return {true, {}}; }
    static TResult Failure(QString Text) { return {false, std::move(Text)}; }
    explicit operator bool() const { return Ok; }
};
