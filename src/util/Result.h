#pragma once
// How the libraries report the outcome of a fallible function: one form, TResult<T>.
// - The function returns a TResult<T>: T is what it brings back on success (nothing for
//   TResult<>). Its explicit operator bool (the same as Ok) says whether it succeeded.
// - On success Value (also * and ->) holds the payload; on failure ErrorText says why, ready to be
//   shown. Core code never shows it: the window or the command line turns it into a message.
// - A default-built result is a failure: success is always said explicitly (Success(), Ok = true).
// - Where callers branch on which failure it was, the failure carries a kind, the second
//   parameter: TResult<T, TKind> with Failure(Kind, Text) and Kind. A success holds the kind's
//   first value, so an enum whose first value names success (ContainerStatus::Ok) can be compared
//   on any result. Where callers branch on several successful outcomes, that status is (part of)
//   the payload.
// - A failure's payload is empty, or what was known when it failed (Failure(Text, KnownSoFar))
//   where the function says so.
//
//     TResult<QByteArray> ReadSettings(const QString& Path)
//     {
//         QFile file(Path);
//         if (!file.open(QIODevice::ReadOnly)) return TResult<QByteArray>::Failure(file.errorString());
//         return TResult<QByteArray>::Success(file.readAll());
//     }
//
//     const TResult<QByteArray> read = ReadSettings(path);
//     if (!read) return ShowError(read.ErrorText);
//     Apply(*read);
//
// The fields stay public so that a function may fill its payload step by step and say Ok last.

#include <QString>

#include <type_traits>
#include <utility>
#include <variant>

// The kind of a failure that callers do not tell apart.
struct TNoFailureKind {};

template <typename T = void, typename TKind = TNoFailureKind> struct TResult {
    static constexpr bool CHasPayload = !std::is_void_v<T>;
    static constexpr bool CHasKind = !std::is_same_v<TKind, TNoFailureKind>;
    using TPayload = std::conditional_t<CHasPayload, T, std::monostate>;

    bool Ok = false;
    QString ErrorText;
    [[no_unique_address]] TPayload Value{};
    // Which failure it was; meaningful only when Ok is false.
    [[no_unique_address]] TKind Kind{};

    static TResult Success() requires(!CHasPayload)
    {
        TResult result;
        result.Ok = true;
        return result;
    }
    static TResult Success(TPayload Payload) requires CHasPayload
    {
        TResult result;
        result.Ok = true;
        result.Value = std::move(Payload);
        return result;
    }
    static TResult Failure(QString Text)
    {
        TResult result;
        result.ErrorText = std::move(Text);
        return result;
    }
    // For a function that says what it knew when it failed (see its comment).
    static TResult Failure(QString Text, TPayload KnownSoFar) requires CHasPayload
    {
        TResult result = Failure(std::move(Text));
        result.Value = std::move(KnownSoFar);
        return result;
    }
    static TResult Failure(TKind FailureKind, QString Text) requires CHasKind
    {
        TResult result = Failure(std::move(Text));
        result.Kind = FailureKind;
        return result;
    }

    explicit operator bool() const { return Ok; }
    TPayload& operator*() & { return Value; }
    const TPayload& operator*() const& { return Value; }
    TPayload&& operator*() && { return std::move(Value); }
    TPayload* operator->() { return &Value; }
    const TPayload* operator->() const { return &Value; }
};
