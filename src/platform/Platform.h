#pragma once

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "Accessibility.h"
#include "Application.h"
#include "ChildProcesses.h"
#include "Dispatch.h"
#include "Downloads.h"
#include "EventMonitors.h"
#include "HotKeys.h"
#include "KeyboardLayout.h"
#include "Panels.h"
#include "Screens.h"
#include "Tray.h"
#include "Updater.h"
#include "WindowServer.h"
#include "Workspace.h"
#include "platform/common/Bookmarks.h"
#include "platform/common/DesktopEntries.h"
#include "platform/common/DesktopEntryIndex.h"
#include "platform/common/LoginItems.h"
#include "platform/common/SystemFolders.h"
#include "platform/common/UserDefaults.h"

namespace tw {

// The shared instances of the system ("X.shared"), one set per Platform, made on first use and
// destroyed with the platform in reverse order of creation.
class SharedInstances {
public:
    SharedInstances() = default;
    SharedInstances(const SharedInstances&) = delete;
    SharedInstances& operator=(const SharedInstances&) = delete;
    ~SharedInstances() { clear(); }

    template <class T, class Make>
    T& get(Make&& make)
    {
        // Asked many times a pass: by the type's address first, a pointer's hash. One type may
        // have more than one address (one per shared library), so the name decides on a miss;
        // a lookup writes nothing.
        const void* address = &typeid(T);
        if (auto it = byAddress_.find(address); it != byAddress_.end())
            return *static_cast<T*>(it->second);
        auto it = index_.find(std::type_index(typeid(T)));
        if (it != index_.end())
            return *static_cast<T*>(it->second);
        std::unique_ptr<T> made = make();
        T* raw = made.get();
        index_.emplace(std::type_index(typeid(T)), raw);
        byAddress_.emplace(address, raw);
        owned_.push_back(Holder{raw, [](void* p) { delete static_cast<T*>(p); }});
        made.release();
        return *raw;
    }
    template <class T>
    T* find() const
    {
        auto it = index_.find(std::type_index(typeid(T)));
        return it == index_.end() ? nullptr : static_cast<T*>(it->second);
    }
    void clear()
    {
        while (!owned_.empty()) {
            Holder h = owned_.back();
            owned_.pop_back();
            h.destroy(h.object);
        }
        index_.clear();
        byAddress_.clear();
    }

private:
    struct Holder {
        void* object;
        void (*destroy)(void*);
    };
    std::unordered_map<std::type_index, void*> index_;
    std::unordered_map<const void*, void*> byAddress_;
    std::vector<Holder> owned_;
};

// Every service the system's code uses, handed to it by the program's entry or a test.
class Platform {
public:
    virtual ~Platform() = default;

    virtual Dispatch& dispatch() = 0;
    virtual Application& application() = 0;
    virtual Workspace& workspace() = 0;
    virtual DesktopEntries& desktopEntries() = 0;
    // The entries below the application folders, shared by discovery and the workspace.
    virtual DesktopEntryIndex& desktopEntryIndex() = 0;
    virtual Panels& panels() = 0;
    virtual Screens& screens() = 0;
    virtual WindowServer& windowServer() = 0;
    virtual Accessibility& accessibility() = 0;
    virtual HotKeys& hotKeys() = 0;
    virtual EventMonitors& eventMonitors() = 0;
    virtual KeyboardLayout& keyboardLayout() = 0;
    virtual SyntheticInput& syntheticInput() = 0;
    virtual Permissions& permissions() = 0;
    virtual UserDefaults& userDefaults() = 0;
    virtual ChildProcesses& childProcesses() = 0;
    virtual Downloads& downloads() = 0;
    virtual LoginItems& loginItems() = 0;
    virtual UpdaterService& updater() = 0;
    virtual Tray& tray() = 0;
    virtual Dialogs& dialogs() = 0;
    virtual const SystemFolders& systemFolders() const = 0;

    SharedInstances& shared() { return shared_; }

protected:
    // Backends call this first in their destructor, so shared instances die before services.
    void destroySharedInstances() { shared_.clear(); }

private:
    SharedInstances shared_;
};

}  // namespace tw
