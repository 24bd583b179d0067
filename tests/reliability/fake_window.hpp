#pragma once
// A stand-in for the framework's window handle, so that the sign-in code that acts on
// the main window (the watcher, the focus check) runs without a display. Linked in
// place of the framework: only the operations that code uses are defined.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/window.hpp"

namespace fw {

struct WindowState {
    std::string label = "main";
    std::atomic<bool> alive{true};
    std::mutex mutex;
    std::string url = "https://app.tavlo.test/app";
    std::vector<std::string> navigations;
    int clears = 0;
};

}  // namespace fw

namespace reliability {

inline fw::Window make_fake_window() { return fw::Window(std::make_shared<fw::WindowState>()); }

}  // namespace reliability
