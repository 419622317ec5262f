#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

#include "XEnv.h"

namespace tw::x11test {

// The grabs a menu takes while it is open, read from the server on a connection of its own.
class InputGrabs {
public:
    InputGrabs() : c_(xcb_connect(processDisplay().name().toLatin1().constData(), nullptr))
    {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~InputGrabs() { xcb_disconnect(c_); }
    InputGrabs(const InputGrabs&) = delete;
    InputGrabs& operator=(const InputGrabs&) = delete;

    // Whether no client holds the pointer or the keyboard: a grab of ours succeeds (and is let go
    // at once). A menu that has just closed may still hold them, and would take a click.
    bool nobodyGrabs()
    {
        auto* pointer =
            xcb_grab_pointer_reply(c_,
                                   xcb_grab_pointer(c_, 0, root_, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                                                    XCB_NONE, XCB_CURRENT_TIME),
                                   nullptr);
        const bool pointerFree = pointer && pointer->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(pointer);
        if (pointerFree)
            xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
        auto* keyboard = xcb_grab_keyboard_reply(
            c_, xcb_grab_keyboard(c_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        const bool keyboardFree = keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(keyboard);
        if (keyboardFree)
            xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
        xcb_flush(c_);
        return pointerFree && keyboardFree;
    }

    // A client taking the keyboard, as a menu does when it opens, shows as the focus leaving the
    // window that has it (the root, when the focus is the pointer's root or none) in grab mode.
    // Watches the focus as it is now, forgetting any grab seen before.
    void watchFocus()
    {
        std::vector<xcb_window_t> watched{root_};
        auto* focus = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
        // The focused window and its ancestors (a frame of the window manager, for one).
        for (xcb_window_t w = focus ? focus->focus : XCB_NONE;
             w != XCB_NONE && w != XCB_INPUT_FOCUS_POINTER_ROOT && w != root_;) {
            watched.push_back(w);
            auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
            w = tree ? tree->parent : XCB_NONE;
            std::free(tree);
        }
        std::free(focus);
        const uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
        for (xcb_window_t w : watched)
            xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &mask);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // the masks are in place
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_))
            std::free(e);
        grabbed_ = false;
    }

    // Whether a client has taken the keyboard since watchFocus().
    bool keyboardTaken()
    {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            const uint8_t type = e->response_type & 0x7f;
            // Focus In and Out share their layout.
            if ((type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) &&
                reinterpret_cast<xcb_focus_in_event_t*>(e)->mode == XCB_NOTIFY_MODE_GRAB)
                grabbed_ = true;
            std::free(e);
        }
        return grabbed_;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_NONE;
    bool grabbed_ = false;
};

}  // namespace tw::x11test
