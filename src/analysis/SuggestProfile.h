#pragma once
// Suggestion profiles (the profile files whose "kind" is "suggest"): how one text is asked of a
// suggestion service and how the list of its suggestions is read from the answer. The question
// is a count profile's question of one address, sent and judged for refusals the same way; the
// file format is described in docs/suggestions.md.

#include "analysis/EngineProfile.h"
#include "analysis/KeyMask.h"
#include "analysis/ProfileRequest.h"
#include "util/HttpClient.h"
#include "util/Result.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// How the suggestions stand in the answer: an array at Pointer, of texts, or of objects whose
// text is at TextPointer (within each object) and which Where (within each object) keeps.
struct TSuggestList {
    QString Pointer;
    QString TextPointer; // empty: the array holds the texts themselves
    std::optional<TJsonValueTest> Where;
};

struct TSuggestProfile {
    QString Name;
    QString Title;
    // The question as a count profile of one query asks it (address, method, headers, body,
    // keyword encoding) with its refusals ("blocked", "keyRefused", "needsKey") and "timeout".
    TEngineProfile Asking;
    TSuggestList List;
    QString Strip;       // characters taken out of every suggestion (highlight marks)
    int DelayMs = 1000;  // between the answer to one question and the next question
    QString Country;     // the value of {country}; empty when the templates do not name it
    QString Language;    // the value of {language}
    QByteArray FileHash; // SHA-1 of the profile file in hex
};

using TSuggestProfileLoad = TResult<TSuggestProfile>;

// The longest "delay" a profile may ask for, in seconds.
constexpr double MaxSuggestDelaySeconds = 3600;

// Reads a suggestion profile from the text of its file.
TSuggestProfileLoad ParseSuggestProfile(const QByteArray& Json);
// The suggestion profile called Name: the first usable file of the folders with that name.
TSuggestProfileLoad LoadSuggestProfile(const QString& Name, const QStringList& Folders);
// The suggestion profiles of the folders, usable or not, with the reason.
std::vector<TEngineProfileInfo> ListSuggestProfiles(const QStringList& Folders);

// {country} and {language} of the templates filled with Country and Language (each 1 to 16
// letters, digits, "-" or "_"; an empty one keeps the profile's). ErrorText when a value is not
// of that form.
TResult<> SetSuggestLocale(TSuggestProfile& Profile, const QString& Country, const QString& Language);

// The request that asks the profile's service for suggestions to Text, as every profile question
// is made ready for the wire (size cap, read time-out, header rules).
TBuiltRequest BuildSuggestRequest(const TSuggestProfile& Profile, const QByteArray& Text, const QByteArray& Key);

// A suggestion longer than this (in UTF-8 bytes) is no keyword and is left out.
constexpr qsizetype MaxSuggestionBytes = 200;
// The most suggestions taken from one answer; services give ten or twenty.
constexpr int MaxSuggestionsPerAnswer = 100;

enum class TSuggestOutcome { Answered, Blocked, KeyRefused, Failed, Stopped };

struct TSuggestAnswer {
    TSuggestOutcome Outcome = TSuggestOutcome::Failed;
    int HttpStatus = 0;
    QByteArrayList Suggestions; // Answered: readable texts (UTF-8), cleaned, blanks collapsed
    QString Reason;             // why not answered, texts from outside masked
};

// What an answer says: its suggestions, or why there are none. Unreadable suggestions (control
// characters, line breaks, broken characters, longer than MaxSuggestionBytes) are left out.
TSuggestAnswer JudgeSuggestAnswer(const TSuggestProfile& Profile, const THttpResult& Answer, const TKeyMask& Mask = {});
