#pragma once

#include <atomic>
#include <thread>

// Owns the system tray selection of screen 0 while it lives, so the toolkit finds a tray
// (gui_test_tray_owner.cpp). Asked to, it also docks the icons as a tray manager does: each
// shows in a small window at the bottom right of the screen, where a test can click it.
class wxTestTrayOwner {
public:
    explicit wxTestTrayOwner(bool dockIcons = false);
    wxTestTrayOwner(const wxTestTrayOwner&) = delete;
    wxTestTrayOwner& operator=(const wxTestTrayOwner&) = delete;
    ~wxTestTrayOwner();

    // The centre of the docked icon in root coordinates, once one docked within ten seconds;
    // false otherwise.
    bool WaitForIcon(int& x, int& y) const;

private:
    void Dock();

    void* display_ = nullptr;
    unsigned long owner_ = 0;
    std::thread docking_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> docked_{false};
};
