// Start-up: the application context is built on a thread of its own (8 MiB stack), then the
// window shell runs the GTK event loop on the main thread until Quit or the window closes.
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>

#include "platform/limits.hpp"
#include "shell/drawing.hpp"
#include "shell/shell.hpp"

namespace vorn::shell {

namespace {

std::mutex fifo_mu;
std::deque<std::function<void()>> fifo;
bool drain_scheduled = false;

gboolean drain_fifo(gpointer) {
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lk(fifo_mu);
            if (fifo.empty()) {
                drain_scheduled = false;
                return G_SOURCE_REMOVE;
            }
            job = std::move(fifo.front());
            fifo.pop_front();
        }
        try {
            job();
        } catch (const std::exception& e) {
            std::cerr << "vorn-studio: main-thread job failed: " << e.what() << "\n";
        } catch (...) {
        }
    }
}

[[noreturn]] void fatal(const std::string& msg) {
    std::cerr << msg << "\n";
    std::cerr.flush();
    std::fflush(stdout);
    _exit(101);
}

struct ContextJob {
    const EmbeddedAsset* assets;
    std::size_t count;
    std::optional<AppContext> result;
    std::string error;
};

void* context_thread_body(void* p) {
    auto* job = static_cast<ContextJob*>(p);
    try {
        job->result = generate_app_context(job->assets, job->count);
    } catch (const std::exception& e) {
        job->error = e.what();
    } catch (...) {
        job->error = "unknown failure";
    }
    return nullptr;
}

AppContext build_context() {
    ContextJob job{kEmbeddedAssets, kEmbeddedAssetsCount, std::nullopt, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
    pthread_t t{};
    if (rc == 0) rc = pthread_create(&t, &attr, context_thread_body, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    pthread_setname_np(t, "app-context");
    pthread_join(t, nullptr);
    if (!job.result) {
        std::cerr << "application context: " << job.error << "\n";
        fatal("the generated application context failed during its creation");
    }
    return std::move(*job.result);
}

}  // namespace

void post_to_main(std::function<void()> fn) {
    bool schedule = false;
    {
        std::lock_guard lk(fifo_mu);
        fifo.push_back(std::move(fn));
        if (!drain_scheduled) drain_scheduled = schedule = true;
    }
    if (schedule) g_main_context_invoke(nullptr, drain_fifo, nullptr);
}

int run(int argc, char** argv) {
    Options opts;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--automation")
            opts.automation = true;
        else if (std::string_view(argv[i]) == "--report-startup")
            opts.report_startup = true;

    platform::raise_open_file_limit();
    choose_drawing();  // before any web process starts
    AppContext ctx = build_context();

    // GTK must not see our own options.
    int gtk_argc = 1;
    char** gtk_argv = argv;
    if (!gtk_init_check(&gtk_argc, &gtk_argv))
        fatal("error while running Vorn Studio: the display cannot be opened (is DISPLAY set?)");
    g_set_prgname(std::string(config::kPackageName).c_str());
    g_set_application_name(std::string(config::kProductName).c_str());

    static Shell* shell = nullptr;  // lives until the process ends; nothing runs at exit
    try {
        shell = new Shell(std::move(ctx), opts);
        shell->start();
    } catch (const std::exception& e) {
        fatal(std::string("error while setting up Vorn Studio: ") + e.what());
    }
    gtk_main();
    return 0;
}

}  // namespace vorn::shell
