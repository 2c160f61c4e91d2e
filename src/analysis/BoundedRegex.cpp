#include "analysis/BoundedRegex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace {

// Wall time: Stop waits for it. (The thread's processor time would spare sound patterns on a busy
// machine, but reading it is a system call that tripled the cost of a sound pattern over 4 MB.)
using TClock = std::chrono::steady_clock;

// Memory the interpreter may take for backtracking, and the JIT stack's size: far above what a
// count pattern needs, far below what would hurt.
constexpr uint32_t HeapLimitKiB = 64 * 1024;
constexpr size_t JitStackStart = 32 * 1024;
constexpr size_t JitStackMax = 1024 * 1024;

struct TDeadline {
    TClock::time_point End;
    unsigned Calls = 0;
    bool Passed = false;
};

// Called at every item of the pattern. The clock is read every 64th call: a call can compare a
// back reference as long as the page, so reading it more rarely would overshoot the limit.
int CheckDeadline(pcre2_callout_block*, void* Data)
{
    auto* deadline = static_cast<TDeadline*>(Data);
    if ((++deadline->Calls & 63) != 0) return 0;
    if (TClock::now() < deadline->End) return 0;
    deadline->Passed = true;
    return PCRE2_ERROR_CALLOUT;
}

} // namespace

struct TBoundedRegex::TCode {
    pcre2_code* Code = nullptr;
    ~TCode() { pcre2_code_free(Code); }
};

::TResult<TBoundedRegex> TBoundedRegex::Compile(const QString& Pattern)
{
    const QByteArray pattern = Pattern.toUtf8();
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.constData()), size_t(pattern.size()),
                      PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_AUTO_CALLOUT, &error, &offset, nullptr);
    if (!code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        return ::TResult<TBoundedRegex>::Failure(QStringLiteral("%1 at offset %2")
                                                     .arg(QString::fromUtf8(reinterpret_cast<const char*>(message)))
                                                     .arg(qulonglong(offset)));
    }
    // Machine code where the platform has it; the interpreter honours the same limits otherwise.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    auto held = std::make_shared<TCode>();
    held->Code = code;
    TBoundedRegex regex;
    regex.FCode = std::move(held);
    regex.FPattern = Pattern;
    return ::TResult<TBoundedRegex>::Success(std::move(regex));
}

int TBoundedRegex::CaptureCount() const
{
    uint32_t count = 0;
    if (FCode) pcre2_pattern_info(FCode->Code, PCRE2_INFO_CAPTURECOUNT, &count);
    return int(count);
}

TBoundedRegex::TResult TBoundedRegex::FirstCapture(const QByteArray& Subject, std::chrono::nanoseconds TimeLimit) const
{
    if (!FCode) return {};
    TDeadline deadline{TClock::now() + TimeLimit};
    const std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> context(
        pcre2_match_context_create(nullptr), pcre2_match_context_free);
    const std::unique_ptr<pcre2_jit_stack, decltype(&pcre2_jit_stack_free)> stack(
        pcre2_jit_stack_create(JitStackStart, JitStackMax, nullptr), pcre2_jit_stack_free);
    const std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(FCode->Code, nullptr), pcre2_match_data_free);
    if (!context || !stack || !data) return {TStatus::TooMuchWork, {}};
    pcre2_set_callout(context.get(), CheckDeadline, &deadline);
    pcre2_set_heap_limit(context.get(), HeapLimitKiB);
    pcre2_jit_stack_assign(context.get(), nullptr, stack.get());

    const int rc = pcre2_match(FCode->Code, reinterpret_cast<PCRE2_SPTR>(Subject.constData()), size_t(Subject.size()),
                               0, 0, data.get(), context.get());
    if (rc == PCRE2_ERROR_NOMATCH) return {};
    if (rc < 0) return {TStatus::TooMuchWork, {}}; // the time, backtracking, depth or memory limit
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    if (rc < 2 || ovector[2] == PCRE2_UNSET) return {TStatus::Matched, {}};
    return {TStatus::Matched, Subject.mid(qsizetype(ovector[2]), qsizetype(ovector[3] - ovector[2]))};
}
