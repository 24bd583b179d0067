// The floor: the least a wxWebView program can do to show a page. One maximized frame,
// one WebKit view loading argv[1]; prints "loaded <ms since exec>" when the top frame
// first finishes loading, and with --exit-on-load exits 0 right after.
//   floor URL [--exit-on-load]
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <wx/webview.h>
#include <wx/wx.h>

namespace {

// Milliseconds since the kernel started this process (exec), from /proc's start time.
long ms_since_exec() {
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    unsigned long long start_ticks = 0;
    // Field 22 (starttime) is the 20th after the command name.
    for (int i = 3; i <= 22 && rest >> field; ++i) {
        if (i == 22) start_ticks = std::stoull(field);
    }
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double now_ms = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    const double start_ms = start_ticks * 1000.0 / sysconf(_SC_CLK_TCK);
    return static_cast<long>(now_ms - start_ms);
}

class FloorApp : public wxApp {
public:
    bool OnInit() override {
        if (argc < 2) {
            std::fprintf(stderr, "usage: floor URL [--exit-on-load]\n");
            return false;
        }
        const wxString url = argv[1];
        for (int i = 2; i < argc; ++i) exit_on_load_ = exit_on_load_ || argv[i] == "--exit-on-load";

        auto* frame = new wxFrame(nullptr, wxID_ANY, "floor", wxDefaultPosition, wxSize(1280, 800));
        wxWebView* view = wxWebView::New(frame, wxID_ANY, url, wxDefaultPosition, wxDefaultSize,
                                         wxString::FromAscii(wxWebViewBackendWebKit));
        if (!view) {
            std::fprintf(stderr, "floor: no WebKit web view\n");
            return false;
        }
        view->Bind(wxEVT_WEBVIEW_ERROR, [this](wxWebViewEvent& e) {
            failed_ = true;
            std::printf("failed %s\n", e.GetString().utf8_str().data());
            std::fflush(stdout);
        });
        // After an error wx sends a LOADED for the previous address: not a load.
        view->Bind(wxEVT_WEBVIEW_LOADED, [this](wxWebViewEvent& e) {
            if (loaded_ || failed_ || !e.GetTarget().empty()) return;
            loaded_ = true;
            std::printf("loaded %ld\n", ms_since_exec());
            std::fflush(stdout);
            if (exit_on_load_) CallAfter([] { wxTheApp->ExitMainLoop(); });
        });
        frame->Maximize();
        frame->Show();
        return true;
    }

private:
    bool exit_on_load_ = false;
    bool loaded_ = false;
    bool failed_ = false;
};

}  // namespace

wxIMPLEMENT_APP(FloorApp);
