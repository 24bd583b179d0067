/*
 * Implements the window operations over a shared state: url, navigate and clear_browsing_data fail
 * once the window is gone, and otherwise work under the state's mutex, so several threads can use
 * one window.
 */
#include "tests/reliability/fake_window.hpp"

namespace fw {
namespace {
// Has static storage because label() returns a reference, which must stay valid after the call.
const std::string NO_LABEL;
Status gone() { return tavlo::err(std::string("window not found")); }
}  // namespace

const std::string& Window::label() const { return state_ ? state_->label : NO_LABEL; }
bool Window::alive() const { return state_ && state_->alive; }

Fallible<std::string> Window::url() const {
    if (!alive()) return tavlo::err(std::string("window not found"));
    std::lock_guard lock(state_->mutex);
    return state_->url;
}

Status Window::navigate(const std::string& url) {
    if (!alive()) return gone();
    std::lock_guard lock(state_->mutex);
    state_->navigations.push_back(url);
    state_->url = url;
    return {};
}

Status Window::clear_browsing_data() {
    if (!alive()) return gone();
    std::lock_guard lock(state_->mutex);
    ++state_->clears;
    return {};
}

}  // namespace fw
