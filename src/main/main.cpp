// The program's entry: command-line modes, environment defaults, start address and
// title, the configuration built on a deep stack, then the framework's event loop.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_context.hpp"
#include "config/assets.hpp"
#include "framework/app.hpp"
#include "src/main/cli.hpp"
#include "src/main/dispatcher.hpp"
#include "src/main/setup.hpp"
#include "src/main/start_url.hpp"
#include "src/main/title.hpp"

namespace {

constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

// Only a test build of the entry starts from a version text that does not parse, to
// show how the run ends when the configuration fails (tests/cli).
#ifdef TAVLO_TEST_VERSION_TEXT
constexpr std::string_view CONTEXT_VERSION = TAVLO_TEST_VERSION_TEXT;
#else
constexpr std::string_view CONTEXT_VERSION = tavlo::config::VERSION;
#endif

void set_env_flag(const char* name) {
    if (setenv(name, "1", 1) != 0) {
        std::perror(name);
        std::abort();
    }
}

void set_env_default(const char* name) {
    if (std::getenv(name) == nullptr) set_env_flag(name);
}

using ContextResult = tavlo::Result<fw::AppContext, std::string>;

struct ContextJob {
    fw::EmbeddedFiles assets;
    std::optional<ContextResult> result;
};

// Whatever goes wrong here comes back as the job's value: the thread never ends the
// process itself, so the main thread can end it with the code of a failed build.
void* context_builder_thread(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    try {
        job->result = tavlo::config::build_app_context(std::move(job->assets), CONTEXT_VERSION);
    } catch (const std::exception& e) {
        job->result = tavlo::err(std::string(e.what()));
    }
    return nullptr;
}

// Builds the configuration on a thread with an 8 MiB stack and waits for it at once.
fw::AppContext build_context_on_deep_stack() {
    ContextJob job{tavlo::config::embedded_assets(), std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, CONTEXT_THREAD_STACK);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, context_builder_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::cerr << "failed to spawn the configuration thread with an 8 MiB stack\n";
        std::abort();
    }
    pthread_join(thread, nullptr);
    if (!job.result || !*job.result) {
        std::cerr << "built-in configuration: " << (job.result ? job.result->error() : std::string("no result"))
                  << "\n";
        std::exit(101);
    }
    return std::move(*job.result).value();
}

int shell_main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);

    if (auto code = tavlo::run_cli_mode_if_asked(args)) return *code;

    set_env_default("WEBKIT_DISABLE_DMABUF_RENDERER");
    set_env_default("WEBKIT_DISABLE_COMPOSITING_MODE");

    const std::string start_url = tavlo::choose_start_url(args);
    std::string title = tavlo::window_title_for_ui_language();

    fw::AppContext context = build_context_on_deep_stack();

    fw::AppBuilder builder;
    builder.invoke_handler([](fw::Invoke&& call) { return tavlo::dispatch_invoke(std::move(call)); });
    builder.setup([title = std::move(title), &start_url](fw::App& app) mutable {
        return tavlo::app_setup(app, std::move(title), start_url);
    });
    auto ran = builder.run(std::move(context));
    if (!ran) {
        std::cerr << "error while running tavlo desktop shell: " << ran.error() << "\n";
        return 1;
    }
    return ran.value();
}

}  // namespace

int main(int argc, char** argv) { return shell_main(argc, argv); }
