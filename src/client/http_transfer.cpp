#include "client/http_transfer.h"

#include "client/reply_text.h"
#include "core/text_format.h"

#include <curl/curl.h>

#include <memory>

namespace quillon {

namespace {

// The bot always listens on the loopback interface; a proxy from the user's environment
// (http_proxy, ALL_PROXY) must never stand between us and it.
constexpr char NoProxyForAnyHost[] = "*";

// Only plain HTTP: an address naming another scheme fails instead of reaching elsewhere.
constexpr char AllowedProtocols[] = "http";

// A transfer that moves less than one byte per second for the stall time is given up.
constexpr long StallBytesPerSecond = 1;

struct EasyCleanup
{
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeaderListCleanup
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl wants one global set-up before the first handle; the static makes it happen once,
// even if two threads arrive at the same time, and every later call sees its result.
CURLcode GlobalInitResult()
{
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    return result;
}

TransferFailure FailureOf(CURLcode code)
{
    return {static_cast<long>(code), QString::fromUtf8(curl_easy_strerror(code))};
}

size_t AppendToBody(char* data, size_t size, size_t count, void* body)
{
    const size_t bytes = size * count;
    static_cast<QByteArray*>(body)->append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

// One request: a fresh easy handle, its extra headers and the body it collects, all released
// when the exchange goes out of scope. The first option that libcurl refuses is kept and
// becomes the failure of perform(), so set-up and transfer fail the same way.
class Exchange final
{
public:
    Exchange(const QString& url, const TransferTimeouts& timeouts);

    void set(CURLoption option, long value);
    void set(CURLoption option, const char* value);
    void addHeader(const char* line);
    TransferResult perform();

private:
    void keep(CURLcode code);

    std::unique_ptr<CURL, EasyCleanup> easy_;
    std::unique_ptr<curl_slist, HeaderListCleanup> headers_;
    QByteArray body_;
    CURLcode setupFailure_ = CURLE_OK;
};

Exchange::Exchange(const QString& url, const TransferTimeouts& timeouts)
{
    keep(GlobalInitResult());
    if (setupFailure_ != CURLE_OK)
        return;
    easy_.reset(curl_easy_init());
    if (!easy_) {
        keep(CURLE_FAILED_INIT);
        return;
    }
    set(CURLOPT_URL, url.toUtf8().constData()); // libcurl keeps its own copy
    set(CURLOPT_PROTOCOLS_STR, AllowedProtocols);
    set(CURLOPT_NOPROXY, NoProxyForAnyHost);
    // We run on the UI thread: no signals for name resolution time-outs.
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    set(CURLOPT_LOW_SPEED_LIMIT, StallBytesPerSecond);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts.stall.count()));
    // Redirects are not followed (libcurl's default) and error statuses are not failures (no
    // FAILONERROR): the body of any reply is what the caller gets.
    keep(curl_easy_setopt(easy_.get(), CURLOPT_WRITEFUNCTION, AppendToBody));
    keep(curl_easy_setopt(easy_.get(), CURLOPT_WRITEDATA, static_cast<void*>(&body_)));
}

void Exchange::set(CURLoption option, long value)
{
    if (easy_)
        keep(curl_easy_setopt(easy_.get(), option, value));
}

void Exchange::set(CURLoption option, const char* value)
{
    if (easy_)
        keep(curl_easy_setopt(easy_.get(), option, value));
}

void Exchange::addHeader(const char* line)
{
    curl_slist* extended = curl_slist_append(headers_.get(), line);
    if (extended == nullptr) {
        keep(CURLE_OUT_OF_MEMORY);
        return;
    }
    // The list keeps its head, so this hands over the same list, now one line longer.
    static_cast<void>(headers_.release());
    headers_.reset(extended);
}

TransferResult Exchange::perform()
{
    if (headers_ && easy_)
        keep(curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, headers_.get()));
    if (setupFailure_ != CURLE_OK)
        return FailureOf(setupFailure_);
    const CURLcode code = curl_easy_perform(easy_.get());
    if (code != CURLE_OK)
        return FailureOf(code);
    char* contentType = nullptr; // owned by the handle, valid until it is cleaned up
    if (curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_TYPE, &contentType) != CURLE_OK)
        contentType = nullptr;
    return decodeReplyBody(body_, contentType);
}

void Exchange::keep(CURLcode code)
{
    if (setupFailure_ == CURLE_OK)
        setupFailure_ = code;
}

} // namespace

TransferResult httpGet(const QString& url, const TransferTimeouts& timeouts)
{
    Exchange exchange(url, timeouts);
    // Sets the one User-Agent header; libcurl sends none of its own.
    exchange.set(CURLOPT_USERAGENT, BotUserAgent);
    return exchange.perform();
}

TransferResult httpPostJson(const QString& url, const QByteArray& body,
                            const TransferTimeouts& timeouts)
{
    Exchange exchange(url, timeouts);
    // The size first and given explicitly, so the body is sent byte for byte, NULs included.
    // libcurl does not copy it: `body` outlives the exchange.
    exchange.set(CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    exchange.set(CURLOPT_POSTFIELDS, body.constData());
    exchange.addHeader("Content-Type: application/json");
    // libcurl would otherwise ask for "100 Continue" before a large body and wait for it.
    exchange.addHeader("Expect:");
    return exchange.perform();
}

QString failureText(const TransferFailure& failure)
{
    return signedNumber(failure.code) + QStringLiteral("\r\n") + failure.description;
}

} // namespace quillon
