#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <vector>

#include "XEnv.h"
#include "platform/x11/X11Platform.h"
#include "platform/x11/X11PlatformImpl.h"

namespace tw::x11test {

// A fresh platform on the process's X server, with clients that end with the test.
class X11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(processDisplay().number, 0) << "no X server";
        ASSERT_TRUE(home_.isValid());
        qputenv("XDG_CONFIG_HOME", (home_.path() + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home_.path() + QStringLiteral("/data")).toLocal8Bit());
        platform_ = tw::x11::createPlatform();
        ASSERT_TRUE(platform_);
        x11_ = static_cast<tw::x11::X11Platform*>(platform_.get());
    }
    void TearDown() override
    {
        platform_.reset();
        clients_.clear();
    }

    // An xterm with that title, waited for; null on failure.
    struct Started {
        Client* client = nullptr;
        xcb_window_t window = XCB_NONE;
        qint64 pid = 0;
    };
    Started startClient(const QString& program, const QStringList& args, const QString& title)
    {
        clients_.push_back(std::make_unique<Client>(program, args));
        Started s;
        s.client = clients_.back().get();
        s.pid = s.client->pid();
        if (title.isEmpty())
            return s;  // a program without a window of its own to wait for
        if (auto w = s.client->waitForWindow(probe_, title))
            s.window = *w;
        // The platform knows the window from the events that reach its connection.
        settle();
        return s;
    }
    Started xterm(const QString& title, const QString& geometry = QStringLiteral("80x24+100+100"))
    {
        return startClient(QStringLiteral("xterm"),
                           {QStringLiteral("-title"), title, QStringLiteral("-geometry"), geometry}, title);
    }
    Started helper(const QString& kind, const QString& title)
    {
        clients_.push_back(startQtHelper(kind, title));
        Started s;
        s.client = clients_.back().get();
        s.pid = s.client->pid();
        if (auto w = s.client->waitForWindow(probe_, title))
            s.window = *w;
        settle();
        return s;
    }
    // Everything the server sent so far is handled, and what that queued on the main queue ran.
    void settle()
    {
        xcb_connection_t* c = x11_->context().connection();
        for (int i = 0; i < 3; ++i) {
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoreApplication::sendPostedEvents();
        }
    }
    bool activateAndWait(xcb_window_t w)
    {
        probe_.activate(w);
        const bool active = waitFor([&] { return probe_.activeWindow() == w; });
        settle();
        return active;
    }

    QTemporaryDir home_;
    Probe probe_;
    std::unique_ptr<tw::Platform> platform_;
    tw::x11::X11Platform* x11_ = nullptr;
    std::vector<std::unique_ptr<Client>> clients_;
};

}  // namespace tw::x11test
