#pragma once
// A frame's sizes as pages and the shell read them.
#include <wx/frame.h>

#include "framework/detail/backend.hpp"

namespace fw::detail {

// The window system's current figure while the frame is shown, so that a size read
// once a resize has happened is the new one; wx's own while hidden or minimized.
inline wxSize frame_client_size(const wxFrame* frame) {
    if (auto now = shown_window_size(frame->GetHandle())) return wxSize(now->first, now->second);
    return frame->GetClientSize();
}

inline wxSize frame_outer_size(const wxFrame* frame) {
    return frame_client_size(frame) + (frame->GetSize() - frame->GetClientSize());
}

}  // namespace fw::detail
