// The credential store on Linux: the Secret Service through libsecret.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <libsecret/secret.h>

#include "orvik/src/store.hpp"
#include "orvik/src/utf.hpp"

namespace orvik {
namespace {

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct SecretValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct GObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using CancellablePtr = std::unique_ptr<GCancellable, GObjectUnref>;

// A bus without a Secret Service, or a keyring that waits on a prompt nobody answers,
// must not hold the caller (and the device lock) for D-Bus's own 25 s.
constexpr auto STORE_CALL_TIMEOUT = std::chrono::seconds(10);

const SecretSchema* schema() {
    static const SecretSchema s = {
        SECRET_SCHEMA_NAME.data(),
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {SECRET_ATTR_SERVICE.data(), SECRET_SCHEMA_ATTRIBUTE_STRING},
            {SECRET_ATTR_USER.data(), SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

// Cancels a store call that runs past STORE_CALL_TIMEOUT.
class CallDeadline {
public:
    CallDeadline() : cancellable_(g_cancellable_new()) {
        watchdog_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_);
            if (!cv_.wait_for(lock, STORE_CALL_TIMEOUT, [this] { return done_; })) {
                g_cancellable_cancel(cancellable_.get());
            }
        });
    }
    ~CallDeadline() {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_one();
        watchdog_.join();
    }
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

    GCancellable* get() const { return cancellable_.get(); }

private:
    CancellablePtr cancellable_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread watchdog_;
};

std::string error_text(const ErrorPtr& error, const char* fallback) {
    if (!error || !error->message) return fallback;
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return "the Secret Service did not answer in time";
    return error->message;
}

}  // namespace

tavlo::Result<std::optional<std::string>, std::string> read_credential_secret(const CredentialEntry& entry) {
    GError* raw = nullptr;
    ValuePtr value;
    {
        CallDeadline deadline;
        value.reset(secret_password_lookup_binary_sync(schema(), deadline.get(), &raw,
                                                       SECRET_ATTR_SERVICE.data(), entry.spec.service.c_str(),
                                                       SECRET_ATTR_USER.data(), entry.spec.user.c_str(), nullptr));
    }
    ErrorPtr error(raw);
    if (error) return tavlo::err(error_text(error, "the Secret Service failed"));
    if (!value) return std::optional<std::string>{};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    std::string text(bytes ? bytes : "", bytes ? length : 0);
    if (!utf::is_valid_utf8(text)) return tavlo::err(std::string("the stored secret is not valid UTF-8"));
    return std::optional<std::string>(std::move(text));
}

tavlo::Result<void, std::string> write_credential_secret(const CredentialEntry& entry, std::string_view text) {
    ValuePtr value(secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
    GError* raw = nullptr;
    gboolean stored;
    {
        CallDeadline deadline;
        stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, SECRET_ITEM_LABEL.data(),
                                                   value.get(), deadline.get(), &raw, SECRET_ATTR_SERVICE.data(),
                                                   entry.spec.service.c_str(), SECRET_ATTR_USER.data(),
                                                   entry.spec.user.c_str(), nullptr);
    }
    ErrorPtr error(raw);
    if (error || !stored) return tavlo::err(error_text(error, "the Secret Service did not store the secret"));
    return {};
}

tavlo::Result<void, std::string> delete_credential(const CredentialEntry& entry) {
    GError* raw = nullptr;
    {
        CallDeadline deadline;
        // FALSE without an error means nothing matched: a missing credential is success.
        secret_password_clear_sync(schema(), deadline.get(), &raw, SECRET_ATTR_SERVICE.data(),
                                   entry.spec.service.c_str(), SECRET_ATTR_USER.data(), entry.spec.user.c_str(),
                                   nullptr);
    }
    ErrorPtr error(raw);
    if (error) return tavlo::err(error_text(error, "the Secret Service failed"));
    return {};
}

}  // namespace orvik
