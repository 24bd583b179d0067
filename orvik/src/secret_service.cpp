// The credential store on Linux: the Secret Service through libsecret.
#include <chrono>
#include <memory>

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
struct GHashTableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ObjectListFree {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct GSourceFree {
    void operator()(GSource* s) const {
        g_source_destroy(s);
        g_source_unref(s);
    }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using CancellablePtr = std::unique_ptr<GCancellable, GObjectUnref>;
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, GHashTableUnref>;
using ItemListPtr = std::unique_ptr<GList, ObjectListFree>;
using ResultPtr = std::unique_ptr<GAsyncResult, GObjectUnref>;
using SourcePtr = std::unique_ptr<GSource, GSourceFree>;

// A bus without a Secret Service, or a keyring that waits on a prompt nobody answers,
// must not hold the caller (and the device lock) for D-Bus's own 25 s.
constexpr auto STORE_CALL_TIMEOUT = std::chrono::seconds(10);
// After the cancel, for the service to confirm it.
constexpr auto CANCEL_GRACE = std::chrono::seconds(2);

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

guint milliseconds(std::chrono::milliseconds d) { return static_cast<guint>(d.count()); }

// The libsecret calls of one store operation, run in the calling thread on a main context
// of their own and bounded by STORE_CALL_TIMEOUT, so that each ends exactly once.
//
// A call waiting on an unlock prompt answers a cancel, and libsecret then asks the
// service to dismiss the prompt; the reply to that answers the same call a second time
// (GLib's "!task->ever_returned" assertion). Both answers go to the thread-default
// context of the thread that cancelled: here the deadline cancels from this context, the
// first answer ends the wait, and the context never runs again, so a second one is never
// delivered (and never reaches the application's main loop). A service that answers
// nothing even then is left after CANCEL_GRACE.
class BoundedCalls {
public:
    BoundedCalls() : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
        g_main_context_push_thread_default(context_);
        cancel_at_ = add_timer(milliseconds(STORE_CALL_TIMEOUT), [](gpointer self) {
            g_cancellable_cancel(static_cast<BoundedCalls*>(self)->cancellable_.get());
            return G_SOURCE_REMOVE;
        });
        give_up_at_ = add_timer(milliseconds(STORE_CALL_TIMEOUT + CANCEL_GRACE), [](gpointer self) {
            static_cast<BoundedCalls*>(self)->gave_up_ = true;
            return G_SOURCE_REMOVE;
        });
    }
    ~BoundedCalls() {
        cancel_at_.reset();
        give_up_at_.reset();
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    BoundedCalls(const BoundedCalls&) = delete;
    BoundedCalls& operator=(const BoundedCalls&) = delete;

    GCancellable* cancellable() const { return cancellable_.get(); }

    // Starts one asynchronous call, start(cancellable, callback, data), and gives its
    // result once it answers; nothing when the service was given up on.
    template <typename Start>
    ResultPtr run(Start&& start) {
        if (gave_up_) return nullptr;
        // On the heap: a call given up on may still hold it, though it never runs its callback.
        auto* slot = new GAsyncResult*(nullptr);
        start(cancellable_.get(), &BoundedCalls::answered, slot);
        while (!*slot && !gave_up_) g_main_context_iteration(context_, TRUE);
        if (!*slot) return nullptr;  // the slot stays with the call
        ResultPtr result(*slot);
        delete slot;
        return result;
    }

private:
    static void answered(GObject*, GAsyncResult* result, gpointer slot) {
        *static_cast<GAsyncResult**>(slot) = G_ASYNC_RESULT(g_object_ref(result));
    }
    SourcePtr add_timer(guint ms, GSourceFunc fire) {
        SourcePtr source(g_timeout_source_new(ms));
        g_source_set_callback(source.get(), fire, this, nullptr);
        g_source_attach(source.get(), context_);
        return source;
    }

    GMainContext* context_;
    CancellablePtr cancellable_;
    SourcePtr cancel_at_;
    SourcePtr give_up_at_;
    bool gave_up_ = false;
};

constexpr const char* NO_ANSWER = "the Secret Service did not answer in time";

std::string error_text(const ErrorPtr& error, const char* fallback) {
    if (!error || !error->message) return fallback;
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return NO_ANSWER;
    return error->message;
}

tavlo::Result<ServicePtr, std::string> open_service(BoundedCalls& calls) {
    auto result = calls.run([](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        secret_service_get(SECRET_SERVICE_OPEN_SESSION, c, cb, data);
    });
    if (!result) return tavlo::err(std::string(NO_ANSWER));
    GError* raw = nullptr;
    ServicePtr service(secret_service_get_finish(result.get(), &raw));
    ErrorPtr error(raw);
    if (error || !service) return tavlo::err(error_text(error, "the Secret Service is not available"));
    return service;
}

// Every item that a lookup by the entry's attributes can find, whatever its schema:
// another app of the maker may have stored the record with no schema, or an older run
// of ours beside it.
tavlo::Result<ItemListPtr, std::string> matching_items(BoundedCalls& calls, SecretService* service,
                                                       const CredentialEntry& entry, bool load_secrets = false) {
    AttributesPtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>(SECRET_ATTR_SERVICE.data()),
                        const_cast<char*>(entry.spec.service.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>(SECRET_ATTR_USER.data()),
                        const_cast<char*>(entry.spec.user.c_str()));
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                      (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE));
    auto result = calls.run([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        secret_service_search(service, schema(), attributes.get(), flags, c, cb, data);
    });
    if (!result) return tavlo::err(std::string(NO_ANSWER));
    GError* raw = nullptr;
    ItemListPtr items(secret_service_search_finish(service, result.get(), &raw));
    ErrorPtr error(raw);
    if (error) return tavlo::err(error_text(error, "the Secret Service failed"));
    return items;
}

// Deletes the items of the list from `from` on.
tavlo::Result<void, std::string> delete_items(BoundedCalls& calls, GList* from) {
    for (GList* l = from; l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        auto result = calls.run([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
            secret_item_delete(item, c, cb, data);
        });
        if (!result) return tavlo::err(std::string(NO_ANSWER));
        GError* raw = nullptr;
        secret_item_delete_finish(item, result.get(), &raw);
        ErrorPtr error(raw);
        if (error) return tavlo::err(error_text(error, "the Secret Service did not delete an item"));
    }
    return {};
}

}  // namespace

// A credential that is there but stays locked (its unlock refused or unanswered) is a
// failure, not a missing record.
tavlo::Result<std::optional<std::string>, std::string> read_credential_secret(const CredentialEntry& entry) {
    ValuePtr value;
    bool unlocked = false;
    {
        BoundedCalls calls;
        auto service = open_service(calls);
        if (!service) return tavlo::err(std::move(service).error());
        auto items = matching_items(calls, service->get(), entry, /*load_secrets=*/true);
        if (!items) return tavlo::err(std::move(items).error());
        if (!items->get()) return std::optional<std::string>{};
        for (GList* l = items->get(); l && !value; l = l->next) {
            auto* item = static_cast<SecretItem*>(l->data);
            if (secret_item_get_locked(item)) continue;
            unlocked = true;
            value.reset(secret_item_get_secret(item));
        }
    }
    if (!value) {
        return tavlo::err(std::string(unlocked ? "the Secret Service gave no secret"
                                               : "the keyring that holds the secret is locked"));
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    std::string text(bytes ? bytes : "", bytes ? length : 0);
    if (!utf::is_valid_utf8(text)) return tavlo::err(std::string("the stored secret is not valid UTF-8"));
    return std::optional<std::string>(std::move(text));
}

// Writes into the one item the lookup finds, so that the next read gets this text:
// replaces the secret of a matching item (keeping the attributes other apps look for),
// deletes any further match, and creates an item only when none matches.
tavlo::Result<void, std::string> write_credential_secret(const CredentialEntry& entry, std::string_view text) {
    ValuePtr value(secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
    BoundedCalls calls;
    auto service = open_service(calls);
    if (!service) return tavlo::err(std::move(service).error());
    auto items = matching_items(calls, service->get(), entry);
    if (!items) return tavlo::err(std::move(items).error());
    GError* raw = nullptr;
    if (GList* first = items->get()) {
        auto* item = static_cast<SecretItem*>(first->data);
        auto result = calls.run([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
            secret_item_set_secret(item, value.get(), c, cb, data);
        });
        if (!result) return tavlo::err(std::string(NO_ANSWER));
        secret_item_set_secret_finish(item, result.get(), &raw);
        ErrorPtr error(raw);
        if (error) return tavlo::err(error_text(error, "the Secret Service did not store the secret"));
        return delete_items(calls, first->next);
    }
    AttributesPtr attributes(secret_attributes_build(schema(), SECRET_ATTR_SERVICE.data(), entry.spec.service.c_str(),
                                                     SECRET_ATTR_USER.data(), entry.spec.user.c_str(), nullptr));
    auto result = calls.run([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        secret_service_store(service->get(), schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                             SECRET_ITEM_LABEL.data(), value.get(), c, cb, data);
    });
    if (!result) return tavlo::err(std::string(NO_ANSWER));
    const gboolean stored = secret_service_store_finish(service->get(), result.get(), &raw);
    ErrorPtr error(raw);
    if (error || !stored) return tavlo::err(error_text(error, "the Secret Service did not store the secret"));
    return {};
}

// Deletes every matching item; none is success.
tavlo::Result<void, std::string> delete_credential(const CredentialEntry& entry) {
    BoundedCalls calls;
    auto service = open_service(calls);
    if (!service) return tavlo::err(std::move(service).error());
    auto items = matching_items(calls, service->get(), entry);
    if (!items) return tavlo::err(std::move(items).error());
    return delete_items(calls, items->get());
}

}  // namespace orvik
