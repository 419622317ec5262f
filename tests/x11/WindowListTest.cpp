#include <gtest/gtest.h>

#include <QSignalSpy>

#include "X11Fixture.h"
#include "platform/WindowServer.h"

namespace tw::x11test {
namespace {

using ListTest = X11Test;

std::optional<WindowDict> entryFor(const WindowList& list, xcb_window_t w)
{
    for (const WindowDict& d : list)
        if (d.number32() == w)
            return d;
    return std::nullopt;
}

int indexOf(const WindowList& list, xcb_window_t w)
{
    for (int i = 0; i < list.size(); ++i)
        if (list[i].number32() == w)
            return i;
    return -1;
}

TEST_F(ListTest, ClientsFrontToBackWithOuterFramesAndPids)
{
    auto a = xterm(QStringLiteral("list-a"));
    auto b = xterm(QStringLiteral("list-b"), QStringLiteral("80x24+300+200"));
    ASSERT_NE(a.window, XCB_NONE);
    ASSERT_NE(b.window, XCB_NONE);
    ASSERT_TRUE(activateAndWait(a.window));
    ASSERT_TRUE(activateAndWait(b.window));
    // Qt's reader thread may hand the restack over a little after a round trip (later still under
    // ThreadSanitizer): wait for the model to have it.
    std::optional<WindowList> list;
    int ia = -1, ib = -1;
    EXPECT_TRUE(waitFor([&] {
        list = platform_->windowServer().windowList(WindowListOption::OnScreenOnly);
        ia = list ? indexOf(*list, a.window) : -1;
        ib = list ? indexOf(*list, b.window) : -1;
        return ia >= 0 && ib >= 0 && ib < ia;
    })) << "the active window comes first: "
        << ib << " vs " << ia;
    ASSERT_TRUE(list);
    ASSERT_GE(ia, 0);
    ASSERT_GE(ib, 0);
    const WindowDict da = *entryFor(*list, a.window);
    EXPECT_EQ(da.ownerPID(), a.pid);
    EXPECT_EQ(da.layer(), 0);
    EXPECT_EQ(da.string(WindowKey::Name), QStringLiteral("list-a"));
    EXPECT_EQ(da.isOnscreen(), true);
    // Bounds are the outer frame, decorations included.
    const auto frame = probe_.geometry(*probe_.topLevelOf(a.window));
    ASSERT_TRUE(frame);
    const auto bounds = da.bounds();
    ASSERT_TRUE(bounds);
    EXPECT_EQ(*bounds, (Rect{double(frame->x()), double(frame->y()), double(frame->width()), double(frame->height())}));
    EXPECT_GT(frame->height(), probe_.geometry(a.window)->height()) << "openbox adds a title bar";
}

}  // namespace
}  // namespace tw::x11test
