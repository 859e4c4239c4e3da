/*
 * Keeps the proxy password in the desktop secret service through libsecret, under a single schema
 * attribute. Each call runs synchronously with a TimedCancellable, so a service that does not
 * answer makes the call fail after Timeout instead of blocking. ErrorHolder frees the GError each
 * call may fill. OpenOrSessionOnly checks that a service can be reached before handing out a
 * LibsecretStore, and returns the in-memory session store otherwise.
 */
#include "base/secrets/LibsecretStore.h"

#include "base/Error.h"
#include "base/SessionSecretStore.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace drovik {

namespace {

const SecretSchema* ProxySchema()
{
    // The one string attribute "setting" identifies the item; the entry with a nullptr name ends
    // the attribute list.
    static const SecretSchema schema = {
        "org.drovik.Drovik2.Proxy",
        SECRET_SCHEMA_NONE,
        {{"setting", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

constexpr const char* SettingName = "Proxy/Password";

// A cancellable that cancels itself after the timeout; the libsecret call
// given it then returns with an error instead of waiting on.
class TimedCancellable {
public:
    explicit TimedCancellable(std::chrono::milliseconds timeout) : cancellable_(g_cancellable_new())
    {
        // The watchdog waits for the destructor's signal. The predicate covers spurious wakeups
        // and a finished_ that was set before the wait began.
        watchdog_ = std::thread([this, timeout] {
            std::unique_lock lock(mutex_);
            if (!done_.wait_for(lock, timeout, [this] { return finished_; }))
                g_cancellable_cancel(cancellable_);
        });
    }
    ~TimedCancellable()
    {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        watchdog_.join();
        g_object_unref(cancellable_);
    }
    TimedCancellable(const TimedCancellable&) = delete;
    TimedCancellable& operator=(const TimedCancellable&) = delete;

    GCancellable* Get() const { return cancellable_; }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread watchdog_;
};

class ErrorHolder {
public:
    ~ErrorHolder()
    {
        if (error_)
            g_error_free(error_);
    }
    GError** Out() { return &error_; }
    explicit operator bool() const { return error_ != nullptr; }
    std::string Text() const { return error_ && error_->message ? error_->message : "unknown error"; }

private:
    GError* error_ = nullptr;
};

} // namespace

std::unique_ptr<SecretStore> LibsecretStore::OpenOrSessionOnly()
{
    // Without a session bus libsecret would try to start one; there is no
    // secret service to reach then anyway.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus)
        return std::make_unique<SessionSecretStore>();
    TimedCancellable cancel(Timeout);
    ErrorHolder error;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancel.Get(), error.Out());
    // A service returned together with an error is still released before falling back.
    if (!service || error) {
        if (service)
            g_object_unref(service);
        return std::make_unique<SessionSecretStore>();
    }
    g_object_unref(service);
    return std::unique_ptr<SecretStore>(new LibsecretStore());
}

std::string LibsecretStore::LoadPassword()
{
    TimedCancellable cancel(Timeout);
    ErrorHolder error;
    gchar* found =
        secret_password_lookup_sync(ProxySchema(), cancel.Get(), error.Out(), "setting", SettingName, nullptr);
    // A missing item and a failed or timed-out lookup both give an empty password; the error is
    // not reported.
    if (!found)
        return {};
    std::string password = found;
    secret_password_free(found);
    return password;
}

void LibsecretStore::SavePassword(const std::string& password)
{
    TimedCancellable cancel(Timeout);
    ErrorHolder error;
    // An empty password clears the stored item rather than storing an empty secret.
    if (password.empty()) {
        secret_password_clear_sync(ProxySchema(), cancel.Get(), error.Out(), "setting", SettingName, nullptr);
    } else {
        secret_password_store_sync(ProxySchema(), SECRET_COLLECTION_DEFAULT, "Drovik II proxy password",
                                   password.c_str(), cancel.Get(), error.Out(), "setting", SettingName, nullptr);
    }
    if (error)
        throw Error("The proxy password could not be kept in the secret store: " + error.Text());
}

} // namespace drovik
